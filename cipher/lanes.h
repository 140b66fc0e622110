// SPDX-License-Identifier: MIT
// The 64-bit-lane path for runs of independent blocks (CBC and CFB decryption), part of
// block_engine.h, for engines whose primitives set LANES_64; the rounds themselves are the
// engine's lane_rounds.
//
// With two 32-bit words a block, an interleaved group of eight runs out of registers and
// spills. Here a block is one 64-bit lane, its right half above its left, so eight blocks fit
// in registers with room for the byte extraction. The S-boxes are read where the schedule
// holds them, rather than from a widened copy of the tables, which would cost 12 KiB of stack
// and the time of some twenty blocks to build: each round works on the lane's low half and
// rotates the lane by 32 bits, so both halves' round functions read the tables as they are.
// One 64-bit XOR applies the P entries of both halves of a round pair.

#include "block_layout.h"
#include "engine.h"

#include <cstddef>
#include <cstdint>

namespace kestrel::KESTREL_ENGINE {

// The first whitening, of the left half, and the last, of the right.
template <bool decrypting>
inline uint32_t first_p(const BF_KEY_SCHEDULE &s)
{
    return decrypting ? s.P[ROUNDS + 1] : s.P[0];
}

template <bool decrypting>
inline uint64_t last_p(const BF_KEY_SCHEDULE &s)
{
    return uint64_t{decrypting ? s.P[0] : s.P[ROUNDS + 1]} << 32;
}

KESTREL_ENGINE_TARGET inline uint64_t to_lane(uint32_t first, uint64_t block)
{
    const uint64_t words = primitives::swap_order(block);
    return ((words >> 32) | (words << 32)) ^ first;
}

// The block function's output (right ^ last, left) as a block in memory order.
KESTREL_ENGINE_TARGET inline uint64_t from_lane(uint64_t last, uint64_t lane)
{
    return primitives::swap_order(lane ^ last);
}

KESTREL_ENGINE_TARGET inline uint64_t chain_block(const uint32_t chain[2])
{
    return primitives::swap_order((uint64_t{chain[0]} << 32) | chain[1]);
}

KESTREL_ENGINE_TARGET inline void set_chain(uint64_t block, uint32_t chain[2])
{
    const uint64_t words = primitives::swap_order(block);
    chain[0] = static_cast<uint32_t>(words >> 32);
    chain[1] = static_cast<uint32_t>(words);
}

// `count` blocks in lanes. CBC decrypts each block and XORs in the one before it; CFB encrypts
// the block before and XORs in the block itself. The group's blocks are read into lanes before
// any output is written, and outputs go from the last block down, each written just after the
// blocks it needs are read: so `in` may equal `out`. `before` is the block before the group on
// entry, the group's last on return.
template <bool cbc, std::size_t count>
KESTREL_ENGINE_TARGET inline void lane_group(const BF_KEY_SCHEDULE &s, const unsigned char *in,
                                             unsigned char *out, uint64_t &before)
{
    const uint32_t first = first_p<cbc>(s);
    const uint64_t last = last_p<cbc>(s);
    const uint64_t group_before = before;
    auto own = [&](std::size_t j) {
        return primitives::load_block(in + BLOCK_BYTES * j);
    };
    auto previous = [&](std::size_t j) {
        return j == 0 ? group_before : own(j - 1);
    };
    uint64_t lanes[count];
#pragma GCC unroll 16
    for (std::size_t j = 0; j < count; ++j) {
        lanes[j] = to_lane(first, cbc ? own(j) : previous(j));
    }
    before = own(count - 1);
    primitives::lane_rounds<cbc>(s, lanes);
#pragma GCC unroll 16
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t j = count - 1 - i;
        primitives::store_block(from_lane(last, lanes[j]) ^ (cbc ? previous(j) : own(j)),
                                out + BLOCK_BYTES * j);
    }
}

// The whole run: groups of LANES blocks, then the rest as groups of four, two and one, whose
// rounds still overlap where blocks one at a time would wait on each other. Returns the number
// of blocks done, all of them.
template <bool cbc>
KESTREL_ENGINE_TARGET __attribute__((noinline)) std::size_t
decrypt_in_lanes(const BF_KEY_SCHEDULE &s, const unsigned char *in, unsigned char *out,
                 std::size_t blocks, uint32_t chain[2])
{
    uint64_t before = chain_block(chain);
    std::size_t b = 0;
    for (; b + LANES <= blocks; b += LANES) {
        lane_group<cbc, LANES>(s, in + BLOCK_BYTES * b, out + BLOCK_BYTES * b, before);
    }
    if (b + 4 <= blocks) {
        lane_group<cbc, 4>(s, in + BLOCK_BYTES * b, out + BLOCK_BYTES * b, before);
        b += 4;
    }
    if (b + 2 <= blocks) {
        lane_group<cbc, 2>(s, in + BLOCK_BYTES * b, out + BLOCK_BYTES * b, before);
        b += 2;
    }
    if (b < blocks) {
        lane_group<cbc, 1>(s, in + BLOCK_BYTES * b, out + BLOCK_BYTES * b, before);
        ++b;
    }
    set_chain(before, chain);
    return b;
}

} // namespace kestrel::KESTREL_ENGINE

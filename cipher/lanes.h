// SPDX-License-Identifier: MIT
// The 64-bit-lane path for runs of independent blocks (CBC and CFB decryption), included by an
// engine file after it has defined its primitives: byte_at<bit>(x), load_block, store_block
// (memory order) and swap_order (memory order to (left << 32) | right and back).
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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrel::KESTREL_ENGINE {

constexpr std::size_t LANES = 8;

// The first whitening, of the left half, and the last, of the right.
template <bool decrypting> inline uint32_t first_p(const BF_KEY_SCHEDULE &s)
{
    return decrypting ? s.P[ROUNDS + 1] : s.P[0];
}

template <bool decrypting> inline uint64_t last_p(const BF_KEY_SCHEDULE &s)
{
    return uint64_t{decrypting ? s.P[0] : s.P[ROUNDS + 1]} << 32;
}

// The two P entries of round pair `i`, the lower-addressed first, read as one 64-bit word: an
// operand of the XOR itself, so it takes neither a register nor a copy of key material.
template <bool decrypting>
KESTREL_ENGINE_TARGET inline uint64_t p_words(const BF_KEY_SCHEDULE &s, int i)
{
    uint64_t words;
    std::memcpy(&words, &s.P[decrypting ? ROUNDS - 1 - 2 * i : 2 * i + 1], sizeof words);
    return words;
}

// Whether p_words goes in before a pair's first rotation: the right half's entry has to land
// in the right half, and which half of the word it is in depends on the direction (decryption
// runs P downwards) and on the byte order.
template <bool decrypting>
constexpr bool P_BEFORE_ROTATION = decrypting == (std::endian::native == std::endian::little);

// The round function of a lane's low half, its S-box indexes taken straight from the lane.
template <typename index>
KESTREL_ENGINE_TARGET inline uint32_t low_round_function(const BF_KEY_SCHEDULE &s, uint64_t x)
{
    return ((s.S[0][byte_at<24, index>(x)] + s.S[1][byte_at<16, index>(x)]) ^
            s.S[2][byte_at<8, index>(x)]) +
           s.S[3][byte_at<0, index>(x)];
}

// A lane holds (right << 32) | left, the left half already whitened. Each round works on the
// low half and then rotates the lane by 32 bits, so that the next round finds its half there
// too: one rotation a round where taking the bytes of the high half would need four more
// extraction constants than the registers left beside eight lanes. The pair's P entries join
// the lane in one XOR, after the first round has taken its bytes.
template <bool decrypting, std::size_t count>
KESTREL_ENGINE_TARGET inline void rounds_in_lanes(const BF_KEY_SCHEDULE &s,
                                                  uint64_t (&lanes)[count])
{
    using index = std::size_t;
    // Only the lanes unroll: the whole path then fits the processor's decoded-instruction
    // cache beside its callers, and the loop's own cost is lost among eight lanes' work.
#pragma GCC unroll 1
    for (int i = 0; i < ROUNDS / 2; ++i) {
        const uint64_t pair = p_words<decrypting>(s, i);
#pragma GCC unroll 16
        for (std::size_t j = 0; j < count; ++j) {
            const uint64_t x = lanes[j];
            const uint64_t f = low_round_function<index>(s, x);
            if constexpr (P_BEFORE_ROTATION<decrypting>) {
                lanes[j] = std::rotr(x ^ pair, 32) ^ f;
            } else {
                lanes[j] = (std::rotr(x, 32) ^ f) ^ pair;
            }
        }
#pragma GCC unroll 16
        for (std::size_t j = 0; j < count; ++j) {
            const uint64_t x = lanes[j];
            lanes[j] = std::rotr(x, 32) ^ uint64_t{low_round_function<index>(s, x)};
        }
    }
}

// The rounds of `count` lanes as the engine runs them: defined by the engine file after it
// includes this, by rounds_in_lanes or code of its own.
template <bool decrypting, std::size_t count>
KESTREL_ENGINE_TARGET inline void lane_rounds(const BF_KEY_SCHEDULE &s, uint64_t (&lanes)[count]);

KESTREL_ENGINE_TARGET inline uint64_t to_lane(uint32_t first, uint64_t block)
{
    const uint64_t words = swap_order(block);
    return ((words >> 32) | (words << 32)) ^ first;
}

// The block function's output (right ^ last, left) as a block in memory order.
KESTREL_ENGINE_TARGET inline uint64_t from_lane(uint64_t last, uint64_t lane)
{
    return swap_order(lane ^ last);
}

KESTREL_ENGINE_TARGET inline uint64_t chain_block(const uint32_t chain[2])
{
    return swap_order((uint64_t{chain[0]} << 32) | chain[1]);
}

KESTREL_ENGINE_TARGET inline void set_chain(uint64_t block, uint32_t chain[2])
{
    const uint64_t words = swap_order(block);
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
    auto own = [&](std::size_t j) { return load_block(in + BLOCK_BYTES * j); };
    auto previous = [&](std::size_t j) { return j == 0 ? group_before : own(j - 1); };
    uint64_t lanes[count];
#pragma GCC unroll 16
    for (std::size_t j = 0; j < count; ++j) {
        lanes[j] = to_lane(first, cbc ? own(j) : previous(j));
    }
    before = own(count - 1);
    lane_rounds<cbc>(s, lanes);
#pragma GCC unroll 16
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t j = count - 1 - i;
        store_block(from_lane(last, lanes[j]) ^ (cbc ? previous(j) : own(j)),
                    out + BLOCK_BYTES * j);
    }
}

// The whole run: groups of LANES blocks, then the rest as groups of four, two and one, whose
// rounds still overlap where blocks one at a time would wait on each other. Returns the number
// of blocks done, all of them.
template <bool cbc>
KESTREL_ENGINE_TARGET __attribute__((noinline)) std::size_t decrypt_in_lanes(const BF_KEY_SCHEDULE &s,
                                                   const unsigned char *in, unsigned char *out,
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

// SPDX-License-Identifier: MIT
// The rounds of the 64-bit-lane path (lanes.h) in plain C++, for an engine's `lane_rounds`;
// included by an engine file, in its namespace's terms, before it defines its primitives, so
// they come in as `P`.
//
// A lane holds one block, (right << 32) | left. Each round works on the lane's low half and
// then rotates the lane by 32 bits, so that the next round finds its half there too.
#ifndef KESTREL_ENGINE
#error "an engine file defines KESTREL_ENGINE and KESTREL_ENGINE_TARGET before this"
#endif

#include "block_layout.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrel::KESTREL_ENGINE {

// Blocks a lane group holds.
constexpr std::size_t LANES = 8;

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
template <typename P>
KESTREL_ENGINE_TARGET inline uint32_t low_round_function(const BF_KEY_SCHEDULE &s, uint64_t x)
{
    using index = std::size_t;
    return ((s.S[0][P::template byte_at<24, index>(x)] +
             s.S[1][P::template byte_at<16, index>(x)]) ^
            s.S[2][P::template byte_at<8, index>(x)]) +
           s.S[3][P::template byte_at<0, index>(x)];
}

// A lane holds (right << 32) | left, the left half already whitened. Each round works on the
// low half and then rotates the lane by 32 bits, so that the next round finds its half there
// too: one rotation a round where taking the bytes of the high half would need four more
// extraction constants than the registers left beside eight lanes. The pair's P entries join
// the lane in one XOR, after the first round has taken its bytes.
template <typename P, bool decrypting, std::size_t count>
KESTREL_ENGINE_TARGET inline void rounds_in_lanes(const BF_KEY_SCHEDULE &s,
                                                  uint64_t (&lanes)[count])
{
    // Only the lanes unroll: the whole path then fits the processor's decoded-instruction
    // cache beside its callers, and the loop's own cost is lost among eight lanes' work.
#pragma GCC unroll 1
    for (int i = 0; i < ROUNDS / 2; ++i) {
        const uint64_t pair = p_words<decrypting>(s, i);
#pragma GCC unroll 16
        for (std::size_t j = 0; j < count; ++j) {
            const uint64_t x = lanes[j];
            const uint64_t f = low_round_function<P>(s, x);
            if constexpr (P_BEFORE_ROTATION<decrypting>) {
                lanes[j] = std::rotr(x ^ pair, 32) ^ f;
            } else {
                lanes[j] = (std::rotr(x, 32) ^ f) ^ pair;
            }
        }
#pragma GCC unroll 16
        for (std::size_t j = 0; j < count; ++j) {
            const uint64_t x = lanes[j];
            lanes[j] = std::rotr(x, 32) ^ static_cast<uint64_t>(low_round_function<P>(s, x));
        }
    }
}

} // namespace kestrel::KESTREL_ENGINE

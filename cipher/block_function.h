// SPDX-License-Identifier: MIT
// The byte order of a block, shared by the whole library, and the 16-round Blowfish block
// function written plainly: the reference the engines are checked against.
#ifndef KESTREL32_BLOCK_FUNCTION_H
#define KESTREL32_BLOCK_FUNCTION_H

#include "kestrel32/blowfish.h"

#include <cstdint>

namespace kestrel {

constexpr int ROUNDS = 16;
constexpr int BLOCK_BYTES = 8;

inline uint32_t round_function(const BF_KEY_SCHEDULE &schedule, uint32_t half)
{
    const uint32_t a = schedule.S[0][half >> 24];
    const uint32_t b = schedule.S[1][(half >> 16) & 0xFF];
    const uint32_t c = schedule.S[2][(half >> 8) & 0xFF];
    const uint32_t d = schedule.S[3][half & 0xFF];
    return ((a + b) ^ c) + d;
}

inline void encrypt_words(const BF_KEY_SCHEDULE &schedule, uint32_t &left, uint32_t &right)
{
    uint32_t l = left;
    uint32_t r = right;
    for (int i = 0; i < ROUNDS; i += 2) {
        l ^= schedule.P[i];
        r ^= round_function(schedule, l);
        r ^= schedule.P[i + 1];
        l ^= round_function(schedule, r);
    }
    // The last round's swap is undone, which leaves the halves crossed here.
    left = r ^ schedule.P[ROUNDS + 1];
    right = l ^ schedule.P[ROUNDS];
}

inline void decrypt_words(const BF_KEY_SCHEDULE &schedule, uint32_t &left, uint32_t &right)
{
    uint32_t l = left;
    uint32_t r = right;
    for (int i = ROUNDS + 1; i > 1; i -= 2) {
        l ^= schedule.P[i];
        r ^= round_function(schedule, l);
        r ^= schedule.P[i - 1];
        l ^= round_function(schedule, r);
    }
    left = r ^ schedule.P[0];
    right = l ^ schedule.P[1];
}

// Word 0 is the big-endian reading of the block's first four bytes, on every host.
inline uint32_t load_word(const unsigned char *bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

inline void store_word(uint32_t word, unsigned char *bytes)
{
    bytes[0] = static_cast<unsigned char>(word >> 24);
    bytes[1] = static_cast<unsigned char>(word >> 16);
    bytes[2] = static_cast<unsigned char>(word >> 8);
    bytes[3] = static_cast<unsigned char>(word);
}

} // namespace kestrel

#endif

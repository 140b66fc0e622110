// SPDX-License-Identifier: MIT
// The shape of a block, shared by the whole library: its size, the number of rounds, and the
// byte order in which its bytes become the two 32-bit halves.
#ifndef KESTREL32_BLOCK_LAYOUT_H
#define KESTREL32_BLOCK_LAYOUT_H

#include <cstdint>

namespace kestrel {

constexpr int ROUNDS = 16;
constexpr int BLOCK_BYTES = 8;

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

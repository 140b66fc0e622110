// SPDX-License-Identifier: MIT
// SplitMix64: the values the further checks draw, the same on every platform.
#ifndef KESTREL_SPLITMIX64_H
#define KESTREL_SPLITMIX64_H

#include <cstdint>

struct splitmix64 {
    std::uint64_t state;

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    int below(int count)
    {
        return static_cast<int>(next() % static_cast<std::uint64_t>(count));
    }
};

#endif

// SPDX-License-Identifier: MIT
// Known answers are written as hex strings; these turn them into bytes and report mismatches.
#ifndef KESTREL_TESTS_HEX_H
#define KESTREL_TESTS_HEX_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<unsigned char> from_hex(const std::string &hex)
{
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline std::string to_hex(const unsigned char *bytes, std::size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::size_t i = 0; i < count; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0xF];
    }
    return hex;
}

// On a mismatch gtest prints both hex strings under `label`.
inline void expect_bytes(const std::string &label, const std::string &expected_hex,
                         const unsigned char *actual, std::size_t count)
{
    EXPECT_EQ(expected_hex, to_hex(actual, count)) << label;
}

// Copies and comparisons that take empty buffers too: memcpy and memcmp must not be given a
// null pointer even for zero bytes, and an empty vector's data() may be null.
inline void copy_bytes(unsigned char *to, const unsigned char *from, std::size_t count)
{
    std::copy(from, from + count, to);
}

inline bool same_bytes(const unsigned char *a, const unsigned char *b, std::size_t count)
{
    return std::equal(a, a + count, b);
}

#endif

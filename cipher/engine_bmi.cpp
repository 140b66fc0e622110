// SPDX-License-Identifier: MIT
// The engine for x86-64 processors with BMI1 and BMI2: one instruction extracts each inner
// byte of a half, a cycle less on every round's critical path than a shift and a mask.
#if defined(__x86_64__)
#include "block_layout.h"
#include "engine.h"

#include <cstring>
#include <immintrin.h>

#define KESTREL_ENGINE bmi
#define KESTREL_ENGINE_NAME "bmi"
#define KESTREL_ENGINE_TARGET __attribute__((target("bmi,bmi2")))

namespace kestrel::bmi {

// The byte of `x` that starts at bit `bit`: the top one by a shift, the lowest two as the
// compiler likes them (a byte register), the rest by the bit-field instruction.
template <int bit, typename word> KESTREL_ENGINE_TARGET inline uint32_t byte_at(word x)
{
    if constexpr (bit + 8 == 8 * sizeof(word)) {
        return static_cast<uint32_t>(x >> bit);
    } else if constexpr (bit <= 8) {
        return static_cast<uint32_t>(x >> bit) & 0xFF;
    } else if constexpr (sizeof(word) == 8) {
        return static_cast<uint32_t>(_bextr_u64(x, bit, 8));
    } else {
        return _bextr_u32(x, bit, 8);
    }
}

// A block in memory order. XOR of two blocks is the same in any byte order, so only the
// rounds need the big-endian reading.
inline uint64_t load_block(const unsigned char *bytes)
{
    uint64_t block;
    std::memcpy(&block, bytes, sizeof block);
    return block;
}

inline void store_block(uint64_t block, unsigned char *bytes)
{
    std::memcpy(bytes, &block, sizeof block);
}

// Between memory order and (left << 32) | right, either way: x86-64 is little-endian.
KESTREL_ENGINE_TARGET inline uint64_t swap_order(uint64_t block)
{
    return __builtin_bswap64(block);
}

// One byte swap of the whole block does what four byte loads and shifts a word do, and
// compilers make a poor job of the latter's stores.
KESTREL_ENGINE_TARGET inline void load_pair(const unsigned char *bytes, uint32_t &left,
                                            uint32_t &right)
{
    const uint64_t words = swap_order(load_block(bytes));
    left = static_cast<uint32_t>(words >> 32);
    right = static_cast<uint32_t>(words);
}

KESTREL_ENGINE_TARGET inline void store_pair(uint32_t left, uint32_t right, unsigned char *bytes)
{
    store_block(swap_order((uint64_t{left} << 32) | right), bytes);
}

bool supported()
{
    return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

} // namespace kestrel::bmi

#include "lanes.h"

namespace kestrel::bmi {

constexpr run_function CBC_DECRYPT_LONG = decrypt_in_lanes<true>;
constexpr run_function CFB64_DECRYPT_LONG = decrypt_in_lanes<false>;

} // namespace kestrel::bmi

#include "block_engine.h"

const kestrel::engine kestrel::bmi_engine = kestrel::bmi::functions;
#endif

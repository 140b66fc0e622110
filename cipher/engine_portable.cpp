// SPDX-License-Identifier: MIT
// The engine every processor runs: plain shifts and masks, in the target's own byte order.
#include "block_layout.h"
#include "engine.h"

#include <bit>
#include <cstdint>
#include <cstring>

#define KESTREL_ENGINE portable
#define KESTREL_ENGINE_NAME "portable"
#define KESTREL_ENGINE_TARGET

namespace kestrel::portable {

template <int bit, typename result = uint32_t, typename word> inline result byte_at(word x)
{
    if constexpr (bit + 8 == 8 * sizeof(word)) {
        return static_cast<result>(x >> bit);
    } else {
        return static_cast<result>((x >> bit) & 0xFF);
    }
}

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

// Between memory order and (left << 32) | right, either way.
inline uint64_t swap_order(uint64_t block)
{
    if constexpr (std::endian::native == std::endian::big) {
        return block;
    } else {
        return __builtin_bswap64(block);
    }
}

inline void load_pair(const unsigned char *bytes, uint32_t &left, uint32_t &right)
{
    left = load_word(bytes);
    right = load_word(bytes + 4);
}

inline void store_pair(uint32_t left, uint32_t right, unsigned char *bytes)
{
    store_word(left, bytes);
    store_word(right, bytes + 4);
}

bool supported()
{
    return true;
}

} // namespace kestrel::portable

#if UINTPTR_MAX > 0xFFFFFFFFu
// A 64-bit target holds a block in one register.
#include "lanes.h"

namespace kestrel::portable {

template <bool decrypting, std::size_t count>
inline void lane_rounds(const BF_KEY_SCHEDULE &s, uint64_t (&lanes)[count])
{
    rounds_in_lanes<decrypting>(s, lanes);
}

constexpr run_function CBC_DECRYPT_LONG = decrypt_in_lanes<true>;
constexpr run_function CFB64_DECRYPT_LONG = decrypt_in_lanes<false>;

} // namespace kestrel::portable
#else
// A 32-bit target would split each lane over two registers: the interleaved pairs do better.
namespace kestrel::portable {

constexpr run_function CBC_DECRYPT_LONG = nullptr;
constexpr run_function CFB64_DECRYPT_LONG = nullptr;

} // namespace kestrel::portable
#endif

#include "block_engine.h"

const kestrel::engine kestrel::portable_engine = kestrel::portable::functions;

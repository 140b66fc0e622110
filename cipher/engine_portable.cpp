// SPDX-License-Identifier: MIT
// The engine every processor runs: plain shifts and masks, in the target's own byte order.
#include "block_layout.h"
#include "engine.h"

#include <bit>
#include <cstdint>
#include <cstring>

#define KESTREL_ENGINE portable
#define KESTREL_ENGINE_TARGET

#include "lane_rounds.h"

namespace kestrel::KESTREL_ENGINE {

struct primitives {
    static bool supported()
    {
        return true;
    }

    template <int bit, typename result = uint32_t, typename word>
    static result byte_at(word x)
    {
        if constexpr (bit + 8 == 8 * sizeof(word)) {
            return static_cast<result>(x >> bit);
        } else {
            return static_cast<result>((x >> bit) & 0xFF);
        }
    }

    static uint64_t load_block(const unsigned char *bytes)
    {
        uint64_t block;
        std::memcpy(&block, bytes, sizeof block);
        return block;
    }

    static void store_block(uint64_t block, unsigned char *bytes)
    {
        std::memcpy(bytes, &block, sizeof block);
    }

    // Between memory order and (left << 32) | right, either way.
    static uint64_t swap_order(uint64_t block)
    {
        if constexpr (std::endian::native == std::endian::big) {
            return block;
        } else {
            return __builtin_bswap64(block);
        }
    }

    static void load_pair(const unsigned char *bytes, uint32_t &left, uint32_t &right)
    {
        left = load_word(bytes);
        right = load_word(bytes + 4);
    }

    static void store_pair(uint32_t left, uint32_t right, unsigned char *bytes)
    {
        store_word(left, bytes);
        store_word(right, bytes + 4);
    }

    // A 64-bit target holds a block in one register; a 32-bit one would split each lane over
    // two registers, where the interleaved pairs do better.
    static constexpr bool LANES_64 = UINTPTR_MAX > 0xFFFFFFFFu;

    template <bool decrypting, std::size_t count>
    static void lane_rounds(const BF_KEY_SCHEDULE &s, uint64_t (&lanes)[count])
    {
        rounds_in_lanes<primitives, decrypting>(s, lanes);
    }
};

} // namespace kestrel::KESTREL_ENGINE

#include "block_engine.h"

// SPDX-License-Identifier: MIT
// The engine for x86-64 processors with BMI1 and BMI2: one instruction extracts each inner
// byte of a half, a cycle less on every round's critical path than a shift and a mask.
#include "engine.h"

#if KESTREL_X86_64
#include "block_layout.h"

#include <cstddef>
#include <cstring>
#include <immintrin.h>

#define KESTREL_ENGINE bmi
#define KESTREL_ENGINE_TARGET __attribute__((target("bmi,bmi2")))

#include "lane_rounds.h"

namespace kestrel::KESTREL_ENGINE {

// Eight lanes' rounds written out: no compiler we build with keeps eight lanes, the schedule,
// the three extraction constants and two temporaries in the fourteen registers that leaves
// (fifteen without a frame pointer), and what they spill or rebuild in the loop costs a third
// more operations a round. Here a round of a lane is nine operations: three BEXTRs and a byte
// move for the indexes (64-bit results, used as they are), the three S-box operations, the
// rotation and the XOR; plus, once a round pair, the P word as an operand of the XOR. The
// round-pair count lives in memory, read into the index temporary where the P word is needed.
#define KESTREL_LANE_INDEXES(lane)                                                                 \
    "bextr %[c24], %[" lane "], %[f]\n\t"                                                          \
    "movl 0x48(%[s],%[f],4), %k[f]\n\t"                                                            \
    "bextr %[c16], %[" lane "], %[t]\n\t"                                                          \
    "addl 0x448(%[s],%[t],4), %k[f]\n\t"                                                           \
    "bextr %[c8], %[" lane "], %[t]\n\t"                                                           \
    "xorl 0x848(%[s],%[t],4), %k[f]\n\t"                                                           \
    "movzbl %b[" lane "], %k[t]\n\t"                                                               \
    "addl 0xc48(%[s],%[t],4), %k[f]\n\t"
#define KESTREL_LANE_ROTATE(lane)                                                                  \
    "rorx $32, %[" lane "], %[" lane "]\n\t"                                                       \
    "xor %[f], %[" lane "]\n\t"
#define KESTREL_LANE_P(lane, offset)                                                               \
    "movq %[pair], %[t]\n\t"                                                                       \
    "xorq " offset "(%[s],%[t],8), %[" lane "]\n\t"
// Decryption reads the P words downwards, encryption upwards (pair counts up from -8 to -1).
#define KESTREL_LANE_FIRST_DECRYPTING(lane)                                                        \
    KESTREL_LANE_INDEXES(lane) KESTREL_LANE_P(lane, "4") KESTREL_LANE_ROTATE(lane)
#define KESTREL_LANE_FIRST_ENCRYPTING(lane)                                                        \
    KESTREL_LANE_INDEXES(lane) KESTREL_LANE_ROTATE(lane) KESTREL_LANE_P(lane, "68")
#define KESTREL_LANE_SECOND(lane) KESTREL_LANE_INDEXES(lane) KESTREL_LANE_ROTATE(lane)
#define KESTREL_EIGHT_LANES(step)                                                                  \
    step("l0") step("l1") step("l2") step("l3") step("l4") step("l5") step("l6") step("l7")

static_assert(offsetof(BF_KEY_SCHEDULE, P) == 0 && offsetof(BF_KEY_SCHEDULE, S) == 0x48 &&
                  sizeof(uint32_t[256]) == 0x400,
              "the displacements written in the rounds below");

// AddressSanitizer moves the round-pair count into a frame of its own, whose address takes one
// more register than the rounds leave; such a build runs the plain ones.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool WRITTEN_OUT_ROUNDS = false;
#elif defined(__has_feature)
constexpr bool WRITTEN_OUT_ROUNDS = !__has_feature(address_sanitizer);
#else
constexpr bool WRITTEN_OUT_ROUNDS = true;
#endif

struct primitives {
    static bool supported()
    {
        return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    }

    // The byte of `x` that starts at bit `bit`, as a `result` (an S-box index): the top one by
    // a shift, the lowest by a byte move, the rest by the bit-field instruction. Bits 8-15 of
    // a 32-bit half go by a byte register, one operation less on the serial paths' critical
    // path; in a lane that would tie the lane to the four registers that have such a byte. An
    // index wanted as wide as the lane is the instruction's own result, with no zero-extension
    // after.
    template <int bit, typename result = uint32_t, typename word>
    KESTREL_ENGINE_TARGET static result byte_at(word x)
    {
        if constexpr (bit + 8 == 8 * sizeof(word)) {
            return static_cast<result>(x >> bit);
        } else if constexpr (bit == 0 || (bit == 8 && sizeof(word) == 4)) {
            return static_cast<result>((x >> bit) & 0xFF);
        } else if constexpr (sizeof(word) == 8) {
            return static_cast<result>(_bextr_u64(x, bit, 8));
        } else {
            return static_cast<result>(_bextr_u32(x, bit, 8));
        }
    }

    // A block in memory order. XOR of two blocks is the same in any byte order, so only the
    // rounds need the big-endian reading.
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

    // Between memory order and (left << 32) | right, either way: x86-64 is little-endian.
    KESTREL_ENGINE_TARGET static uint64_t swap_order(uint64_t block)
    {
        return __builtin_bswap64(block);
    }

    // One byte swap of the whole block does what four byte loads and shifts a word do, and
    // compilers make a poor job of the latter's stores.
    KESTREL_ENGINE_TARGET static void load_pair(const unsigned char *bytes, uint32_t &left,
                                                uint32_t &right)
    {
        const uint64_t words = swap_order(load_block(bytes));
        left = static_cast<uint32_t>(words >> 32);
        right = static_cast<uint32_t>(words);
    }

    KESTREL_ENGINE_TARGET static void store_pair(uint32_t left, uint32_t right,
                                                 unsigned char *bytes)
    {
        store_block(swap_order((uint64_t{left} << 32) | right), bytes);
    }

    static constexpr bool LANES_64 = true;

    template <bool decrypting, std::size_t count>
    KESTREL_ENGINE_TARGET static void lane_rounds(const BF_KEY_SCHEDULE &s,
                                                  uint64_t (&lanes)[count])
    {
        static_assert(P_BEFORE_ROTATION<true> && !P_BEFORE_ROTATION<false>, "x86-64's byte order");
        if constexpr (count != LANES || !WRITTEN_OUT_ROUNDS) {
            rounds_in_lanes<primitives, decrypting>(s, lanes);
        } else {
            // The round pair: P words at 4 + 8 * pair from 7 down (decrypting), at 68 + 8 * pair
            // from -8 up (encrypting).
            int64_t pair = decrypting ? ROUNDS / 2 - 1 : -ROUNDS / 2;
            uint64_t f = 0;
            uint64_t t = 0;
            if constexpr (decrypting) {
                asm("1:\n\t" KESTREL_EIGHT_LANES(KESTREL_LANE_FIRST_DECRYPTING)
                        KESTREL_EIGHT_LANES(KESTREL_LANE_SECOND) "subq $1, %[pair]\n\t"
                                                                 "jns 1b"
                    : [l0] "+r"(lanes[0]), [l1] "+r"(lanes[1]), [l2] "+r"(lanes[2]),
                      [l3] "+r"(lanes[3]), [l4] "+r"(lanes[4]), [l5] "+r"(lanes[5]),
                      [l6] "+r"(lanes[6]), [l7] "+r"(lanes[7]), [f] "=&r"(f), [t] "=&r"(t),
                      [pair] "+m"(pair)
                    : [s] "r"(&s), [c24] "r"(uint64_t{0x818}), [c16] "r"(uint64_t{0x810}),
                      [c8] "r"(uint64_t{0x808})
                    : "cc", "memory");
            } else {
                asm("1:\n\t" KESTREL_EIGHT_LANES(KESTREL_LANE_FIRST_ENCRYPTING)
                        KESTREL_EIGHT_LANES(KESTREL_LANE_SECOND) "addq $1, %[pair]\n\t"
                                                                 "jnz 1b"
                    : [l0] "+r"(lanes[0]), [l1] "+r"(lanes[1]), [l2] "+r"(lanes[2]),
                      [l3] "+r"(lanes[3]), [l4] "+r"(lanes[4]), [l5] "+r"(lanes[5]),
                      [l6] "+r"(lanes[6]), [l7] "+r"(lanes[7]), [f] "=&r"(f), [t] "=&r"(t),
                      [pair] "+m"(pair)
                    : [s] "r"(&s), [c24] "r"(uint64_t{0x818}), [c16] "r"(uint64_t{0x810}),
                      [c8] "r"(uint64_t{0x808})
                    : "cc", "memory");
            }
        }
    }
};

} // namespace kestrel::KESTREL_ENGINE

#include "block_engine.h"
#endif

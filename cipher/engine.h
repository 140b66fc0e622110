// SPDX-License-Identifier: MIT
// The block engines: the same Blowfish rounds compiled more than once, for the instructions a
// processor may or may not have. The library picks one at first use; every engine gives the
// same bytes as the plain block function of the tests' reference cipher.
#ifndef KESTREL32_ENGINE_H
#define KESTREL32_ENGINE_H

#include "kestrel32/blowfish.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrel {

// Whole-block work on big-endian bytes. `chain` is the word pair carried from block to block:
// the CBC vector, the CFB feedback register, the OFB state. `in` may equal `out`.
struct engine {
    const char *name;
    // Whether this processor can run the engine.
    bool (*supported)();
    void (*encrypt)(const BF_KEY_SCHEDULE &schedule, uint32_t &left, uint32_t &right);
    void (*decrypt)(const BF_KEY_SCHEDULE &schedule, uint32_t &left, uint32_t &right);
    // One block from bytes to bytes; `in` may equal `out`.
    void (*ecb_encrypt)(const BF_KEY_SCHEDULE &schedule, const unsigned char *in,
                        unsigned char *out);
    void (*ecb_decrypt)(const BF_KEY_SCHEDULE &schedule, const unsigned char *in,
                        unsigned char *out);
    // Replaces P and then the S-boxes by successive encryptions of the zero block.
    void (*expand_schedule)(BF_KEY_SCHEDULE &schedule);
    void (*cbc_encrypt_blocks)(const BF_KEY_SCHEDULE &schedule, const unsigned char *in,
                               unsigned char *out, std::size_t blocks, uint32_t chain[2]);
    void (*cbc_decrypt_blocks)(const BF_KEY_SCHEDULE &schedule, const unsigned char *in,
                               unsigned char *out, std::size_t blocks, uint32_t chain[2]);
    void (*cfb64_encrypt_blocks)(const BF_KEY_SCHEDULE &schedule, const unsigned char *in,
                                 unsigned char *out, std::size_t blocks, uint32_t chain[2]);
    void (*cfb64_decrypt_blocks)(const BF_KEY_SCHEDULE &schedule, const unsigned char *in,
                                 unsigned char *out, std::size_t blocks, uint32_t chain[2]);
    void (*ofb64_blocks)(const BF_KEY_SCHEDULE &schedule, const unsigned char *in,
                         unsigned char *out, std::size_t blocks, uint32_t chain[2]);
};

// An engine's long-run path for independent blocks: whole groups from the start of the run,
// returning how many blocks it did.
using run_function = std::size_t (*)(const BF_KEY_SCHEDULE &schedule, const unsigned char *in,
                                     unsigned char *out, std::size_t blocks, uint32_t chain[2]);

// Runs of at least this many independent blocks (CBC and CFB decryption) take an engine's
// long-run path, where it has one: from two blocks on, their rounds overlap there.
constexpr std::size_t LONG_RUN_BLOCKS = 2;

// What an engine file provides, as static members of its `primitives`, before it includes
// block_engine.h, which builds the engine's table from them:
// - supported(): whether this processor can run it;
// - byte_at<bit, result = uint32_t>(x): the byte of a 32-bit half or a 64-bit lane that starts
//   at `bit`, as a `result` (an S-box index);
// - load_block, store_block: a block in memory order as one 64-bit word; swap_order: between
//   that and (left << 32) | right, either way;
// - load_pair, store_pair: a block's big-endian halves;
// - LANES_64: whether CBC and CFB decryption take the 64-bit-lane path of lanes.h, and then
//   lane_rounds<decrypting, count>(schedule, lanes), the rounds of `count` lanes
//   (rounds_in_lanes<primitives, decrypting>, or code of its own).
// clang-format 14 takes a requires expression's braces for a function body's.
// clang-format off
template <typename P>
concept engine_primitives = requires(uint32_t half, uint64_t lane, uint32_t &word,
                                     const unsigned char *in, unsigned char *out,
                                     const BF_KEY_SCHEDULE &schedule, uint64_t (&lanes)[8]) {
    { P::supported() } -> std::same_as<bool>;
    { P::template byte_at<24>(half) } -> std::same_as<uint32_t>;
    { P::template byte_at<0>(half) } -> std::same_as<uint32_t>;
    { P::template byte_at<56, std::size_t>(lane) } -> std::same_as<std::size_t>;
    { P::template byte_at<8, std::size_t>(lane) } -> std::same_as<std::size_t>;
    { P::load_block(in) } -> std::same_as<uint64_t>;
    { P::store_block(lane, out) } -> std::same_as<void>;
    { P::swap_order(lane) } -> std::same_as<uint64_t>;
    { P::load_pair(in, word, word) } -> std::same_as<void>;
    { P::store_pair(half, half, out) } -> std::same_as<void>;
    { P::LANES_64 } -> std::convertible_to<bool>;
    { P::template lane_rounds<true, 8>(schedule, lanes) } -> std::same_as<void>;
};
// clang-format on

// The one test of the processor family that decides which engine files hold code.
#if defined(__x86_64__)
#define KESTREL_X86_64 1
#else
#define KESTREL_X86_64 0
#endif

// Every engine this build holds, in priority order: the first the processor supports runs;
// the last runs on every processor.
std::span<const engine *const> registered_engines();

// The registered engine of that name, if there is one.
const engine *engine_named(const char *name);

// The engine every call runs, chosen at the first call and kept: the one KESTREL32_ENGINE
// names, if this processor supports it, otherwise the first supported one.
const engine &active_engine();

// For the engine tests, which run every engine in one process: the engine every later call
// runs. Nothing else calls it.
void pin_engine(const engine &pinned);

} // namespace kestrel

#endif

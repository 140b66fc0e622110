// SPDX-License-Identifier: MIT
// The block engines: the same Blowfish rounds compiled more than once, for the instructions a
// processor may or may not have. The library picks one at first use; every engine gives the
// same bytes as the plain block function of the tests' reference cipher.
#ifndef KESTREL32_ENGINE_H
#define KESTREL32_ENGINE_H

#include "kestrel32/blowfish.h"

#include <cstddef>
#include <cstdint>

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

extern const engine portable_engine;
#if defined(__x86_64__)
extern const engine bmi_engine;
#endif

// The engine this processor runs best; chosen once.
const engine &active_engine();

} // namespace kestrel

#endif

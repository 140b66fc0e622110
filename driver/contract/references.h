// SPDX-License-Identifier: MIT
// The one builder of the further checks' expected values: chained single-block encryptions
// under schedules the sections and the key checks have proved, never a call of the function
// and direction under test. The fixed cases and the long calls compare each call with a
// prefix of one reference per function, which serves both directions.
#ifndef KESTREL_REFERENCES_H
#define KESTREL_REFERENCES_H

#include "contract/findings.h"

#include <cstdint>

// Which schedule encrypts each block: the first throughout, or per block one of two.
struct block_schedules {
    const BF_KEY_SCHEDULE *schedules[2];
    // Each block's schedule, 0 or 1; null for the first throughout.
    const signed char *of_block;
};

// ECB, CBC, CFB-64 or OFB-64 encryption of `length` bytes of each job's `plain` from its
// `vector`, whole blocks written to its `cipher`, the last block's missing bytes taken as zero;
// in one tracked stretch of single-block calls. Up to MOST_CHAINS jobs of the same length go
// side by side, block by block: their calls do not wait for each other, so the processor
// overlaps them.
constexpr int MOST_CHAINS = 4;
struct chain_job {
    function_id function;
    const unsigned char *vector;
    const unsigned char *plain;
    unsigned char *cipher;
};
void chain_encrypt(const chain_job *jobs, int count, long length, const block_schedules &keys);
// CFB-64's decryption of whole blocks, which takes encryption alone.
void chain_cfb64_decrypt(const unsigned char *vector, const unsigned char *cipher,
                         unsigned char *plain, long length, const block_schedules &keys);
// CBC's decryption of whole blocks from each block's ECB decryption, which must encrypt back
// to the block; false where one does not.
bool chain_cbc_decrypt(const unsigned char *vector, const unsigned char *cipher,
                       unsigned char *plain, long length, const block_schedules &keys);

// The message, byte i of which is i mod 256, its encryptions from the chaining vector under the
// chaining key, and room for CBC's expected output where its last block is partial; static, as
// the program allocates nothing.
struct reference_data {
    unsigned char message[LONG_REFERENCE_BYTES];
    unsigned char cbc[LONG_REFERENCE_BYTES];
    unsigned char cfb64[LONG_REFERENCE_BYTES];
    unsigned char ofb64[LONG_REFERENCE_BYTES];
    unsigned char expected[LONG_REFERENCE_BYTES];
};
extern reference_data references;

// The message and its three references, under `schedule` set to the chaining key.
void build_references(const BF_KEY_SCHEDULE *schedule);
// The three references on from REFERENCE_BYTES to LONG_REFERENCE_BYTES, each chain going on from
// its last block under a copy of the schedule they were built with; once.
void extend_references();
// The reference ciphertext of CBC, CFB-64 or OFB-64 over the message.
const unsigned char *mode_ciphertext(function_id function);
// What encrypting the message's first `length` bytes gives: the reference, but for CBC's
// partial last block, the zero-filled tail encrypted under the chain by `schedule`.
const unsigned char *message_ciphertext(function_id function, long length,
                                        const BF_KEY_SCHEDULE *schedule);

// What a run of the message's stream from its start reads and must give.
struct reference_sides {
    const unsigned char *source;
    const unsigned char *expected;
};
reference_sides message_sides(function_id function, int enc, long length,
                              const BF_KEY_SCHEDULE *schedule);

// The big-endian word pair of an 8-byte block, and back.
void load_pair(const unsigned char *block, uint32_t pair[2]);
void store_pair(const uint32_t pair[2], unsigned char *block);

#endif

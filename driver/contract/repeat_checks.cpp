// SPDX-License-Identifier: MIT
#include "contract/repeat_checks.h"

#include "contract/key_checks.h"
#include "contract/splitmix64.h"
#include "frame/call_tracking.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int BLOCK_CALLS = 4096;
constexpr int KEY_ROUNDS = 4;
constexpr int KEYS_A_ROUND = 64;
constexpr int CHAIN_CALLS = 1100;
// The stream modes' calls take 1 to this many bytes in turn, so that they start at every
// position and end inside a block, on a boundary and past one.
constexpr long LONGEST_STREAM_CALL = 16;
static_assert(CHAIN_CALLS * LONGEST_STREAM_CALL <= REFERENCE_BYTES,
              "the chains of many calls are prefixes of the references");
constexpr std::uint64_t DRAW_SEED = 0x13198A2E03707344ULL;

bool pair_is(const uint32_t pair[2], const unsigned char *block)
{
    uint32_t want[2];
    load_pair(block, want);
    return pair[0] == want[0] && pair[1] == want[1];
}

// ECB encryption of a published row, under a schedule of its own.
bool ecb_gives_published(int row)
{
    static BF_KEY_SCHEDULE schedule;
    unsigned char block[BLOCK_BYTES];
    set_key(&schedule, BLOCK_BYTES, ecb_key_table[row]);
    ecb_encrypt(ecb_plain_table[row], block, &schedule, 1);
    return same_bytes(block, ecb_cipher_table[row], BLOCK_BYTES);
}

void report_block(further_run &run, function_id function, const char *direction, int call)
{
    char what[64];
    static_cast<void>(
        std::snprintf(what, sizeof what, "%s 8 bytes after %d blocks in a row", direction, call));
    report(run, function, WRONG_RESULT, "error", what);
}

void check_many_block_calls(further_run &run)
{
    if (has_finding(run, ECB)) {
        return;
    }
    splitmix64 drawn{DRAW_SEED};
    BF_KEY_SCHEDULE &schedule = run.storage.schedule;
    set_key(&schedule, CHAIN_KEY_BYTES, chain_key);
    uint32_t *pair = state_pair(run, 0);
    char whole_case[64];
    static_cast<void>(std::snprintf(whole_case, sizeof whole_case,
                                    "encrypting and decrypting 8 bytes %d times in a row",
                                    BLOCK_CALLS));
    set_running_case(whole_case);
    for (int call = 1; call <= BLOCK_CALLS; ++call) {
        unsigned char plain[BLOCK_BYTES];
        const std::uint64_t value = drawn.next();
        for (int i = 0; i < BLOCK_BYTES; ++i) {
            plain[i] = static_cast<unsigned char>(value >> (8 * i));
        }
        unsigned char cipher[BLOCK_BYTES];
        unsigned char back[BLOCK_BYTES];
        ecb_encrypt(plain, cipher, &schedule, 1);
        // The same call again into an output the caller changed: it must be written again.
        unsigned char first[BLOCK_BYTES];
        std::memcpy(first, cipher, BLOCK_BYTES);
        fill_pattern(cipher, BLOCK_BYTES, static_cast<unsigned>(call));
        ecb_encrypt(plain, cipher, &schedule, 1);
        if (!same_bytes(first, cipher, BLOCK_BYTES)) {
            char what[64];
            static_cast<void>(std::snprintf(
                what, sizeof what, "encrypting 8 bytes twice after %d blocks in a row", call));
            report(run, ECB, WRONG_RESULT, "error", what);
            return;
        }
        ecb_encrypt(cipher, back, &schedule, 0);
        bool encrypt_right = true;
        bool decrypt_right = true;
        if (!has_finding(run, ENCRYPT)) {
            load_pair(plain, pair);
            call_pair_function(ENCRYPT, pair, &schedule);
            encrypt_right = pair_is(pair, cipher);
        }
        if (!has_finding(run, DECRYPT)) {
            load_pair(cipher, pair);
            call_pair_function(DECRYPT, pair, &schedule);
            decrypt_right = pair_is(pair, plain);
        }
        const bool ecb_decrypt_right = same_bytes(back, plain, BLOCK_BYTES);
        if (encrypt_right && decrypt_right && ecb_decrypt_right) {
            continue;
        }
        // Which side is wrong: ECB encryption, the reference, is checked against a published
        // answer before the others are blamed.
        if (!ecb_gives_published(call % ECB_VECTOR_COUNT)) {
            report_block(run, ECB, "encrypting", call);
            return;
        }
        if (!encrypt_right) {
            report_block(run, ENCRYPT, "encrypting", call);
        }
        if (!decrypt_right) {
            report_block(run, DECRYPT, "decrypting", call);
        }
        if (!ecb_decrypt_right) {
            report_block(run, ECB, "decrypting", call);
        }
        return;
    }
}

void check_many_keys(further_run &run)
{
    if (has_finding(run, SET_KEY)) {
        return;
    }
    splitmix64 drawn{DRAW_SEED + 1};
    static unsigned char key[LONG_KEY_BYTES];
    char what[64];
    static_cast<void>(std::snprintf(what, sizeof what,
                                    "setting %d keys and the published ones in a row",
                                    KEY_ROUNDS * KEYS_A_ROUND));
    set_running_case(what);
    for (int round = 1; round <= KEY_ROUNDS; ++round) {
        for (int k = 0; k < KEYS_A_ROUND; ++k) {
            const std::uint64_t value = drawn.next();
            const int length = 1 + static_cast<int>(value % LONG_KEY_BYTES);
            for (int i = 0; i < length; ++i) {
                key[i] = static_cast<unsigned char>(drawn.next());
            }
            set_key(&run.storage.schedule, length, key);
        }
        // A short, a middling and the longest published key, and one more each round.
        for (const int length : {8, KEY_LENGTH_VECTOR_COUNT, LONG_KEY_BYTES, 17 * round % 71 + 1}) {
            if (!published_key_gives(run, length)) {
                static_cast<void>(std::snprintf(what, sizeof what,
                                                "setting a key of %d bytes after %d others", length,
                                                round * KEYS_A_ROUND));
                report(run, SET_KEY, WRONG_RESULT, "error", what);
                return;
            }
        }
    }
}

long chain_call_length(function_id function, int call)
{
    return function == CBC ? BLOCK_BYTES : call % LONGEST_STREAM_CALL + 1;
}

// One chain or stream each way of each chaining mode, continued over many calls from the
// chaining vector and *num = 0, each call's output compared with the chained single-block
// results as it comes, and CBC's vector or the stream position after it. The case names the
// whole chain: which call goes wrong depends on the calls the rest of the run has made.
void check_many_chain_calls(further_run &run)
{
    // Their key is set anew: after a finding of the key setup, what follows would blame them.
    if (has_finding(run, SET_KEY)) {
        return;
    }
    set_key(&run.storage.schedule, CHAIN_KEY_BYTES, chain_key);
    unsigned char *in = run.input.start + GUARD_BYTES;
    unsigned char *out = run.output.start + GUARD_BYTES;
    unsigned char *ivec = state_vector(run, 0);
    int *num = state_position(run, 0);
    for (const function_id function : {CBC, CFB64, OFB64}) {
        const unsigned char *cipher = mode_ciphertext(function);
        long total = 0;
        for (int call = 0; call < CHAIN_CALLS; ++call) {
            total += chain_call_length(function, call);
        }
        for (const int enc : {1, 0}) {
            if (has_finding(run, function)) {
                break;
            }
            const unsigned char *source = enc != 0 ? references.message : cipher;
            const unsigned char *expected = enc != 0 ? cipher : references.message;
            std::memcpy(in, source, static_cast<std::size_t>(total));
            std::memcpy(ivec, chain_iv, BLOCK_BYTES);
            *num = 0;
            char lengths[16];
            if (function == CBC) {
                static_cast<void>(std::snprintf(lengths, sizeof lengths, "%d", BLOCK_BYTES));
            } else {
                static_cast<void>(
                    std::snprintf(lengths, sizeof lengths, "1 to %ld", LONGEST_STREAM_CALL));
            }
            char what[96];
            static_cast<void>(
                std::snprintf(what, sizeof what, "%s %ld bytes in %d calls of %s bytes in a row",
                              enc != 0 ? "encrypting" : "decrypting", total, CHAIN_CALLS, lengths));
            set_running_case(what);
            long done = 0;
            for (int call = 0; call < CHAIN_CALLS; ++call) {
                const long length = chain_call_length(function, call);
                call_data_function(function, enc, in + done, out + done, length,
                                   &run.storage.schedule, ivec, num);
                const bool output_right = same_bytes(out + done, expected + done, length);
                done += length;
                // Either way CBC's vector is the last ciphertext block.
                const bool vector_right =
                    function != CBC || same_bytes(ivec, cipher + done - BLOCK_BYTES, BLOCK_BYTES);
                const bool position_right = function == CBC || *num == done % BLOCK_BYTES;
                if (output_right && vector_right && position_right) {
                    continue;
                }
                if (!output_right) {
                    report(run, function, WRONG_RESULT, "error", what);
                }
                if (!vector_right) {
                    report(run, CBC, WRONG_VECTOR, "left the wrong vector", what);
                }
                if (!position_right) {
                    report(run, function, WRONG_POSITION, "left the wrong position", what);
                }
                break;
            }
        }
    }
}

} // namespace

void check_many_calls(further_run &run)
{
    check_many_block_calls(run);
    check_many_keys(run);
    check_many_chain_calls(run);
    clear_running_case();
}

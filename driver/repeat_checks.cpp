// SPDX-License-Identifier: MIT
#include "repeat_checks.h"

#include "call_tracking.h"

#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace {

// Makes many library calls in a row on drawn data, to find results that go wrong only after
// earlier calls. The block part encrypts and decrypts drawn blocks under one key and compares the
// library's paths with one another. The key part sets drawn keys and, after each batch, compares
// published keys with their published answers. Both parts work in the run's shared schedule, so
// each sets its own key first. Each starts from a fixed seed, so every run makes the same draws,
// and each ends at its first mismatch.
constexpr int BLOCK_CALLS = 4096;
constexpr int KEY_ROUNDS = 4;
constexpr int KEYS_A_ROUND = 64;
constexpr std::uint64_t DRAW_SEED = 0x13198A2E03707344ULL;

// Advances the caller's state by a fixed step and returns a mixed copy of it, so equal seeds give
// equal sequences. The arithmetic is unsigned and wraps modulo 2^64.
std::uint64_t draw(std::uint64_t &state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Reads each word most significant byte first whatever the host's byte order: 01 23 45 67 becomes
// 0x01234567. Widening before the shift keeps a byte of 0x80 or more from being shifted into a
// sign bit.
void load_pair(const unsigned char *block, uint32_t pair[2])
{
    for (int word = 0; word < 2; ++word) {
        const unsigned char *bytes = block + 4L * word;
        pair[word] = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                     (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
    }
}

bool pair_is(const uint32_t pair[2], const unsigned char *block)
{
    uint32_t want[2];
    load_pair(block, want);
    return pair[0] == want[0] && pair[1] == want[1];
}

bool any_reported(const further_run &run, function_id function)
{
    for (const bool kind : run.reported[function]) {
        if (kind) {
            return true;
        }
    }
    return false;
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

void check_many_block_calls(further_run &run)
{
    if (any_reported(run, ECB)) {
        return;
    }
    // The key is set once, before the loop, so all 4096 rounds share one schedule.
    std::uint64_t state = DRAW_SEED;
    BF_KEY_SCHEDULE &schedule = run.storage.schedule;
    set_key(&schedule, CHAIN_KEY_BYTES, chain_key);
    uint32_t *pair = state_pair(run, 0);
    for (int call = 1; call <= BLOCK_CALLS; ++call) {
        unsigned char plain[BLOCK_BYTES];
        const std::uint64_t value = draw(state);
        for (int i = 0; i < BLOCK_BYTES; ++i) {
            // Lowest byte first: 0x0102030405060708 gives 08 07 06 05 04 03 02 01.
            plain[i] = static_cast<unsigned char>(value >> (8 * i));
        }
        unsigned char cipher[BLOCK_BYTES];
        unsigned char back[BLOCK_BYTES];
        ecb_encrypt(plain, cipher, &schedule, 1);
        ecb_encrypt(cipher, back, &schedule, 0);
        // These start true so that a function with an earlier finding, whose call is skipped
        // below, counts as right and is not reported again.
        bool encrypt_right = true;
        bool decrypt_right = true;
        if (!any_reported(run, ENCRYPT)) {
            load_pair(plain, pair);
            start_library_call("BF_encrypt");
            BF_encrypt(pair, &schedule);
            finish_library_call();
            encrypt_right = pair_is(pair, cipher);
        }
        if (!any_reported(run, DECRYPT)) {
            // Starts from the ECB ciphertext, not from the pair BF_encrypt left, so a wrong
            // encryption there cannot make decryption look wrong.
            load_pair(cipher, pair);
            start_library_call("BF_decrypt");
            BF_decrypt(pair, &schedule);
            finish_library_call();
            decrypt_right = pair_is(pair, plain);
        }
        const bool ecb_decrypt_right = same_bytes(back, plain, BLOCK_BYTES);
        if (encrypt_right && decrypt_right && ecb_decrypt_right) {
            continue;
        }
        char what[64];
        // Which side is wrong: ECB encryption, the reference, is checked against a published
        // answer before the others are blamed.
        if (!ecb_gives_published(call % ECB_VECTOR_COUNT)) {
            // With the reference itself wrong, the other comparisons prove nothing, so ECB alone
            // is reported. The row tried follows the call number: call 35 tries row 1.
            static_cast<void>(std::snprintf(what, sizeof what,
                                            "encrypting 8 bytes after %d blocks in a row", call));
            report(run, ECB, WRONG_RESULT, "error", what);
            return;
        }
        if (!encrypt_right) {
            static_cast<void>(std::snprintf(what, sizeof what,
                                            "encrypting 8 bytes after %d blocks in a row", call));
            report(run, ENCRYPT, WRONG_RESULT, "error", what);
        }
        if (!decrypt_right) {
            static_cast<void>(std::snprintf(what, sizeof what,
                                            "decrypting 8 bytes after %d blocks in a row", call));
            report(run, DECRYPT, WRONG_RESULT, "error", what);
        }
        if (!ecb_decrypt_right) {
            static_cast<void>(std::snprintf(what, sizeof what,
                                            "decrypting 8 bytes after %d blocks in a row", call));
            report(run, ECB, WRONG_RESULT, "error", what);
        }
        return;
    }
}

// The published answer of the 24 key bytes' prefix of `length`, or of the 72-byte key's.
bool published_key_gives(further_run &run, int length)
{
    // Length 24 takes the last row of the first table, index 23; length 25 takes row 0 of the
    // long-key table and length 72 its row 47. The length must lie in 1 to 72.
    const unsigned char *key = length <= KEY_LENGTH_VECTOR_COUNT ? set_key_bytes : long_key_bytes;
    const unsigned char *answer = length <= KEY_LENGTH_VECTOR_COUNT
                                      ? set_key_cipher_table[length - 1]
                                      : long_key_cipher_table[length - KEY_LENGTH_VECTOR_COUNT - 1];
    set_key(&run.storage.schedule, length, key);
    ecb_encrypt(set_key_block, run.storage.block, &run.storage.schedule, 1);
    return same_bytes(run.storage.block, answer, BLOCK_BYTES);
}

void check_many_keys(further_run &run)
{
    if (any_reported(run, SET_KEY)) {
        return;
    }
    std::uint64_t state = DRAW_SEED + 1;
    static unsigned char key[LONG_KEY_BYTES];
    for (int round = 1; round <= KEY_ROUNDS; ++round) {
        for (int k = 0; k < KEYS_A_ROUND; ++k) {
            const std::uint64_t value = draw(state);
            // The remainder is 0 to 71, so lengths run from 1 to 72 and the key buffer is never
            // overrun.
            const int length = 1 + static_cast<int>(value % LONG_KEY_BYTES);
            for (int i = 0; i < length; ++i) {
                key[i] = static_cast<unsigned char>(draw(state));
            }
            set_key(&run.storage.schedule, length, key);
        }
        // A short, a middling and the longest published key, and one more each round.
        for (const int length : {8, KEY_LENGTH_VECTOR_COUNT, LONG_KEY_BYTES, 17 * round % 71 + 1}) {
            // The fourth length in the list is 18, 35, 52 and 69 in rounds 1 to 4.
            if (!published_key_gives(run, length)) {
                char what[64];
                // The number printed counts drawn keys only, 64 after round 1 and 256 after round
                // 4; published keys set in between are left out.
                static_cast<void>(std::snprintf(what, sizeof what,
                                                "setting a key of %d bytes after %d others", length,
                                                round * KEYS_A_ROUND));
                report(run, SET_KEY, WRONG_RESULT, "error", what);
                return;
            }
        }
    }
}

} // namespace

void check_many_calls(further_run &run)
{
    check_many_block_calls(run);
    check_many_keys(run);
}

// SPDX-License-Identifier: MIT
// Every expected schedule is a published answer or, where none fits, the schedule of the same
// bytes set at another address from a buffer never given before, which no memo can know.
#include "contract/key_checks.h"

#include "frame/call_tracking.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Key lengths above 72, among them ones a length narrowed to 8, 16 or 24 bits would turn small.
constexpr int OVERLONG_KEY_LENGTHS[] = {73, 256, 300, 1000, INT_MAX};
constexpr int MORE_OVERLONG_KEY_LENGTHS[] = {257,      65535,    65536,      65537,
                                             16777216, 16777217, INT_MAX - 7};
constexpr int ROTATED_KEY_LENGTHS[] = {8, 16, 24};
// Lengths with a published answer whose middle bytes can change with the first and last 16
// bytes kept.
constexpr int MIDDLE_CHANGED_KEY_LENGTHS[] = {33, 40, 56, 72};
// Rows of the ECB tables whose keys are set one after the other in one key buffer: four
// different 8-byte keys, each with a first byte other than the one before's, so that a schedule
// kept for the address, the length or the leading byte gives a wrong answer.
// 0123456789ABCDEF, then FEDCBA9876543210 with every bit of it flipped, then the first two
// of the irregular keys, 7CA110454A1A6E57 and 0131D9619DC1376E.
constexpr int ECB_ROW_ASCENDING_KEY = 4;
constexpr int ECB_ROW_DESCENDING_KEY = 7;
constexpr int ECB_ROW_FIRST_IRREGULAR_KEY = 8;
constexpr int ECB_ROW_SECOND_IRREGULAR_KEY = 9;
constexpr int REUSED_KEY_ROWS[] = {ECB_ROW_ASCENDING_KEY, ECB_ROW_DESCENDING_KEY,
                                   ECB_ROW_FIRST_IRREGULAR_KEY, ECB_ROW_SECOND_IRREGULAR_KEY};

// The key case whose calls follow, in the words of its finding.
void start_key_case(int length, const char *suffix)
{
    description what;
    static_cast<void>(
        std::snprintf(what, sizeof what, "setting a key of %d bytes%s", length, suffix));
    set_running_case(what);
}

// Sets the key in `key` and compares the encryption of the key-length block with `expected`.
bool key_gives(further_run &run, const unsigned char *key, int length,
               const unsigned char *expected)
{
    set_key(&run.storage.schedule, length, key);
    ecb_encrypt(set_key_block, run.storage.block, &run.storage.schedule, 1);
    return same_bytes(run.storage.block, expected, BLOCK_BYTES);
}

void report_key(further_run &run, finding_kind kind, const char *problem, int length,
                const char *suffix)
{
    description what;
    static_cast<void>(
        std::snprintf(what, sizeof what, "setting a key of %d bytes%s", length, suffix));
    report(run, SET_KEY, kind, problem, what);
}

// A wrong answer is reported as a wrong schedule. For a re-used buffer's whole key it is not a
// stale one, and the changes after it would say nothing more.
bool whole_key_gives(further_run &run, const unsigned char *key, int length,
                     const unsigned char *expected, const char *suffix = "")
{
    start_key_case(length, suffix);
    if (key_gives(run, key, length, expected)) {
        return true;
    }
    report_key(run, WRONG_RESULT, "error", length, suffix);
    return false;
}

void report_stale_key(further_run &run, int length, const char *suffix = "")
{
    char text[48];
    static_cast<void>(std::snprintf(text, sizeof text, " changed in place%s", suffix));
    report_key(run, STALE_KEY, "error", length, text);
}

void check_key_against_fresh(further_run &run, const unsigned char *key, int length,
                             unsigned char *fresh)
{
    start_key_case(length, " changed in place");
    set_key(&run.storage.schedule, length, key);
    unsigned char in_place[BLOCK_BYTES];
    ecb_encrypt(set_key_block, in_place, &run.storage.schedule, 1);
    std::memcpy(fresh, key, static_cast<std::size_t>(length));
    set_key(&run.storage.schedule, length, fresh);
    ecb_encrypt(set_key_block, run.storage.block, &run.storage.schedule, 1);
    if (!same_bytes(in_place, run.storage.block, BLOCK_BYTES)) {
        report_stale_key(run, length);
    }
}

const unsigned char *published_answer(int length)
{
    if (length <= KEY_LENGTH_VECTOR_COUNT) {
        return set_key_cipher_table[length - 1];
    }
    if (length < LONG_KEY_BYTES) {
        return long_key_cipher_table[length - KEY_LENGTH_VECTOR_COUNT - 1];
    }
    // The schedule takes no more than 72 bytes of a longer key.
    return long_key_cipher_table[LONG_KEY_VECTOR_COUNT - 1];
}

// The published key bytes: the sections' 24, which the 72-byte key begins with.
const unsigned char *published_key(int length)
{
    return length <= KEY_LENGTH_VECTOR_COUNT ? set_key_bytes : long_key_bytes;
}

// One key on read-only pages; a write to it crashes inside the call, a change that is put back
// shows as a changed key.
void check_read_only_key(further_run &run, unsigned char *key, int length, const char *where)
{
    std::memcpy(key, published_key(length), static_cast<std::size_t>(length));
    const bool read_only = set_pages_writable(run.key, false);
    whole_key_gives(run, key, length, published_answer(length), where);
    if (!same_bytes(key, published_key(length), length)) {
        report_key(run, CHANGED_KEY, "changed its key", length, where);
    }
    if (read_only) {
        static_cast<void>(set_pages_writable(run.key, true));
    }
}

} // namespace

// Each key ends right before an inaccessible page: a key setup never reads past `length`,
// nor past the 72nd byte.
void check_long_keys(further_run &run)
{
    unsigned char *key_end = run.key.start + run.key.size;
    for (int n = KEY_LENGTH_VECTOR_COUNT + 1; n <= LONG_KEY_BYTES; ++n) {
        unsigned char *key = key_end - n;
        std::memcpy(key, long_key_bytes, static_cast<std::size_t>(n));
        whole_key_gives(run, key, n, published_answer(n));
    }
    unsigned char *key = key_end - LONG_KEY_BYTES;
    std::memcpy(key, long_key_bytes, LONG_KEY_BYTES);
    for (const int n : OVERLONG_KEY_LENGTHS) {
        whole_key_gives(run, key, n, published_answer(LONG_KEY_BYTES));
    }
}

// Whole keys first, then one byte at a time: the last, then one in the middle, so that a
// schedule kept for the same address, length or leading bytes shows. The schedule takes 72
// key bytes, from the start again when the key is shorter, so 72 bytes holding a 71-byte key
// and then its first byte again have the 71-byte key's published answer.
void check_reused_key_buffer(further_run &run)
{
    unsigned char *key_end = run.key.start + run.key.size;
    unsigned char *key = key_end - BLOCK_BYTES;
    for (const int i : REUSED_KEY_ROWS) {
        std::memcpy(key, ecb_key_table[i], BLOCK_BYTES);
        start_key_case(BLOCK_BYTES, " changed in place");
        set_key(&run.storage.schedule, BLOCK_BYTES, key);
        ecb_encrypt(ecb_plain_table[i], run.storage.block, &run.storage.schedule, 1);
        if (!same_bytes(run.storage.block, ecb_cipher_table[i], BLOCK_BYTES)) {
            report_stale_key(run, BLOCK_BYTES);
        }
    }
    if (run.reported[SET_KEY][STALE_KEY]) {
        return;
    }
    static unsigned char fresh_keys[3][LONG_KEY_BYTES];
    std::memcpy(key, set_key_bytes, BLOCK_BYTES);
    if (whole_key_gives(run, key, BLOCK_BYTES, published_answer(BLOCK_BYTES))) {
        key[BLOCK_BYTES - 1] ^= 0x10;
        check_key_against_fresh(run, key, BLOCK_BYTES, fresh_keys[0]);
        key[3] ^= 0x10;
        check_key_against_fresh(run, key, BLOCK_BYTES, fresh_keys[1]);
    }

    key = key_end - LONG_KEY_BYTES;
    std::memcpy(key, long_key_bytes, LONG_KEY_BYTES);
    if (whole_key_gives(run, key, LONG_KEY_BYTES, published_answer(LONG_KEY_BYTES))) {
        key[LONG_KEY_BYTES - 1] = long_key_bytes[0];
        start_key_case(LONG_KEY_BYTES, " changed in place");
        if (!key_gives(run, key, LONG_KEY_BYTES, published_answer(LONG_KEY_BYTES - 1))) {
            report_stale_key(run, LONG_KEY_BYTES);
        }
        key[LONG_KEY_BYTES - 2] ^= 0x10;
        check_key_against_fresh(run, key, LONG_KEY_BYTES, fresh_keys[2]);
    }
}

void check_key_edges(further_run &run)
{
    unsigned char *key_end = run.key.start + run.key.size;
    // A read before the key faults at a page start, one past it at a page end: every length.
    for (int n = 1; n <= LONG_KEY_BYTES; ++n) {
        check_read_only_key(run, run.key.start, n, " at a page start");
    }
    for (int n = 1; n <= LONG_KEY_BYTES; ++n) {
        check_read_only_key(run, key_end - n, n, " at a page end");
    }
    unsigned char *key = key_end - LONG_KEY_BYTES;
    std::memcpy(key, long_key_bytes, LONG_KEY_BYTES);
    for (const int n : MORE_OVERLONG_KEY_LENGTHS) {
        whole_key_gives(run, key, n, published_answer(LONG_KEY_BYTES));
    }
    // Lengths past 72 from a page start too: a read before the key faults.
    std::memcpy(run.key.start, long_key_bytes, LONG_KEY_BYTES);
    for (const int n : OVERLONG_KEY_LENGTHS) {
        whole_key_gives(run, run.key.start, n, published_answer(LONG_KEY_BYTES),
                        " at a page start");
    }
    std::memcpy(key, long_key_bytes, LONG_KEY_BYTES);
    if (run.reported[SET_KEY][STALE_KEY] || run.reported[SET_KEY][WRONG_RESULT]) {
        return;
    }
    // Each key differs from the one before in one byte, and is set at the address the chaining
    // cases use; the expected schedule is set at the program's from a buffer of its own.
    static unsigned char fresh_keys[LONG_KEY_BYTES][LONG_KEY_BYTES];
    unsigned char tested[BLOCK_BYTES];
    for (int position = 1; position <= LONG_KEY_BYTES; ++position) {
        char changed[40];
        static_cast<void>(
            std::snprintf(changed, sizeof changed, " changed in place at byte %d", position));
        start_key_case(LONG_KEY_BYTES, changed);
        key[position - 1] = static_cast<unsigned char>(key[position - 1] ^
                                                       (0x11U * static_cast<unsigned>(position)));
        set_key(run.schedule, LONG_KEY_BYTES, key);
        ecb_encrypt(set_key_block, tested, run.schedule, 1);
        std::memcpy(fresh_keys[position - 1], key, LONG_KEY_BYTES);
        set_key(&run.storage.schedule, LONG_KEY_BYTES, fresh_keys[position - 1]);
        ecb_encrypt(set_key_block, run.storage.block, &run.storage.schedule, 1);
        if (!same_bytes(tested, run.storage.block, BLOCK_BYTES)) {
            char suffix[24];
            static_cast<void>(std::snprintf(suffix, sizeof suffix, " at byte %d", position));
            report_stale_key(run, LONG_KEY_BYTES, suffix);
            return;
        }
    }
}

namespace {

// `variant` first and then `key`, in buffers of their own, and the other way round: the
// published key must give its answer and the variant another, so that a schedule kept for
// anything short of all the key's bytes shows.
void check_key_and_variant(further_run &run, const unsigned char *key, const unsigned char *variant,
                           int length, const char *suffix)
{
    static unsigned char buffers[2][LONG_KEY_BYTES];
    unsigned char *key_copy = buffers[0];
    unsigned char *variant_copy = buffers[1];
    std::memcpy(key_copy, key, static_cast<std::size_t>(length));
    std::memcpy(variant_copy, variant, static_cast<std::size_t>(length));
    const unsigned char *answer = published_answer(length);
    start_key_case(length, suffix);
    for (const bool variant_first : {true, false}) {
        if (variant_first) {
            key_gives(run, variant_copy, length, answer);
        }
        const bool right = key_gives(run, key_copy, length, answer);
        const bool distinct = !key_gives(run, variant_copy, length, answer);
        if (!right || !distinct) {
            report_key(run, STALE_KEY, "error", length, suffix);
            return;
        }
    }
}

} // namespace

bool published_key_gives(further_run &run, int length)
{
    return key_gives(run, published_key(length), length, published_answer(length));
}

void check_distinct_keys(further_run &run)
{
    if (has_finding(run, SET_KEY)) {
        return;
    }
    for (const int length : ROTATED_KEY_LENGTHS) {
        // The same bytes in another order: the same length, sum and set of bytes.
        const unsigned char *key = published_key(length);
        unsigned char variant[LONG_KEY_BYTES] = {};
        for (int i = 0; i < length; ++i) {
            variant[i] = key[(i + 1) % length];
        }
        check_key_and_variant(run, key, variant, length, " after its bytes in another order");
        if (run.reported[SET_KEY][STALE_KEY]) {
            return;
        }
    }
    for (const int length : MIDDLE_CHANGED_KEY_LENGTHS) {
        unsigned char variant[LONG_KEY_BYTES] = {};
        std::memcpy(variant, published_key(length), static_cast<std::size_t>(length));
        for (int i = 16; i < length - 16; ++i) {
            variant[i] = static_cast<unsigned char>(variant[i] ^ 0x5A);
        }
        check_key_and_variant(run, published_key(length), variant, length,
                              " after one that differs only in the middle");
        if (run.reported[SET_KEY][STALE_KEY]) {
            return;
        }
    }
}

// SPDX-License-Identifier: MIT
// The further checks' harness: the guarded buffers every call is given, the library calls
// made through it, and the findings, one line at most per function and kind, each naming the
// first case that showed it.
#ifndef KESTREL_GUARDED_CALL_H
#define KESTREL_GUARDED_CALL_H

#include "sections/checks.h"
#include "frame/guarded_pages.h"

#include <cstddef>
#include <cstdint>

enum function_id { SET_KEY, ENCRYPT, DECRYPT, ECB, CBC, CFB64, OFB64, FUNCTION_COUNT };

extern const char *const FUNCTION_NAMES[FUNCTION_COUNT];

// Each kind's line is "<function> <problem> <case>"; the README lists them.
enum finding_kind {
    WRONG_RESULT,
    STALE_KEY,
    WRONG_VECTOR,
    WRONG_POSITION,
    WROTE_OUTSIDE,
    WROTE_OUTSIDE_VECTOR,
    WROTE_OUTSIDE_POSITION,
    WROTE_OUTSIDE_SCHEDULE,
    CHANGED_INPUT,
    CHANGED_KEY,
    CHANGED_SCHEDULE,
    KIND_COUNT
};

// Bytes on each side of a buffer, inside its pages, that a call must leave as they were.
constexpr long GUARD_BYTES = 64;
// Longest of the long messages: past 128 KiB, and not a power of two.
constexpr long LONGEST_MESSAGE_BYTES = 131101;
// The long calls' lengths reach past this, 1 MiB.
constexpr long LONG_CALL_BYTES = 1048576;
// Whole blocks for the longest long call.
constexpr long REFERENCE_BYTES = LONG_CALL_BYTES + 64;

// The data runs: the longest message with room around it, and the shorter cases' two areas.
constexpr long WALK_AREA_BYTES = REFERENCE_BYTES + 16384;
// Two schedules with room around each.
constexpr long SCHEDULE_AREA_BYTES = 16384;
// The vector, the stream position and the word pair, each with room around it.
constexpr long STATE_AREA_BYTES = 8192;
// The key's pages: two where pages are 4 KiB, so that a key can lie across their boundary.
constexpr long KEY_AREA_BYTES = 8192;

extern const char *const FURTHER_HEADING;

// A case's name: at most this long, so that no line passes 200 characters.
constexpr std::size_t CASE_NAME_BYTES = 150;
using description = char[CASE_NAME_BYTES];

struct further_run {
    check_storage &storage;
    // The data buffers, the key, the schedules, and the vector, position and word pair.
    page_run input;
    page_run output;
    page_run key;
    page_run schedule_pages;
    page_run state;
    // The schedule the fixed cases use; ends right before the inaccessible page.
    BF_KEY_SCHEDULE *schedule;
    bool heading_printed;
    std::size_t overruns_reported;
    bool reported[FUNCTION_COUNT][KIND_COUNT];
};

// Chained single-block results over the message, byte i of which is i mod 256, under the
// chaining key; static, as the program allocates nothing.
struct reference_data {
    unsigned char message[REFERENCE_BYTES];
    unsigned char cbc[REFERENCE_BYTES];
    unsigned char cfb64[REFERENCE_BYTES];
    unsigned char ofb64[REFERENCE_BYTES];
    unsigned char expected[REFERENCE_BYTES];
};
extern reference_data references;

// The vector, the position and the pair inside the state pages, `offset` bytes past a 64-byte
// boundary, away from both ends of the pages.
unsigned char *state_vector(const further_run &run, int offset);
int *state_position(const further_run &run, int offset);
uint32_t *state_pair(const further_run &run, int offset);

void print_heading(further_run &run);
// Sets the verdict; prints "<function> <problem> <what>" for the first case of each kind.
void report(further_run &run, function_id function, finding_kind kind, const char *problem,
            const char *what);
void report_schedule_overruns(further_run &run);

bool same_bytes(const void *a, const void *b, long count);
long whole_blocks_extent(long length);

// The library calls, each tracked for the crash and exit reports.
void set_key(BF_KEY_SCHEDULE *schedule, int length, const unsigned char *key);
void ecb_encrypt(const unsigned char *in, unsigned char *out, const BF_KEY_SCHEDULE *schedule,
                 int enc);
// The single-block results the expected values are built from: `count` blocks each
// encrypted on its own, `in` and `out` as for ECB, in one tracked stretch.
void ecb_blocks(const unsigned char *in, unsigned char *out, long count,
                const BF_KEY_SCHEDULE *schedule);
void call_data_function(function_id function, int enc, const unsigned char *in, unsigned char *out,
                        long length, const BF_KEY_SCHEDULE *schedule, unsigned char *ivec,
                        int *num);

// The bytes around a buffer, up to GUARD_BYTES each side within its pages, saved before a
// call and compared after it.
struct watched_bytes {
    unsigned char *before;
    long before_count;
    unsigned char *after;
    long after_count;
    unsigned char saved_before[GUARD_BYTES];
    unsigned char saved_after[GUARD_BYTES];
};
void watch_around(watched_bytes &watch, const page_run &pages, unsigned char *buffer, long extent);
bool kept_around(const watched_bytes &watch);

// Fills bytes with a pattern that has no zero byte and differs from `seed` to seed.
void fill_pattern(unsigned char *bytes, long count, unsigned seed);

// Whether `function` has a finding of any kind: later checks leave it out.
bool has_finding(const further_run &run, function_id function);
// The big-endian word pair of an 8-byte block.
void load_pair(const unsigned char *block, uint32_t pair[2]);
// The reference ciphertext of CBC, CFB-64 or OFB-64 over the message.
const unsigned char *mode_ciphertext(function_id function);

// SplitMix64: the values the further checks draw, the same on every platform.
struct splitmix64 {
    std::uint64_t state;

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    int below(int count)
    {
        return static_cast<int>(next() % static_cast<std::uint64_t>(count));
    }
};

#endif

// SPDX-License-Identifier: MIT
#include "contract/guarded_call.h"

#include "frame/call_tracking.h"
#include "frame/output.h"
#include "frame/schedule_guard.h"

#include <cstring>

// Holds what the checks share around a library call: wrappers that bracket it with
// start_library_call and finish_library_call, helpers that prepare and compare buffers, and the
// reporting of findings. A check fills its buffers, notes their surroundings with watch_around,
// makes the call through a wrapper, then asks kept_around and same_bytes and passes a failure to
// report. The names below are indexed by function_id, so their order must follow that enum; they
// serve both the call tracking and the printed lines.
const char *const FUNCTION_NAMES[FUNCTION_COUNT] = {
    "BF_set_key",     "BF_encrypt",       "BF_decrypt",       "BF_ecb_encrypt",
    "BF_cbc_encrypt", "BF_cfb64_encrypt", "BF_ofb64_encrypt",
};

reference_data references;

const char *const FURTHER_HEADING = "testing blowfish beyond the vectors";

// The vectors, positions and word pairs lie in separate stretches of the state pages, from bytes
// 256, 1024 and 2048. One offset can thus serve a stream's vector and position alike: offset 32
// gives bytes 288 and 1056.
unsigned char *state_vector(const further_run &run, int offset)
{
    return run.state.start + 256 + offset;
}

// The offset must be a multiple of int's alignment, since the result is dereferenced as an int.
int *state_position(const further_run &run, int offset)
{
    return reinterpret_cast<int *>(run.state.start + 1024 + offset);
}

uint32_t *state_pair(const further_run &run, int offset)
{
    return reinterpret_cast<uint32_t *>(run.state.start + 2048 + offset);
}

void print_heading(further_run &run)
{
    if (!run.heading_printed) {
        print_output("%s\n", FURTHER_HEADING);
        run.heading_printed = true;
        // Once printed, the heading is no longer pending for code outside this run.
        pending_heading.store(nullptr, std::memory_order_relaxed);
    }
}

void report(further_run &run, function_id function, finding_kind kind, const char *problem,
            const char *what)
{
    // Set before the duplicate test, so a repeated finding still fails the run though it prints
    // nothing.
    run.storage.error_flag = 1;
    if (run.reported[function][kind]) {
        return;
    }
    run.reported[function][kind] = true;
    print_heading(run);
    print_output("%s %s %s\n", FUNCTION_NAMES[function], problem, what);
}

// The count kept in the run lets a second call print only the overruns noted since the first.
// These lines bypass the reported table, so has_finding does not see them.
void report_schedule_overruns(further_run &run)
{
    const schedule_overruns &overruns = noted_schedule_overruns();
    for (; run.overruns_reported < overruns.count; ++run.overruns_reported) {
        run.storage.error_flag = 1;
        print_heading(run);
        print_output("%s wrote past the key schedule\n",
                     overruns.operations[run.overruns_reported]);
    }
}

bool same_bytes(const void *a, const void *b, long count)
{
    return std::memcmp(a, b, static_cast<std::size_t>(count)) == 0;
}

// Rounds up to whole blocks: 5 gives 12 / 8 * 8 = 8, 16 stays 16 and 0 stays 0.
long whole_blocks_extent(long length)
{
    return (length + BLOCK_BYTES - 1) / BLOCK_BYTES * BLOCK_BYTES;
}

void set_key(BF_KEY_SCHEDULE *schedule, int length, const unsigned char *key)
{
    start_library_call("BF_set_key");
    BF_set_key(schedule, length, key);
    finish_library_call();
}

void ecb_encrypt(const unsigned char *in, unsigned char *out, const BF_KEY_SCHEDULE *schedule,
                 int enc)
{
    start_library_call("BF_ecb_encrypt");
    BF_ecb_encrypt(in, out, schedule, enc);
    finish_library_call();
}

void ecb_blocks(const unsigned char *in, unsigned char *out, long count,
                const BF_KEY_SCHEDULE *schedule)
{
    // One bracket spans the whole loop, so the tracking sees a single operation however many
    // blocks there are.
    start_library_call("BF_ecb_encrypt");
    for (long i = 0; i < count; ++i) {
        BF_ecb_encrypt(in + i * BLOCK_BYTES, out + i * BLOCK_BYTES, schedule, 1);
    }
    finish_library_call();
}

void call_data_function(function_id function, int enc, const unsigned char *in, unsigned char *out,
                        long length, const BF_KEY_SCHEDULE *schedule, unsigned char *ivec, int *num)
{
    start_library_call(FUNCTION_NAMES[function]);
    switch (function) {
    case ECB:
        BF_ecb_encrypt(in, out, schedule, enc);
        break;
    case CBC:
        BF_cbc_encrypt(in, out, length, schedule, ivec, enc);
        break;
    case CFB64:
        BF_cfb64_encrypt(in, out, length, schedule, ivec, num, enc);
        break;
    // OFB64 takes no direction, as encrypting and decrypting are the same operation.
    default:
        BF_ofb64_encrypt(in, out, length, schedule, ivec, num);
        break;
    }
    finish_library_call();
}

// Call it after the buffers are filled and before the library call, as it saves the bytes as they
// stand. The buffer and its extent must lie within the pages, or a count goes negative.
void watch_around(watched_bytes &watch, const page_run &pages, unsigned char *buffer, long extent)
{
    const auto room_before = static_cast<long>(buffer - pages.start);
    const long room_after = static_cast<long>(pages.size) - room_before - extent;
    // Clipped to the room left in the pages: a buffer flush with their end gets an after_count of
    // 0, so the inaccessible page is never touched.
    watch.before_count = room_before < GUARD_BYTES ? room_before : GUARD_BYTES;
    watch.after_count = room_after < GUARD_BYTES ? room_after : GUARD_BYTES;
    watch.before = buffer - watch.before_count;
    watch.after = buffer + extent;
    std::memcpy(watch.saved_before, watch.before, static_cast<std::size_t>(watch.before_count));
    std::memcpy(watch.saved_after, watch.after, static_cast<std::size_t>(watch.after_count));
}

bool kept_around(const watched_bytes &watch)
{
    return same_bytes(watch.before, watch.saved_before, watch.before_count) &&
           same_bytes(watch.after, watch.saved_after, watch.after_count);
}

void fill_pattern(unsigned char *bytes, long count, unsigned seed)
{
    for (long i = 0; i < count; ++i) {
        // The top bit is set in every byte, so none is zero. Seed 0x25 gives 0xA5, then 0xC2; as
        // 29 is odd, the sequence repeats only after 128 bytes.
        bytes[i] =
            static_cast<unsigned char>(0x80U | ((static_cast<unsigned>(i) * 29U + seed) & 0x7FU));
    }
}

bool has_finding(const further_run &run, function_id function)
{
    for (const bool kind : run.reported[function]) {
        if (kind) {
            return true;
        }
    }
    return false;
}

void load_pair(const unsigned char *block, uint32_t pair[2])
{
    for (int word = 0; word < 2; ++word) {
        const unsigned char *bytes = block + 4L * word;
        // Big-endian whatever the host's byte order: bytes 01 23 45 67 load as 0x01234567.
        pair[word] = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                     (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
    }
}

const unsigned char *mode_ciphertext(function_id function)
{
    switch (function) {
    case CBC:
        return references.cbc;
    case CFB64:
        return references.cfb64;
    default:
        return references.ofb64;
    }
}

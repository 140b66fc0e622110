// SPDX-License-Identifier: MIT
#include "contract/page_layout.h"

#include <cstring>
#include <utility>

// Maps the guarded page runs, works out where each buffer lies in them, and checks that the bytes
// around a buffer survive a call. The mapping must succeed first, since the placement functions
// only do arithmetic on the runs' start and size. The state places sit at fixed distances in one
// run, far enough apart that offsets below 64 never make them overlap. A caller places a buffer,
// saves its surroundings with watch_around, makes the call, then asks kept_around.
bool map_further_pages(further_run &run)
{
    if (!map_guarded_pages(WALK_AREA_BYTES, run.input) ||
        !map_guarded_pages(WALK_AREA_BYTES, run.output)) {
        return false;
    }
    if (run.output.start > run.input.start) {
        std::swap(run.input, run.output);
    }
    return map_guarded_pages(KEY_AREA_BYTES, run.key) &&
           map_guarded_pages(SCHEDULE_AREA_BYTES, run.schedule_pages) &&
           map_guarded_pages(STATE_AREA_BYTES, run.state);
}

unsigned char *state_vector(const further_run &run, int offset)
{
    return run.state.start + 256 + offset;
}

int *state_position(const further_run &run, int offset)
{
    return reinterpret_cast<int *>(run.state.start + 1024 + offset);
}

uint32_t *state_pair(const further_run &run, int offset)
{
    return reinterpret_cast<uint32_t *>(run.state.start + 2048 + offset);
}

unsigned char *moved_state_vector(const further_run &run, int offset)
{
    return run.state.start + 512 + (offset + 24) % 64;
}

int *moved_state_position(const further_run &run, int offset)
{
    // Adding 20 keeps a multiple-of-4 offset aligned for an int: 48 becomes 68 % 64 = 4.
    return reinterpret_cast<int *>(run.state.start + 1536 + (offset + 20) % 64);
}

int offset_of(const void *address)
{
    return static_cast<int>(reinterpret_cast<std::uintptr_t>(address) % 64);
}

unsigned char *place(const page_run &pages, long extent, int offset, bool at_start, bool at_end,
                     bool second)
{
    unsigned char *end = pages.start + pages.size;
    if (at_start) {
        return pages.start;
    }
    if (at_end) {
        return end - extent;
    }
    if (second) {
        // The extent is rounded up to 64 so that `offset` alone sets the address modulo 64. An
        // extent of 100 starts 192 + 128 = 320 bytes before the end, plus `offset`; even offset 63
        // leaves a full guard behind the buffer.
        return end - 3 * GUARD_BYTES - (extent + 63) / 64 * 64 + offset;
    }
    return pages.start + 2 * GUARD_BYTES + offset;
}

void watch_around(watched_bytes &watch, const page_run &pages, unsigned char *buffer, long extent)
{
    const auto room_before = static_cast<long>(buffer - pages.start);
    const long room_after = static_cast<long>(pages.size) - room_before - extent;
    // A buffer flush with a page edge has no room there, so its count is 0 and nothing is saved or
    // compared on that side.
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
        // The top bit keeps every byte nonzero; only the seed's low 7 bits matter, so seeds 128
        // apart give the same pattern.
        bytes[i] =
            static_cast<unsigned char>(0x80U | ((static_cast<unsigned>(i) * 29U + seed) & 0x7FU));
    }
}

bool same_bytes(const void *a, const void *b, long count)
{
    return std::memcmp(a, b, static_cast<std::size_t>(count)) == 0;
}

long whole_blocks_extent(long length)
{
    // With 8-byte blocks, 13 gives 20 / 8 * 8 = 16, while 16 and 0 stay as they are.
    return (length + BLOCK_BYTES - 1) / BLOCK_BYTES * BLOCK_BYTES;
}

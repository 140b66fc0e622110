// SPDX-License-Identifier: MIT
// Where the further checks put their buffers inside the guarded pages, and the bytes around a
// buffer that a call must leave as they were.
#ifndef KESTREL_PAGE_LAYOUT_H
#define KESTREL_PAGE_LAYOUT_H

#include "contract/findings.h"

#include <cstdint>

// Maps the data, key, schedule and state pages; false when the system refuses. The output
// goes below the input on every platform, so that the fixed cases meet the same order
// everywhere (the walk swaps them).
bool map_further_pages(further_run &run);

// The vector, the position and the pair inside the state pages, `offset` bytes past a 64-byte
// boundary, away from both ends of the pages.
unsigned char *state_vector(const further_run &run, int offset);
int *state_position(const further_run &run, int offset);
uint32_t *state_pair(const further_run &run, int offset);
// The vector's and the position's other places, for a state moved between calls: away from
// the first ones and at another address modulo 64.
unsigned char *moved_state_vector(const further_run &run, int offset);
int *moved_state_position(const further_run &run, int offset);

// The address modulo 64, as the cases name it.
int offset_of(const void *address);

// Where a buffer of `extent` bytes goes in `pages`: flush with the start, flush with the end,
// or `offset` past a 64-byte boundary with room on both sides; `second` is the area at the far
// end, for calls made in other buffers.
unsigned char *place(const page_run &pages, long extent, int offset, bool at_start, bool at_end,
                     bool second);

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

bool same_bytes(const void *a, const void *b, long count);
long whole_blocks_extent(long length);

#endif

// SPDX-License-Identifier: MIT
// The further checks of BF_set_key: key lengths past the sections', a key buffer set again
// after a change, and keys at the edges of inaccessible pages.
#ifndef KESTREL_KEY_CHECKS_H
#define KESTREL_KEY_CHECKS_H

#include "contract/page_layout.h"
#include "contract/references.h"

// Key lengths 25 to 72 and lengths above 72, each key ending right before an inaccessible page.
void check_long_keys(further_run &run);
// One buffer set, changed in place and set again.
void check_reused_key_buffer(further_run &run);
// Keys of 1 to 72 bytes starting right after an inaccessible page and ending right before
// one, on read-only pages; more lengths past 72; a 72-byte key changed one byte at
// a time at every position, set each time at the schedule's address.
void check_key_edges(further_run &run);
// The published answer of the key of `length` bytes (1 to 72), set at the program's schedule.
bool published_key_gives(further_run &run, int length);
// Keys that share their length, their bytes in another order, or all but their middle bytes.
void check_distinct_keys(further_run &run);

#endif

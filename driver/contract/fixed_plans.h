// SPDX-License-Identifier: MIT
// The fixed plans: the cases every run makes the same, before and after the walk, on the one
// engine, with the fixed rules (the run's calls judged as one, the output's surroundings named
// before the stream state's).
#ifndef KESTREL_FIXED_PLANS_H
#define KESTREL_FIXED_PLANS_H

#include "contract/findings.h"

// The single-block functions on rows of the ECB table, the buffers watched.
void check_block_functions(further_run &run);
// Each chaining mode over every block count up past any grouping, and a few large ones.
void check_mode_sweeps(further_run &run);
// One call of each function that takes the schedule const, from a read-only page.
void check_read_only_schedule(further_run &run);
// Two or three streams in calls taken in turn.
void check_interleaved_streams(further_run &run);
// Long calls with a buffer right after an inaccessible page.
void check_long_calls_at_page_start(further_run &run);

#endif

// SPDX-License-Identifier: MIT
// The walk over the header's contract: the table of what a caller may vary and the classes of
// value each takes, and a plan that takes every class at least once and combines them by a
// generator with a fixed seed, so that every platform makes the same calls in the same order.
#ifndef KESTREL_CONTRACT_WALK_H
#define KESTREL_CONTRACT_WALK_H

#include "contract/findings.h"

enum walk_dimension {
    FUNCTION_AND_DIRECTION,
    CALL_COUNT,
    CALL_CUT,
    CBC_TAIL,
    SIZE,
    IN_PLACE,
    CONTINUATION,
    INPUT_OFFSET,
    OUTPUT_OFFSET,
    VECTOR_OFFSET,
    POSITION_OFFSET,
    PAIR_OFFSET,
    SCHEDULE_OFFSET,
    KEY_OFFSET,
    PAGE_EDGE,
    SCHEDULE_USE,
    SCHEDULE_ACCESS,
    WALK_KEY,
    KEY_BYTES,
    DATA_CONTENT,
    VECTOR_CONTENT,
    BUFFER_ORDER,
    DIMENSION_COUNT
};

struct dimension_entry {
    const char *name;
    int classes;
    // What the classes are, for the reader; the README has the same table.
    const char *values;
};

extern const dimension_entry WALK_DIMENSIONS[DIMENSION_COUNT];

// The walk's cases, then the long messages; after the fixed cases.
void run_contract_walk(further_run &run);

#endif

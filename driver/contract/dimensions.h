// SPDX-License-Identifier: MIT
// The walk's dimensions: what a caller may vary, and the classes of value each takes. The one
// table of them; the one in docs/further-checks.md is printed from it (tools/dimension_table),
// and a test keeps the two equal.
#ifndef KESTREL_DIMENSIONS_H
#define KESTREL_DIMENSIONS_H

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
    // Taken whole by plans of their own (provenance_plans.h), every class for every function
    // it applies to, after the walk; the walk draws none of them.
    SCHEDULE_PROVENANCE,
    STATE_PROVENANCE,
    DIMENSION_COUNT
};

// The dimensions the walk draws.
constexpr int DRAWN_DIMENSION_COUNT = SCHEDULE_PROVENANCE;

struct dimension_entry {
    const char *name;
    int classes;
    // What the classes are, as the table in docs/further-checks.md says it.
    const char *values;
};

extern const dimension_entry WALK_DIMENSIONS[DIMENSION_COUNT];

#endif

// SPDX-License-Identifier: MIT
// The one engine every further check of the data functions runs on. A case says what a call
// sequence varies: the function and direction, the calls and their sizes, where each buffer
// lies and which page edge it meets, how the schedule is set and used, where the stream's
// state lives, and what is read-only. A plan is a list of cases with the rules they are judged
// by; the runner lays out a case's buffers, makes its calls and judges them, reporting in the
// findings' grammar.
#ifndef KESTREL_CASE_RUNNER_H
#define KESTREL_CASE_RUNNER_H

#include "contract/findings.h"
#include "contract/page_layout.h"
#include "contract/references.h"

// Each function and direction; the order is the walk's.
enum case_mode {
    CBC_ENCRYPTING,
    CBC_DECRYPTING,
    CFB64_ENCRYPTING,
    CFB64_DECRYPTING,
    OFB64_ENCRYPTING,
    OFB64_DECRYPTING,
    ECB_ENCRYPTING,
    ECB_DECRYPTING,
    PAIR_ENCRYPTING,
    PAIR_DECRYPTING,
    MODE_COUNT
};

function_id mode_function(case_mode mode);
case_mode function_mode(function_id function, int enc);
const char *direction(case_mode mode);
bool is_stream(case_mode mode);
bool is_chaining(case_mode mode);
bool is_pair(case_mode mode);

// Where a buffer lies against the inaccessible pages around its run: away from them, starting
// right after one, ending right before one at the extent the header states, or across the
// boundary of two accessible pages (where the pages hold two).
enum page_side { AWAY_FROM_EDGES, AFTER_PAGE, BEFORE_PAGE, ACROSS_PAGES };

// Each buffer's side. In place, the one buffer takes the input's side where it has one, else
// the output's.
struct buffer_edges {
    page_side input;
    page_side output;
    page_side vector;
    page_side position;
    page_side schedule;
    page_side key;
};

// One buffer at one edge, as the walk's page-edge classes name them.
enum edge_class {
    NO_EDGE,
    INPUT_AFTER_PAGE,
    INPUT_BEFORE_PAGE,
    OUTPUT_AFTER_PAGE,
    OUTPUT_BEFORE_PAGE,
    VECTOR_AFTER_PAGE,
    VECTOR_BEFORE_PAGE,
    POSITION_AFTER_PAGE,
    POSITION_BEFORE_PAGE,
    SCHEDULE_AFTER_PAGE,
    SCHEDULE_BEFORE_PAGE,
    KEY_AFTER_PAGE,
    KEY_BEFORE_PAGE,
    VECTOR_ACROSS_PAGES,
    KEY_ACROSS_PAGES,
};
buffer_edges edges_of(edge_class edge);

// How the case's schedule comes to be: set for it, kept from the case before, given a new key
// between its calls, or two schedules taken in turn; the fixed cases' schedule is the program's
// own copy at the end of the schedule pages. A schedule a call changed is put back.
// The provenance plans add a schedule copied to its address from one set elsewhere (by
// assignment or by memcpy), and, between two runs of the same calls, another schedule copied
// over it or its storage set again with another key; each is placed as one set for the case.
enum schedule_use {
    SET_FOR_CASE,
    KEPT,
    NEW_KEY_BETWEEN_CALLS,
    TWO_IN_TURN,
    PROGRAM_COPY,
    COPIED_BY_ASSIGNMENT,
    COPIED_BY_MEMCPY,
    COPIED_OVER,
    SET_AGAIN
};

// Where the buffers go: the walk's areas, or the fixed cases' (the output one guard past the
// output pages' start, the input near the input pages' end).
enum placement_class { WALK_AREAS, FIXED_AREAS };

enum data_class { COUNTING, ZERO_BLOCKS, ALL_ONES, DRAWN };

constexpr int MAX_CALLS = 4;

struct case_key {
    int length;
    unsigned char bytes[LONG_KEY_BYTES];
};

struct check_case {
    int number;
    case_mode mode;
    int calls;
    long lengths[MAX_CALLS];
    // The first call made in the other buffers, or `calls` for none.
    int moved_from;
    bool in_place;
    int input_offset;
    int output_offset;
    int vector_offset;
    int position_offset;
    int pair_offset;
    int schedule_offset;
    int key_offset;
    buffer_edges edges;
    placement_class placement;
    schedule_use use;
    bool read_only_schedule;
    case_key key;
    case_key second_key;
    data_class data;
    int vector_class;
    bool swap_buffers;
    // The call before which the stream's state, the vector and the position, is copied to
    // another place in the state pages and goes on from there; 0 for none.
    int state_moved_from;
    // The class a plan gives the case, named in its description; null for none.
    const char *plan_class;
};

long total_length(const check_case &c);
// Byte extents: CBC reads (decrypting) or writes (encrypting) its partial last block whole.
long read_extent(const check_case &c, long length);
long write_extent(const check_case &c, long length);

struct case_layout {
    // The pages the input and the output lie in: either run's, so that the output lies above
    // the input in some cases and below it in others.
    const page_run *in_pages;
    const page_run *out_pages;
    unsigned char *in[2];
    unsigned char *out[2];
    unsigned char *vector;
    int *position;
    // Where the state goes on after it is moved.
    unsigned char *moved_vector;
    int *moved_position;
    uint32_t *pair;
    unsigned char *key;
    // The key ends right before the inaccessible page, whatever its length.
    bool key_at_end;
};

// How a plan's cases are judged. The order is the order the lines come in where a case finds
// more than one thing; a kind it leaves out is not reported.
enum case_judging {
    // After every call, the case ending at its first finding.
    EACH_CALL,
    // Once the run of calls is over, its buffers watched as one; the schedule after every call.
    WHOLE_RUN,
};
struct case_rules {
    const finding_kind *order;
    int order_count;
    case_judging judging;
    // The input's pages are read-only during the calls, so that a write to it faults.
    bool input_read_only;
};
extern const case_rules WALK_RULES;
extern const case_rules FIXED_RULES;

// What a case reads and must give; no `expected` where a result is checked by encrypting it
// back under `back`.
struct case_sides {
    const unsigned char *source;
    const unsigned char *expected;
    const BF_KEY_SCHEDULE *back;
};

// The engine's state across cases: the schedules under test, each with what it held when set,
// and the reference schedules, each set from a buffer of its own; static, as the program
// allocates nothing.
struct case_engine {
    further_run &run;
    BF_KEY_SCHEDULE *tested[2];
    BF_KEY_SCHEDULE saved[2];
    case_key tested_key;
    BF_KEY_SCHEDULE references[2];
    case_key reference_keys[2];
    bool reference_set[2];
    // The key in force at each block of the case: 0 for the first, 1 for the second.
    signed char block_key[WALK_MAX_BYTES / BLOCK_BYTES + 1];
    // A schedule a call changed, put back; a walk does not use it again.
    bool schedule_changed;
};
case_engine &engine_for(further_run &run);

// Lays out the case's buffers in the run's pages and, where the case places them, its
// schedules.
case_layout lay_out_case(case_engine &e, const check_case &c);
// Sets schedule `which` at its address from the key in the key pages, read-only for the call,
// and watches the schedule's surroundings and the key; false when something was reported.
bool set_tested_schedule(case_engine &e, int number, int which, const case_key &key, int reference,
                         const case_layout &l, const char *what);
// The reference schedules of the case's first and, where used, second key, each set from a
// buffer of its own as the 72 bytes the schedule takes; kept while the key stays the same.
void set_reference_schedules(case_engine &e, const case_key &first, const case_key &second,
                             bool second_used);
// Fills the output areas with a pattern, the input from `source` and the stream's state from
// `vector` and 0.
void fill_case_buffers(const check_case &c, const case_layout &l, const unsigned char *source,
                       const unsigned char *vector, unsigned seed);
// Whether schedule `which` holds what it held when set; a changed one is put back, so that later
// calls and cases start from a sound schedule.
bool keep_schedule(case_engine &e, int which);
// What a plan does after each call of a case but the last (once it is judged): the stream's
// state or the schedule moved elsewhere, other streams run. It may move the layout's vector and
// position and the schedule under test; false when it reported something, which ends the case.
struct case_interlude {
    bool (*act)(case_engine &e, const check_case &c, case_layout &l, int after_call, void *context);
    void *context;
};
// The case's calls on the laid-out buffers, judged by `rules`; false when something was
// reported.
bool make_case_calls(case_engine &e, const check_case &c, const case_layout &l,
                     const case_sides &sides, const case_rules &rules, const char *what,
                     const case_interlude *between = nullptr);

#endif

// SPDX-License-Identifier: MIT
// What the further checks found: one line at most per function and kind, each naming the
// first case that showed it, after the heading; and the pages and schedule the checks share.
#ifndef KESTREL_FINDINGS_H
#define KESTREL_FINDINGS_H

#include "contract/sizes.h"
#include "frame/guarded_pages.h"
#include "sections/checks.h"
#include "sections/library_calls.h"

#include <cstddef>

// Each kind's line is "<function> <problem> <case>"; docs/further-checks.md lists them.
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

// Each kind's problem, as its line says it.
extern const char *const FINDING_PROBLEMS[KIND_COUNT];

extern const char *const FURTHER_HEADING;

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

void print_heading(further_run &run);
// Sets the verdict; prints "<function> <problem> <what>" for the first case of each kind.
void report(further_run &run, function_id function, finding_kind kind, const char *problem,
            const char *what);
// The same with the kind's own problem text.
void report(further_run &run, function_id function, finding_kind kind, const char *what);
void report_schedule_overruns(further_run &run);

// Whether `function` has a finding of any kind: later checks leave it out.
bool has_finding(const further_run &run, function_id function);

#endif

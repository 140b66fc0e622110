// SPDX-License-Identifier: MIT
#include "contract/findings.h"

#include "frame/call_tracking.h"
#include "frame/output.h"
#include "frame/schedule_guard.h"

// Turns findings into output lines and a raised error flag, printing a given function and kind of
// finding once per run. Both report paths go through print_heading, so the heading comes before
// the first finding and is not repeated. The state lives in further_run: the flag, the reported
// table that has_finding reads, and the count of overruns already printed. The texts here are
// indexed by finding_kind and must stay in its order.
const char *const FINDING_PROBLEMS[KIND_COUNT] = {
    "error",
    "error",
    "left the wrong vector",
    "left the wrong position",
    "wrote outside the output",
    "wrote outside the vector",
    "wrote outside the position",
    "wrote outside the key schedule",
    "changed its input",
    "changed its key",
    "changed the key schedule",
};

const char *const FURTHER_HEADING = "testing blowfish beyond the vectors";

void print_heading(further_run &run)
{
    if (!run.heading_printed) {
        print_output("%s\n", FURTHER_HEADING);
        run.heading_printed = true;
        // Cleared once the heading is out, so that whoever reads the pointer next finds no heading
        // still to print.
        pending_heading.store(nullptr, std::memory_order_relaxed);
    }
}

void report(further_run &run, function_id function, finding_kind kind, const char *problem,
            const char *what)
{
    // Raised before the check for repeats, so a finding that prints nothing still counts as an
    // error.
    run.storage.error_flag = 1;
    // Repeats are judged by function and kind, not by wording: a second problem text under the
    // same kind is not printed.
    if (run.reported[function][kind]) {
        return;
    }
    run.reported[function][kind] = true;
    print_heading(run);
    print_output("%s %s %s\n", FUNCTION_NAMES[function], problem, what);
}

void report(further_run &run, function_id function, finding_kind kind, const char *what)
{
    report(run, function, kind, FINDING_PROBLEMS[kind], what);
}

void report_schedule_overruns(further_run &run)
{
    const schedule_overruns &overruns = noted_schedule_overruns();
    // The index is kept in the run, so a later call prints only what was noted since: with 2
    // reported and a count of 5, it prints entries 2, 3 and 4. These entries don't mark the
    // reported table, so has_finding doesn't see them.
    for (; run.overruns_reported < overruns.count; ++run.overruns_reported) {
        run.storage.error_flag = 1;
        print_heading(run);
        print_output("%s wrote past the key schedule\n",
                     overruns.operations[run.overruns_reported]);
    }
}

// True once a finding of any kind has been reported for this function, whether or not it was
// repeated.
bool has_finding(const further_run &run, function_id function)
{
    for (const bool kind : run.reported[function]) {
        if (kind) {
            return true;
        }
    }
    return false;
}

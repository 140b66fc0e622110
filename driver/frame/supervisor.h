// SPDX-License-Identifier: MIT
// The checks run in a process of their own, and the status comes from the process that started
// them, which calls no library function: a library that ends, cuts short or overrules the run
// (an _exit of its own, another runtime's exit, a thread, a handler of its own) can only make
// it fail. The checks' process sends a completion record once everything ran and was written;
// the status is 0 only when that record says 0 and the process then ended normally with 0.
// When it ended any other way without saying so itself, the starting process prints the line
// that names how, from the record of the running call they share. A library call that runs
// past CALL_BOUND_SECONDS ends the run too: "<operation> did not return within <bound> s".
#ifndef KESTREL_SUPERVISOR_H
#define KESTREL_SUPERVISOR_H

#include "frame/call_tracking.h"
#include "frame/crash_report.h"

// Starts the checks' process. In the starting process it never returns: it waits for the
// checks, prints what they could not and ends with the status. In the checks' process it
// returns, with the shared record in use. Platform-specific: supervisor_posix.cpp or
// supervisor_windows.cpp.
void start_checks_process();

// In the checks' process, after the last check and the last write: the completion record.
// Platform-specific.
void send_completion_record(int status);

// How long one library call may run, counted only while the checks' process could run it (not
// stopped, not held by a debugger): far above any real call, under valgrind and emulators too.
// Set at build time (KESTREL_CALL_BOUND_SECONDS), in an object of its own, so that the tests
// can link a program with a shorter one.
extern const unsigned long CALL_BOUND_SECONDS;

// How often the starting process looks at the record while the checks run; no look counts
// more than this much of a call's time, so a starting process that was itself stopped or kept
// from running counts a call short, never long.
constexpr unsigned long long LOOK_INTERVAL_MS = 1000;

// The call the starting process is timing.
struct call_watch {
    bool watching;
    unsigned long call;
    unsigned long long counted_ms;
};

// One look at the record, after `ran_ms` in which the checks' process could have run (zero
// when it was stopped or held by a debugger). The time counts for a call only from the first
// look that finds it running; true once it has run for `bound_ms`.
bool call_overran(call_watch &watch, const run_record &record, unsigned long long ran_ms,
                  unsigned long long bound_ms);

// How the checks' process ended, as the starting process saw it: `hung` when it ended it
// because a call overran.
enum class process_end { exited, fault, stopped, hung };
struct checks_process_end {
    process_end how;
    // The exit status, the fault's signal or exception code, or the stopping signal.
    unsigned long code;
    // Whether a completion record came, and the status it holds.
    bool completed;
    int recorded_status;
};

// What the starting process does about it.
struct run_verdict {
    int status;
    // The line to print (empty when none), after the record's heading when `heading` is set.
    char line[CRASH_LINE_BYTES];
    std::size_t length;
    bool heading;
    // A fault before the first library call is the program's own: the starting process ends
    // the way the checks' process did, with the same fault.
    bool repeat_fault;
};

// `cause` and `hexadecimal` are the platform's way of naming a fault ("signal " in decimal,
// "exception 0x" in hexadecimal).
run_verdict decide_verdict(const run_record &record, const checks_process_end &end,
                           const char *cause, bool hexadecimal);

// Prints the verdict's line, if any, on standard output.
void print_verdict(const run_record &record, const run_verdict &verdict);

#endif

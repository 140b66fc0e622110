// SPDX-License-Identifier: MIT
// The checks run in a process of their own, and the status comes from the process that started
// them, which calls no library function: a library that ends, cuts short or overrules the run
// (an _exit of its own, another runtime's exit, a thread, a handler of its own) can only make
// it fail. The checks' process sends a completion record once everything ran and was written;
// the status is 0 only when that record says 0 and the process then ended normally with 0.
// When it ended any other way without saying so itself, the starting process prints the line
// that names how, from the record of the running call they share.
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

// How the checks' process ended, as the starting process saw it.
enum class process_end { exited, fault, stopped };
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

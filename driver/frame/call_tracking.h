// SPDX-License-Identifier: MIT
// Which library call is running, and for the further checks which case made it. The checks
// call start_library_call before every cipher operation and finish_library_call once it has
// returned; the crash report, the exit detection and the process that waits for the checks
// read it to name the call a run ended in.
#ifndef KESTREL_CALL_TRACKING_H
#define KESTREL_CALL_TRACKING_H

#include "frame/run_record.h"

#include <atomic>

// Sends everything printed so far to standard output, so a crash or a hang inside the call
// loses no line, and records `operation` as the one running.
void start_library_call(const char *operation);

// The call started last has returned: what happens from here on is the program's own.
void finish_library_call();

// The case of the further checks whose calls follow, in the findings' words ("encrypting 37
// bytes ... (walk case 12, ...)"); the lines that name a running call end with it. Copied
// once, as the case starts, so that a signal handler has it ready; cut in the middle where it
// would not fit, keeping its end, which holds a walk case's number.
void set_running_case(const char *description);
// Calls from here on belong to no case: the sections and what the checks do between cases.
void clear_running_case();

// The operation last started, or null before the first; lock-free, so a signal handler may read
// it, and running_operation_returned (from the record) too.
extern std::atomic<const char *> running_operation;
bool running_operation_returned();

// A heading line (without its line end) that must come before the crash line because nothing
// has printed it yet, or null. Lines that appear only with a first finding use it.
extern std::atomic<const char *> pending_heading;

#endif

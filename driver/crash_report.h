// SPDX-License-Identifier: MIT
// Naming the library operation that was running when the process dies inside it. The sections
// call start_library_call before every cipher operation and finish_library_call once it has
// returned; the platform's file turns a crash into one more line, "<operation> crashed
// (<cause>)" or "crashed after <operation> returned (<cause>)", and exit status 1. A library
// that ends the process inside a call leaves "<operation> ended the program" and status 1.
#ifndef KESTREL_CRASH_REPORT_H
#define KESTREL_CRASH_REPORT_H

#include <atomic>
#include <cstddef>

// From here on, a crash inside a library call prints the crash line and ends the run with
// status 1. Platform-specific: crash_report_posix.cpp or crash_report_windows.cpp.
void report_library_crashes();

// The run is over and the program exits: a crash in what the library leaves to run at exit (its
// clean-up, its detach code) is still reported as one after the last call returned.
// Platform-specific, like report_library_crashes.
void report_crashes_at_exit();

// From here on, a library that ends the process inside a call (exit, with the program's
// runtime) prints the line that says so and ends the run with status 1.
void report_library_exits();

// Sends everything printed so far to standard output, so a crash or a hang inside the call
// loses no line, and records `operation` as the one running.
void start_library_call(const char *operation);

// The call started last has returned: what happens from here on is the program's own.
void finish_library_call();

// The operation last started, or null before the first, and whether it has returned;
// lock-free, so a signal handler may read them.
extern std::atomic<const char *> running_operation;
extern std::atomic<bool> running_operation_returned;

// A heading line (without its line end) that must come before the crash line because nothing
// has printed it yet, or null. Lines that appear only with a first finding use it.
extern std::atomic<const char *> pending_heading;

constexpr std::size_t CRASH_LINE_BYTES = 128;

// Writes "<operation> crashed (<cause><number>)<line_end>" into `line`, or "crashed after
// <operation> returned (...)" when `after_return` is set, and returns its length; the
// operation names are short enough that it always fits. The number is decimal, or uppercase
// hexadecimal of at least eight digits when `hexadecimal` is set. Calls no library function,
// so a signal handler may use it.
std::size_t format_crash_line(char (&line)[CRASH_LINE_BYTES], const char *operation,
                              const char *cause, unsigned long number, bool hexadecimal,
                              const char *line_end, bool after_return = false);

#endif

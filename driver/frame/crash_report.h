// SPDX-License-Identifier: MIT
// How a run that ends inside the library says so. The platform's file turns a crash into one
// more line, "<operation> crashed (<cause>)" or "crashed after <operation> returned
// (<cause>)", and exit status 1; a fault in a thread the library started is "a library thread
// crashed (<cause>)", a fatal signal another process sent "the checks were stopped by signal
// <number>". A library that ends the process inside a call leaves "<operation> ended the
// program" and status 1. A line that names a running call of a further check ends with the
// case that made it.
#ifndef KESTREL_CRASH_REPORT_H
#define KESTREL_CRASH_REPORT_H

#include "frame/call_tracking.h"

#include <cstddef>

// From here on, a crash inside a library call prints the crash line and ends the run with
// status 1. Unblocks the signals it reports, whatever the program inherited. Platform-specific:
// crash_report_posix.cpp or crash_report_windows.cpp.
void report_library_crashes();

// The run is over and the program exits: a crash in what the library leaves to run at exit (its
// clean-up, its detach code) is still reported as one after the last call returned.
// Platform-specific, like report_library_crashes.
void report_crashes_at_exit();

// From here on, a library that ends the process inside a call (exit, with the program's
// runtime) prints the line that says so and ends the run with status 1.
void report_library_exits();

// A report line's characters, its line end not counted, and room for that end.
constexpr std::size_t LONGEST_REPORT_LINE = 200;
constexpr std::size_t CRASH_LINE_BYTES = LONGEST_REPORT_LINE + 8;

// Writes `lead`, `operation`, `middle`, then (unless `cause` is null) the cause and the
// number, then `closing`, then (unless `running_case` is null or empty) a space and the case,
// shortened to keep the line within LONGEST_REPORT_LINE, and `line_end` into `line`, and
// returns its length. The number is decimal, or uppercase hexadecimal of at least eight digits
// when `hexadecimal` is set. Calls no library function, so a signal handler may use it.
std::size_t format_report_line(char (&line)[CRASH_LINE_BYTES], const char *lead,
                               const char *operation, const char *middle, const char *cause,
                               unsigned long number, bool hexadecimal, const char *closing,
                               const char *running_case, const char *line_end);

// "<operation> crashed (<cause><number>) <running case><line_end>", or "crashed after
// <operation> returned (...)" when `after_return` is set, which names no case.
std::size_t format_crash_line(char (&line)[CRASH_LINE_BYTES], const char *operation,
                              const char *cause, unsigned long number, bool hexadecimal,
                              const char *line_end, bool after_return = false,
                              const char *running_case = nullptr);

// Writes all of `bytes` to standard output, as far as it takes them, without the held output;
// async-signal-safe.
void write_report(const char *bytes, std::size_t count);

// The pending heading, if any, then `line`, straight to standard output.
void write_report_line(const char *line, std::size_t length, const char *line_end);

#endif

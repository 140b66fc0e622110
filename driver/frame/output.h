// SPDX-License-Identifier: MIT
// The program's one way to standard output: every line of both modes goes through here, and
// every write is checked. A write that fails ends the run with one line on standard error,
// "blowfish-selftest: cannot write the output: <reason>", and exit status 1, so a log that lost
// lines never ends in a pass.
#ifndef KESTREL_OUTPUT_H
#define KESTREL_OUTPUT_H

#include <cstddef>

// Ends the run as a failed write if standard output is not open for writing. Called first of
// all, before anything else can be opened as descriptor 1 and receive the output.
void check_output_open();

// printf's formats and arguments. The text is held until flush_output or until the buffer
// fills; one call's text is at most a line of the listing.
void print_output(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Writes everything printed so far, waiting while the output cannot take more.
void flush_output();

// Platform-specific: output_posix.cpp or output_windows.cpp.
// 0 when standard output is open for writing, else the errno value that says why not.
int output_open_error();
// Writes part or all of `bytes` to standard output, waiting while it is full; returns how many
// of them went out (at least one), or -1 with errno set.
long write_output_part(const char *bytes, std::size_t count);

#endif

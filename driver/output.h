// SPDX-License-Identifier: MIT
// The program's one way to standard output: every line of both modes goes through here.
#ifndef KESTREL_OUTPUT_H
#define KESTREL_OUTPUT_H

// printf's formats and arguments.
void print_output(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif

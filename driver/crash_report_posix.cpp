// SPDX-License-Identifier: MIT
// Crash reports on POSIX: a handler for the fatal signals, on a stack of its own so that it also
// runs when the library has overflowed the thread's stack. It makes only async-signal-safe calls.
#include "crash_report.h"
#include "output.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Static, as nothing in the program allocates; far more than the handler needs on any target.
alignas(16) unsigned char handler_stack[64 * 1024];

// write_output_part and strlen make only async-signal-safe calls; a full non-blocking output
// is waited on, as for every other line.
void write_all(const char *bytes, std::size_t count)
{
    while (count > 0) {
        const long written = write_output_part(bytes, count);
        if (written <= 0) {
            return;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

// Everything printed before the call is already out, so the line follows it directly. The
// handler was reset to the default on entry: a fault before the first library call is the
// program's own, and raising it again ends the process as it would have without the handler.
void report_crash(int signal_number)
{
    const char *operation = running_operation.load(std::memory_order_relaxed);
    if (operation == nullptr) {
        static_cast<void>(raise(signal_number));
        return;
    }
    char line[CRASH_LINE_BYTES];
    const std::size_t length = format_crash_line(
        line, operation, "signal ", static_cast<unsigned long>(signal_number), false, "\n",
        running_operation_returned.load(std::memory_order_relaxed));
    const char *heading = pending_heading.load(std::memory_order_relaxed);
    if (heading != nullptr) {
        write_all(heading, std::strlen(heading));
        write_all("\n", 1);
    }
    write_all(line, length);
    _exit(1);
}

} // namespace

void report_library_crashes()
{
    stack_t stack{};
    stack.ss_sp = handler_stack;
    stack.ss_size = sizeof handler_stack;
    static_cast<void>(sigaltstack(&stack, nullptr));

    struct sigaction action{};
    action.sa_handler = report_crash;
    // glibc spells SA_RESETHAND as an unsigned constant with the sign bit set.
    action.sa_flags = static_cast<int>(SA_ONSTACK | SA_RESETHAND);
    static_cast<void>(sigfillset(&action.sa_mask));
    for (const int signal_number : FATAL_SIGNALS) {
        static_cast<void>(sigaction(signal_number, &action, nullptr));
    }
}

// The signal handler stays in place through exit.
void report_crashes_at_exit()
{
}

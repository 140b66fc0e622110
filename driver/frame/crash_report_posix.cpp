// SPDX-License-Identifier: MIT
// Crash reports on POSIX: a handler for the fatal signals, on a stack of its own so that it also
// runs when the library has overflowed the thread's stack. It makes only async-signal-safe calls.
#include "frame/crash_report.h"

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Static, as nothing in the program allocates; far more than the handler needs on any target.
alignas(16) unsigned char handler_stack[64 * 1024];

// The thread that runs the checks and makes every library call.
long checks_thread = 0;

long current_thread()
{
    return syscall(SYS_gettid);
}

// A signal the kernel raised for a fault carries a positive code; one sent by kill, sigqueue or
// tgkill a code of zero or less and its sender. abort() and raise() send to their own process.
bool sent_by_another_process(const siginfo_t *info)
{
    return info != nullptr && info->si_code <= 0 && info->si_pid != getpid();
}

void end_run(const char *line, std::size_t length)
{
    mark_run_reported();
    write_report_line(line, length, "\n");
    _exit(1);
}

// Everything printed before the call is already out, so the line follows it directly. The
// handler was reset to the default on entry: a fault before the first library call is the
// program's own, and raising it again ends the process as it would have without the handler.
void report_crash(int signal_number, siginfo_t *info, void *)
{
    const auto number = static_cast<unsigned long>(signal_number);
    char line[CRASH_LINE_BYTES];
    if (sent_by_another_process(info)) {
        end_run(line, format_report_line(line, "the checks were stopped by ", "", "", "signal ",
                                         number, false, "", nullptr, "\n"));
    }
    const char *operation = running_operation.load(std::memory_order_relaxed);
    if (operation == nullptr) {
        static_cast<void>(raise(signal_number));
        return;
    }
    if (current_thread() != checks_thread) {
        end_run(line, format_report_line(line, "a library thread crashed (", "", "", "signal ",
                                         number, false, ")", nullptr, "\n"));
    }
    end_run(line,
            format_crash_line(line, operation, "signal ", number, false, "\n",
                              running_operation_returned(), current_run_record().running_case));
}

} // namespace

void report_library_crashes()
{
    checks_thread = current_thread();
    stack_t stack{};
    stack.ss_sp = handler_stack;
    stack.ss_size = sizeof handler_stack;
    static_cast<void>(sigaltstack(&stack, nullptr));

    struct sigaction action {};
    action.sa_sigaction = report_crash;
    // glibc spells SA_RESETHAND as an unsigned constant with the sign bit set.
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND);
    static_cast<void>(sigfillset(&action.sa_mask));
    sigset_t reported{};
    static_cast<void>(sigemptyset(&reported));
    for (const int signal_number : FATAL_SIGNALS) {
        static_cast<void>(sigaction(signal_number, &action, nullptr));
        static_cast<void>(sigaddset(&reported, signal_number));
    }
    // A mask inherited from whoever started the program would leave a fault unreported.
    static_cast<void>(sigprocmask(SIG_UNBLOCK, &reported, nullptr));
}

// The signal handler stays in place through exit.
void report_crashes_at_exit() {}

// SPDX-License-Identifier: MIT
// The checks' process on POSIX: a fork before the first library call, which dies with the
// process that started it, and a pipe for the completion record.
#include "frame/supervisor.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

// No padding: every byte sent is a byte set. The sender is the checks' process itself: a
// process the library forked inherits the pipe, and its record would not be that run's.
struct completion_record {
    unsigned long long marker;
    long long sender;
    long long status;
};

int completion_descriptor = -1;

[[noreturn]] void fail_start(const char *what)
{
    static_cast<void>(std::fprintf(stderr, "blowfish-selftest: cannot start the checks: %s: %s\n",
                                   what, std::strerror(errno)));
    _exit(1);
}

// The record may never come, and a process the library started may hold the pipe open: the
// record is read only once the checks' process has ended, without waiting for more.
bool read_completion(int descriptor, const run_record &record, pid_t checks, int &status)
{
    static_cast<void>(fcntl(descriptor, F_SETFL, O_NONBLOCK));
    completion_record completion{};
    ssize_t got = 0;
    do {
        got = read(descriptor, &completion, sizeof completion);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof completion) || completion.marker != record.marker ||
        completion.sender != checks) {
        return false;
    }
    status = static_cast<int>(completion.status);
    return true;
}

bool is_fault(int signal_number)
{
    return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGILL ||
           signal_number == SIGFPE || signal_number == SIGABRT;
}

[[noreturn]] void end_with(const run_record &record, const checks_process_end &end)
{
    const run_verdict verdict = decide_verdict(record, end, "signal ", false);
    print_verdict(record, verdict);
    if (verdict.repeat_fault) {
        const int signal_number = static_cast<int>(end.code);
        static_cast<void>(signal(signal_number, SIG_DFL));
        sigset_t only{};
        static_cast<void>(sigemptyset(&only));
        static_cast<void>(sigaddset(&only, signal_number));
        static_cast<void>(sigprocmask(SIG_UNBLOCK, &only, nullptr));
        static_cast<void>(raise(signal_number));
    }
    // No exit hooks: the library is loaded here too, and none of its code may run.
    _exit(verdict.status);
}

} // namespace

void start_checks_process()
{
    void *shared = mmap(nullptr, sizeof(run_record), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        fail_start("mmap");
    }
    // cppcheck 2.10 takes a placement new for a read of the variable it initialises.
    // cppcheck-suppress [legacyUninitvar, unreadVariable]
    run_record *const record = ::new (shared) run_record();
    // Only tells this run's record from bytes that happen to be in the pipe.
    record->marker = static_cast<unsigned long long>(getpid()) * 0x9E3779B97F4A7C15ULL ^
                     reinterpret_cast<unsigned long long>(record);
    int descriptors[2];
    if (pipe(descriptors) != 0) {
        fail_start("pipe");
    }
    const pid_t starter = getpid();
    const pid_t checks = fork();
    if (checks < 0) {
        fail_start("fork");
    }
    if (checks == 0) {
        close(descriptors[0]);
#ifdef __linux__
        // Killing the program ends the checks too; a starter already gone is not waited for.
        static_cast<void>(prctl(PR_SET_PDEATHSIG, SIGKILL));
#endif
        if (getppid() != starter) {
            _exit(1);
        }
        completion_descriptor = descriptors[1];
        share_run_record(record);
        return;
    }
    close(descriptors[1]);

    int wait_status = 0;
    while (waitpid(checks, &wait_status, 0) < 0) {
        if (errno != EINTR) {
            fail_start("waitpid");
        }
    }
    checks_process_end end{};
    end.completed = read_completion(descriptors[0], *record, checks, end.recorded_status);
    if (WIFEXITED(wait_status)) {
        end.how = process_end::exited;
        end.code = static_cast<unsigned long>(WEXITSTATUS(wait_status));
    } else {
        const int signal_number = WTERMSIG(wait_status);
        end.how = is_fault(signal_number) ? process_end::fault : process_end::stopped;
        end.code = static_cast<unsigned long>(signal_number);
    }
    end_with(*record, end);
}

void send_completion_record(int status)
{
    if (completion_descriptor < 0) {
        return;
    }
    const completion_record completion{current_run_record().marker, getpid(), status};
    ssize_t written = 0;
    do {
        written = write(completion_descriptor, &completion, sizeof completion);
    } while (written < 0 && errno == EINTR);
    close(completion_descriptor);
    completion_descriptor = -1;
}

// SPDX-License-Identifier: MIT
// The checks' process on POSIX: a fork before the first library call, which dies with the
// process that started it, and a pipe for the completion record. The starting process waits
// for SIGCHLD, which also tells it when the checks' process is stopped or continued, and looks
// at the record in between.
#include "frame/supervisor.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

unsigned long long now_ms()
{
    timespec now{};
    static_cast<void>(clock_gettime(CLOCK_MONOTONIC, &now));
    return static_cast<unsigned long long>(now.tv_sec) * 1000 +
           static_cast<unsigned long long>(now.tv_nsec) / 1000000;
}

#ifdef __linux__
// Reads the file into `text`, at most its size less one, terminated; false when it cannot.
bool read_text(const char *path, char *text, std::size_t size)
{
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return false;
    }
    ssize_t got = 0;
    do {
        got = read(descriptor, text, size - 1);
    } while (got < 0 && errno == EINTR);
    close(descriptor);
    text[got > 0 ? got : 0] = '\0';
    return got > 0;
}

// The number after `field` in `text`, or 0.
unsigned long long number_after(const char *text, const char *field)
{
    const char *at = std::strstr(text, field);
    return at == nullptr ? 0 : std::strtoull(at + std::strlen(field), nullptr, 10);
}

// A stop the kernel reports to no one but a tracer (T or t in the status), or a debugger
// attached at all, holds the count.
bool held_by_stop_or_debugger(pid_t checks)
{
    char path[64];
    static_cast<void>(
        std::snprintf(path, sizeof path, "/proc/%ld/status", static_cast<long>(checks)));
    char status[4096];
    if (!read_text(path, status, sizeof status)) {
        return false;
    }
    const char *state = std::strstr(status, "\nState:");
    if (state != nullptr) {
        state += std::strlen("\nState:");
        while (*state == ' ' || *state == '\t') {
            ++state;
        }
        if (*state == 'T' || *state == 't') {
            return true;
        }
    }
    return number_after(status, "\nTracerPid:") != 0;
}

// Nanoseconds the checks' thread has waited for a processor so far (its second scheduler
// figure), or 0 where the kernel keeps none: waiting on a busy machine is not the call's time.
unsigned long long waited_for_processor_ns(pid_t checks)
{
    char path[64];
    static_cast<void>(
        std::snprintf(path, sizeof path, "/proc/%ld/schedstat", static_cast<long>(checks)));
    char figures[128];
    if (!read_text(path, figures, sizeof figures)) {
        return 0;
    }
    char *rest = nullptr;
    static_cast<void>(std::strtoull(figures, &rest, 10));
    return std::strtoull(rest, nullptr, 10);
}
#else
bool held_by_stop_or_debugger(pid_t)
{
    return false;
}

unsigned long long waited_for_processor_ns(pid_t)
{
    return 0;
}
#endif

// What the starting process knows of the checks' process between its looks.
struct checks_watch {
    pid_t checks;
    call_watch call;
    unsigned long long last_look_ms;
    unsigned long long waited_ns;
    // Stopped as waitpid last said, and whether it was stopped at all since the last look.
    bool stopped;
    bool stopped_since_look;
};

// Waits for the checks' process to end, for at most one look interval, and takes in every stop
// and continuation meanwhile; true once it has ended, with its status.
bool wait_for_end(checks_watch &w, const sigset_t &child, int &wait_status)
{
    const timespec interval{static_cast<time_t>(LOOK_INTERVAL_MS / 1000),
                            static_cast<long>(LOOK_INTERVAL_MS % 1000) * 1000000};
    static_cast<void>(sigtimedwait(&child, nullptr, &interval));
    for (;;) {
        const pid_t got = waitpid(w.checks, &wait_status, WNOHANG | WUNTRACED | WCONTINUED);
        if (got == 0) {
            return false;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail_start("waitpid");
        }
        if (WIFSTOPPED(wait_status)) {
            w.stopped = true;
            w.stopped_since_look = true;
        } else if (WIFCONTINUED(wait_status)) {
            w.stopped = false;
        } else {
            return true;
        }
    }
}

// The time since the last look that the checks' process could have spent in its call.
unsigned long long time_to_count(checks_watch &w)
{
    const unsigned long long now = now_ms();
    unsigned long long ran = now - w.last_look_ms;
    w.last_look_ms = now;
    const unsigned long long waited = waited_for_processor_ns(w.checks);
    const unsigned long long waited_ms =
        waited > w.waited_ns ? (waited - w.waited_ns) / 1000000 : 0;
    w.waited_ns = waited;
    ran = ran > waited_ms ? ran - waited_ms : 0;
    const bool held = w.stopped || w.stopped_since_look;
    w.stopped_since_look = false;
    if (held || held_by_stop_or_debugger(w.checks)) {
        return 0;
    }
    return ran;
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
    // An ignored SIGCHLD, which survives exec, would have the system reap the checks' process
    // unseen. Blocked, it waits for the starting process to take it.
    static_cast<void>(signal(SIGCHLD, SIG_DFL));
    sigset_t child{};
    static_cast<void>(sigemptyset(&child));
    static_cast<void>(sigaddset(&child, SIGCHLD));
    sigset_t inherited{};
    static_cast<void>(sigprocmask(SIG_BLOCK, &child, &inherited));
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
        static_cast<void>(sigprocmask(SIG_SETMASK, &inherited, nullptr));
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
    checks_watch watch{checks, {}, now_ms(), waited_for_processor_ns(checks), false, false};
    const unsigned long long bound_ms = 1000ULL * CALL_BOUND_SECONDS;
    bool hung = false;
    while (!wait_for_end(watch, child, wait_status)) {
        if (call_overran(watch.call, *record, time_to_count(watch), bound_ms)) {
            static_cast<void>(kill(checks, SIGKILL));
            while (waitpid(checks, &wait_status, 0) < 0 && errno == EINTR) {
            }
            hung = true;
            break;
        }
    }
    checks_process_end end{};
    end.completed = read_completion(descriptors[0], *record, checks, end.recorded_status);
    if (hung) {
        end.how = process_end::hung;
        end.code = CALL_BOUND_SECONDS;
    } else if (WIFEXITED(wait_status)) {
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

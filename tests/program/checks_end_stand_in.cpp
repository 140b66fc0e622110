// SPDX-License-Identifier: MIT
// The self-test's frame with stand-in checks that end the way a library might make them end
// where no library can do it at a fixed point: checks_end_test.sh runs each case and reads
// the verdict of the process that started them.
#include "frame/call_tracking.h"
#include "frame/crash_report.h"
#include "frame/output.h"
#include "frame/supervisor.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Sets the begin and finish marks with nothing between them, so to the frame this is a call that
// returned. Cases that must end inside a call use start_library_call alone.
void call(const char *operation)
{
    start_library_call(operation);
    finish_library_call();
}

// The text is flushed before the completion record goes out, and the record carries the same
// status that std::exit then returns. The cases that leave through _exit skip the exit handlers
// that std::exit runs.
[[noreturn]] void finish(int status)
{
    print_output("stand-in checks\n");
    flush_output();
    send_completion_record(status);
    std::exit(status);
}

// Ends the process with `signal_number` whatever its handler.
[[noreturn]] void die_of(int signal_number)
{
    // SIGKILL's action cannot be changed, so this fails for it; the result is dropped because
    // raise ends the process all the same.
    static_cast<void>(std::signal(signal_number, SIG_DFL));
    static_cast<void>(raise(signal_number));
    _exit(99);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        return 2;
    }
    check_output_open();
    start_checks_process();
    report_library_crashes();
    report_library_exits();
    const char *const name = argv[1];
    const auto is = [name](const char *candidate) {
        return std::strcmp(name, candidate) == 0;
    };
    if (is("finish-0")) {
        call("BF_set_key");
        finish(0);
    }
    if (is("finish-1")) {
        finish(1);
    }
    // The record says 0 but the process ends with 3, so the two accounts of the run disagree.
    if (is("exit-after-record")) {
        print_output("stand-in checks\n");
        flush_output();
        send_completion_record(0);
        _exit(3);
    }
    if (is("record-from-a-forked-copy")) {
        call("BF_set_key");
        // The copy sends the record and the original never does. Waiting for the copy puts its
        // record before the original's exit.
        const pid_t copy = fork();
        if (copy == 0) {
            finish(0);
        }
        static_cast<void>(waitpid(copy, nullptr, 0));
        _exit(0);
    }
    if (is("exit-before-any-call")) {
        _exit(0);
    }
    if (is("exit-between-calls")) {
        call("BF_set_key");
        _exit(0);
    }
    if (is("exit-in-call-under-heading")) {
        pending_heading.store("testing blowfish beyond the vectors");
        start_library_call("BF_cbc_encrypt");
        _exit(0);
    }
    if (is("exit-in-call-of-a-case")) {
        pending_heading.store("testing blowfish beyond the vectors");
        set_running_case("encrypting 69 bytes in place at offset 2");
        start_library_call("BF_cbc_encrypt");
        _exit(0);
    }
    if (is("fault-in-call-of-a-case")) {
        set_running_case("decrypting 37 bytes in calls of 5 and 32 bytes (walk case 12, a key "
                         "of 9 bytes)");
        start_library_call("BF_ofb64_encrypt");
        // Unlike die_of, this leaves the installed handler in place, so the fault arrives while
        // both the call and the case are still marked as running.
        static_cast<void>(raise(SIGSEGV));
        _exit(99);
    }
    if (is("no-return-in-call-of-a-case")) {
        pending_heading.store("testing blowfish beyond the vectors");
        set_running_case("encrypting 8 bytes (walk case 3)");
        start_library_call("BF_cbc_encrypt");
        // pause returns once a signal handler has run, so the loop is what keeps the call from
        // ever ending.
        for (;;) {
            pause();
        }
    }
    // The case is cleared before the second call starts, so the call that hangs belongs to no
    // case.
    if (is("no-return-after-a-case")) {
        set_running_case("encrypting 8 bytes (walk case 3)");
        call("BF_cbc_encrypt");
        clear_running_case();
        start_library_call("BF_set_key");
        for (;;) {
            pause();
        }
    }
    if (is("killed")) {
        start_library_call("BF_cfb64_encrypt");
        die_of(SIGKILL);
    }
    if (is("terminated")) {
        start_library_call("BF_cfb64_encrypt");
        die_of(SIGTERM);
    }
    // The call has already finished, and restoring the default action first keeps an installed
    // handler from running.
    if (is("fault-after-return-unreported")) {
        call("BF_ofb64_encrypt");
        die_of(SIGSEGV);
    }
    if (is("fault-before-any-call")) {
        die_of(SIGSEGV);
    }
    if (is("fault-sent-by-another-process")) {
        start_library_call("BF_ecb_encrypt");
        // Taken before the fork: in the child, getpid would name the child itself.
        const pid_t checks = getpid();
        const pid_t sender = fork();
        if (sender == 0) {
            static_cast<void>(kill(checks, SIGSEGV));
            _exit(0);
        }
        static_cast<void>(waitpid(sender, nullptr, 0));
        for (;;) {
            pause();
        }
    }
    return 2;
}

// SPDX-License-Identifier: MIT
// Which library call is running. The checks call start_library_call before every cipher
// operation and finish_library_call once it has returned; the crash report, the exit detection
// and the process that waits for the checks read it to name the call a run ended in.
#ifndef KESTREL_CALL_TRACKING_H
#define KESTREL_CALL_TRACKING_H

#include <atomic>
#include <cstddef>

// Sends everything printed so far to standard output, so a crash or a hang inside the call
// loses no line, and records `operation` as the one running.
void start_library_call(const char *operation);

// The call started last has returned: what happens from here on is the program's own.
void finish_library_call();

// The operation last started, or null before the first; lock-free, so a signal handler may read
// it, and running_operation_returned (from the record) too.
extern std::atomic<const char *> running_operation;
bool running_operation_returned();

// A heading line (without its line end) that must come before the crash line because nothing
// has printed it yet, or null. Lines that appear only with a first finding use it.
extern std::atomic<const char *> pending_heading;

// What the process running the checks leaves for the one that waits for it, in memory both
// share: enough to say how the run ended when the checks could not say it themselves. Names are
// copied, as the two processes need not map the program at one address. Plain bytes and
// lock-free atomics only, written from signal handlers too.
constexpr std::size_t RECORDED_NAME_BYTES = 64;
enum class call_state : int { none_yet, running, returned };
struct run_record {
    // Set by the waiting process; on Windows the process it starts proves its role with it.
    unsigned long long marker;
    std::atomic<call_state> state;
    // The program itself has printed how the run ended (a crash line, a failed write, a
    // library's exit): the waiting process adds nothing.
    std::atomic<bool> reported;
    std::atomic<bool> heading_pending;
    char operation[RECORDED_NAME_BYTES];
    char heading[RECORDED_NAME_BYTES];
};

// The record the calls are noted in: the shared one once share_run_record has been called,
// else one of this process's own.
run_record &current_run_record();
void share_run_record(run_record *shared);

// Every way the program itself ends the run calls this first.
void mark_run_reported();

#endif

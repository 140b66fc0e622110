// SPDX-License-Identifier: MIT
// The record of the running call that the process running the checks shares with the one that
// waits for it, below everything else of the run frame: the output marks in it that it ended
// the run, the call tracking fills it, the crash report and the waiting process read it.
#ifndef KESTREL_RUN_RECORD_H
#define KESTREL_RUN_RECORD_H

#include <atomic>
#include <cstddef>

// What the process running the checks leaves for the one that waits for it, in memory both
// share: enough to say how the run ended when the checks could not say it themselves. Names are
// copied, as the two processes need not map the program at one address. Plain bytes and
// lock-free atomics only, written from signal handlers too. Each name has room for a case's
// description, as a line that names it holds at most 200 characters.
constexpr std::size_t RECORDED_NAME_BYTES = 200;
enum class call_state : int { none_yet, running, returned };
struct run_record {
    // Set by the waiting process; on Windows the process it starts proves its role with it.
    unsigned long long marker;
    std::atomic<call_state> state;
    // The program itself has printed how the run ended (a crash line, a failed write, a
    // library's exit): the waiting process adds nothing.
    std::atomic<bool> reported;
    std::atomic<bool> heading_pending;
    // Counts the calls started, so that the waiting process tells a call that goes on from
    // the next one.
    std::atomic<unsigned long> calls;
    char operation[RECORDED_NAME_BYTES];
    char heading[RECORDED_NAME_BYTES];
    // The running case's description, empty outside the cases.
    char running_case[RECORDED_NAME_BYTES];
};

// The record the calls are noted in: the shared one once share_run_record has been called,
// else one of this process's own.
run_record &current_run_record();
void share_run_record(run_record *shared);

// Every way the program itself ends the run calls this first.
void mark_run_reported();

// Writes `text` into `to`, at most `room` characters and a terminating zero, and returns how
// many characters it wrote. A longer text loses its middle: its start, "...", and its last
// parenthesis, or of that at least the part up to its first comma, closed. Calls no library
// function, so a signal handler may use it.
std::size_t shorten_case(char *to, std::size_t room, const char *text);

#endif

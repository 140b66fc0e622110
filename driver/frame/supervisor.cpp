// SPDX-License-Identifier: MIT
// The starting process's decision, the same on every platform.
#include "frame/supervisor.h"

#include "frame/output.h"

bool call_overran(call_watch &watch, const run_record &record, unsigned long long ran_ms,
                  unsigned long long bound_ms)
{
    const unsigned long call = record.calls.load();
    // Time between calls counts for none of them, and the next running look starts again from
    // zero.
    if (record.state.load() != call_state::running) {
        watch.watching = false;
        return false;
    }
    // Two looks can both find a running call yet not the same one. The call number tells them
    // apart, and this look's time is dropped because part of it may belong to the earlier call.
    if (!watch.watching || watch.call != call) {
        watch = call_watch{true, call, 0};
        return false;
    }
    // With a bound of 3000 ms, one look after 5000 ms adds only 1000, so at least three counted
    // looks must follow the first.
    watch.counted_ms += ran_ms < LOOK_INTERVAL_MS ? ran_ms : LOOK_INTERVAL_MS;
    return watch.counted_ms >= bound_ms;
}

run_verdict decide_verdict(const run_record &record, const checks_process_end &end,
                           const char *cause, bool hexadecimal)
{
    run_verdict verdict{};
    // Record and exit code must agree: a recorded 0 followed by exit code 3 gives status 1 and
    // goes on to the report below, while a recorded 1 with exit code 1 gives status 1 without a
    // line.
    const bool ended_as_recorded = end.how == process_end::exited && end.completed &&
                                   end.code == static_cast<unsigned long>(end.recorded_status);
    verdict.status = ended_as_recorded && end.recorded_status == 0 ? 0 : 1;
    if (ended_as_recorded || record.reported.load()) {
        return verdict;
    }
    // Once the checks are done, nothing is pending.
    verdict.heading = record.heading_pending.load() && !end.completed;
    const call_state state = record.state.load();
    const char *operation = record.operation;
    char(&line)[CRASH_LINE_BYTES] = verdict.line;
    switch (end.how) {
    case process_end::hung:
        verdict.length = format_report_line(line, "", operation, " did not return within ", "",
                                            end.code, false, " s", record.running_case, "\n");
        break;
    case process_end::stopped:
        verdict.length = format_report_line(line, "the checks were stopped by ", "", "", "signal ",
                                            end.code, false, "", nullptr, "\n");
        break;
    case process_end::fault:
        // No operation can be named yet, so the length stays zero and the caller raises the fault
        // again or ends with its code.
        if (state == call_state::none_yet) {
            verdict.repeat_fault = true;
            verdict.heading = false;
        } else {
            // A fault after a call has returned still names the recorded operation; the state
            // comparison tells the formatter which case it is.
            verdict.length = format_crash_line(line, operation, cause, end.code, hexadecimal, "\n",
                                               state == call_state::returned, record.running_case);
        }
        break;
    case process_end::exited:
        if (state == call_state::running) {
            verdict.length = format_report_line(line, "", operation, " ended the program", nullptr,
                                                0, false, "", record.running_case, "\n");
        } else {
            // Also reached when a completion record came but the exit code differs from it.
            verdict.length =
                format_report_line(line, "the library ended the program outside its calls", "", "",
                                   nullptr, 0, false, "", nullptr, "\n");
        }
        break;
    }
    return verdict;
}

void print_verdict(const run_record &record, const run_verdict &verdict)
{
    if (verdict.length == 0) {
        return;
    }
    if (verdict.heading) {
        print_output("%s\n", record.heading);
    }
    print_output("%.*s", static_cast<int>(verdict.length), verdict.line);
    // The caller ends the process without exit hooks, so output still buffered would be lost.
    flush_output();
}

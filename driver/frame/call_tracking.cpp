// SPDX-License-Identifier: MIT
#include "frame/call_tracking.h"

#include "frame/output.h"
#include "frame/schedule_guard.h"

// Keeps the current run record in step with the library calls. A start flushes output, copies the
// names, counts the call and then marks it running; a finish marks it returned before the schedule
// guard is checked. The names are copied into the record's own arrays, and a repeated name is not
// copied again.
static_assert(std::atomic<const char *>::is_always_lock_free);

std::atomic<const char *> running_operation{nullptr};
std::atomic<const char *> pending_heading{nullptr};

namespace {

// What the record's names were last copied from: most calls repeat the call before.
const char *recorded_operation = nullptr;
const char *recorded_heading = nullptr;

void copy_name(char (&to)[RECORDED_NAME_BYTES], const char *from)
{
    std::size_t i = 0;
    // Stops one byte early for the terminator, so a longer name is cut to RECORDED_NAME_BYTES - 1
    // characters.
    for (; from[i] != '\0' && i + 1 < RECORDED_NAME_BYTES; ++i) {
        to[i] = from[i];
    }
    to[i] = '\0';
}

// The record the names were copied into: another one starts afresh.
const run_record *names_copied_to = nullptr;

} // namespace

void set_running_case(const char *description)
{
    static_cast<void>(
        shorten_case(current_run_record().running_case, RECORDED_NAME_BYTES - 1, description));
}

void clear_running_case()
{
    current_run_record().running_case[0] = '\0';
}

bool running_operation_returned()
{
    return current_run_record().state.load(std::memory_order_relaxed) == call_state::returned;
}

void start_library_call(const char *operation)
{
    flush_output();
    running_operation.store(operation, std::memory_order_relaxed);
    run_record *const record = &current_run_record();
    if (record != names_copied_to) {
        recorded_operation = nullptr;
        recorded_heading = nullptr;
        names_copied_to = record;
    }

    const char *heading = pending_heading.load(std::memory_order_relaxed);
    if (heading != nullptr && heading != recorded_heading) {
        copy_name(record->heading, heading);
        recorded_heading = heading;
    }
    // The old heading's text stays in the record; this flag alone says whether one is pending.
    record->heading_pending.store(heading != nullptr, std::memory_order_relaxed);
    // Compares addresses, not text: new words in the same buffer would not be copied.
    if (operation != recorded_operation) {
        copy_name(record->operation, operation);
        recorded_operation = operation;
    }
    record->calls.store(record->calls.load(std::memory_order_relaxed) + 1,
                        std::memory_order_relaxed);
    // Stored last, with the default ordering, so the writes above cannot move after it.
    record->state.store(call_state::running);
}

void finish_library_call()
{
    current_run_record().state.store(call_state::returned);
    check_schedule_guard(running_operation.load(std::memory_order_relaxed));
}

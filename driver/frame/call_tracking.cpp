// SPDX-License-Identifier: MIT
#include "frame/call_tracking.h"

#include "frame/output.h"
#include "frame/schedule_guard.h"

#include <cstring>

static_assert(std::atomic<const char *>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<call_state>::is_always_lock_free);

std::atomic<const char *> running_operation{nullptr};
std::atomic<const char *> pending_heading{nullptr};

namespace {

run_record own_record{};
run_record *record = &own_record;
// What the record's names were last copied from: most calls repeat the call before.
const char *recorded_operation = nullptr;
const char *recorded_heading = nullptr;

void copy_name(char (&to)[RECORDED_NAME_BYTES], const char *from)
{
    std::size_t i = 0;
    for (; from[i] != '\0' && i + 1 < RECORDED_NAME_BYTES; ++i) {
        to[i] = from[i];
    }
    to[i] = '\0';
}

} // namespace

bool running_operation_returned()
{
    return record->state.load(std::memory_order_relaxed) == call_state::returned;
}

run_record &current_run_record()
{
    return *record;
}

void share_run_record(run_record *shared)
{
    record = shared;
    recorded_operation = nullptr;
    recorded_heading = nullptr;
}

void mark_run_reported()
{
    record->reported.store(true);
}

void start_library_call(const char *operation)
{
    flush_output();
    running_operation.store(operation, std::memory_order_relaxed);

    const char *heading = pending_heading.load(std::memory_order_relaxed);
    if (heading != nullptr && heading != recorded_heading) {
        copy_name(record->heading, heading);
        recorded_heading = heading;
    }
    record->heading_pending.store(heading != nullptr, std::memory_order_relaxed);
    if (operation != recorded_operation) {
        copy_name(record->operation, operation);
        recorded_operation = operation;
    }
    record->state.store(call_state::running);
}

void finish_library_call()
{
    record->state.store(call_state::returned);
    check_schedule_guard(running_operation.load(std::memory_order_relaxed));
}

// SPDX-License-Identifier: MIT
#include "frame/schedule_guard.h"

#include <cstring>

namespace {

// Null until watch_schedule_guards has run; until then check_schedule_guard returns at once.
unsigned char *watched_before = nullptr;
unsigned char *watched_after = nullptr;
unsigned char pattern[SCHEDULE_GUARD_BYTES];
schedule_overruns overruns{};

bool kept_pattern(const unsigned char *guard)
{
    return std::memcmp(guard, pattern, SCHEDULE_GUARD_BYTES) == 0;
}

} // namespace

void watch_schedule_guards(unsigned char (&before)[SCHEDULE_GUARD_BYTES],
                           unsigned char (&after)[SCHEDULE_GUARD_BYTES])
{
    // No zero byte: a library clearing what it takes for more schedule changes the guard.
    for (std::size_t i = 0; i < SCHEDULE_GUARD_BYTES; ++i) {
        // The step 37 is odd, so the low seven bits take 128 different values before repeating: i
        // = 0, 1, 2, 3, 4 gives 0x80, 0xA5, 0xCA, 0xEF, 0x94.
        pattern[i] = static_cast<unsigned char>(0x80U | ((i * 37U) & 0x7FU));
    }
    std::memcpy(before, pattern, SCHEDULE_GUARD_BYTES);
    std::memcpy(after, pattern, SCHEDULE_GUARD_BYTES);
    watched_before = before;
    watched_after = after;
}

void check_schedule_guard(const char *operation)
{
    if (watched_before == nullptr ||
        (kept_pattern(watched_before) && kept_pattern(watched_after))) {
        return;
    }
    // Restored before the search below, which may return early: a guard left changed would put
    // this overrun down to the next operation as well.
    std::memcpy(watched_before, pattern, SCHEDULE_GUARD_BYTES);
    std::memcpy(watched_after, pattern, SCHEDULE_GUARD_BYTES);
    for (std::size_t i = 0; i < overruns.count; ++i) {
        if (std::strcmp(overruns.operations[i], operation) == 0) {
            return;
        }
    }
    // Once the list is full, further operations go unnoted, though their guards are still
    // restored.
    if (overruns.count < MAX_SCHEDULE_OVERRUNS) {
        // Keeps the pointer, not a copy, so the name must outlive the list.
        overruns.operations[overruns.count++] = operation;
    }
}

const schedule_overruns &noted_schedule_overruns()
{
    return overruns;
}

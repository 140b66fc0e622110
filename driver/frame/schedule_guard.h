// SPDX-License-Identifier: MIT
// The guard areas before and after the program's key schedule: a library that writes outside
// the schedule damages only a guard, and the run can say after which call it changed.
#ifndef KESTREL_SCHEDULE_GUARD_H
#define KESTREL_SCHEDULE_GUARD_H

#include "kestrel32/blowfish.h"

#include <cstddef>

// As large as a schedule, for a library that takes the schedule for a larger structure.
constexpr std::size_t SCHEDULE_GUARD_BYTES = sizeof(BF_KEY_SCHEDULE);

// Fills both guards with their pattern; from here on every library call's end checks them.
void watch_schedule_guards(unsigned char (&before)[SCHEDULE_GUARD_BYTES],
                           unsigned char (&after)[SCHEDULE_GUARD_BYTES]);

// Called when a library call of `operation` has returned: a changed guard notes the operation,
// once per operation, and both get their pattern back, so the next overrun shows too.
void check_schedule_guard(const char *operation);

// The operations noted so far, in the order their overruns were found.
constexpr std::size_t MAX_SCHEDULE_OVERRUNS = 8;
struct schedule_overruns {
    const char *operations[MAX_SCHEDULE_OVERRUNS];
    std::size_t count;
};
const schedule_overruns &noted_schedule_overruns();

#endif

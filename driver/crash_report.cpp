// SPDX-License-Identifier: MIT
// The running operation and the crash line, shared by both platforms' crash reports.
#include "crash_report.h"

#include "schedule_guard.h"

#include <cstdio>

static_assert(std::atomic<const char *>::is_always_lock_free);

std::atomic<const char *> running_operation{nullptr};
std::atomic<const char *> pending_heading{nullptr};

void start_library_call(const char *operation)
{
    static_cast<void>(std::fflush(stdout));
    running_operation.store(operation, std::memory_order_relaxed);
}

void finish_library_call()
{
    check_schedule_guard();
}

namespace {

struct line_writer {
    char (&line)[CRASH_LINE_BYTES];
    std::size_t length;

    void put(char c)
    {
        if (length < CRASH_LINE_BYTES) {
            line[length++] = c;
        }
    }

    void put(const char *text)
    {
        for (; *text != '\0'; ++text) {
            put(*text);
        }
    }
};

} // namespace

std::size_t format_crash_line(char (&line)[CRASH_LINE_BYTES], const char *operation,
                              const char *cause, unsigned long number, bool hexadecimal,
                              const char *line_end)
{
    const unsigned long base = hexadecimal ? 16 : 10;
    const int least_digits = hexadecimal ? 8 : 1;
    // Three digits a byte hold any number in decimal, and eight hexadecimal ones on any target.
    char digits[sizeof number * 3];
    int count = 0;
    do {
        digits[count++] = "0123456789ABCDEF"[number % base];
        number /= base;
    } while (number != 0 || count < least_digits);

    line_writer writer{line, 0};
    writer.put(operation);
    writer.put(" crashed (");
    writer.put(cause);
    while (count > 0) {
        writer.put(digits[--count]);
    }
    writer.put(")");
    writer.put(line_end);
    return writer.length;
}

// SPDX-License-Identifier: MIT
// The running operation and the crash line, shared by both platforms' crash reports.
#include "crash_report.h"

#include "output.h"

#include <cstdlib>

static_assert(std::atomic<const char *>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<const char *> running_operation{nullptr};
std::atomic<bool> running_operation_returned{false};
std::atomic<const char *> pending_heading{nullptr};

namespace {

// Runs at every exit through the program's runtime; the program's own comes only after its
// last call has returned.
void report_exit_inside_call()
{
    const char *operation = running_operation.load(std::memory_order_relaxed);
    if (operation == nullptr || running_operation_returned.load(std::memory_order_relaxed)) {
        return;
    }
    const char *heading = pending_heading.load(std::memory_order_relaxed);
    if (heading != nullptr) {
        print_output("%s\n", heading);
    }
    print_output("%s ended the program\n", operation);
    flush_output();
    // Past the remaining exit hooks, whose status would be the library's.
    std::_Exit(1);
}

} // namespace

void report_library_exits()
{
    static_cast<void>(std::atexit(report_exit_inside_call));
}

void start_library_call(const char *operation)
{
    flush_output();
    running_operation.store(operation, std::memory_order_relaxed);
    running_operation_returned.store(false, std::memory_order_relaxed);
}

void finish_library_call()
{
    running_operation_returned.store(true, std::memory_order_relaxed);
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
                              const char *line_end, bool after_return)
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
    if (after_return) {
        writer.put("crashed after ");
        writer.put(operation);
        writer.put(" returned (");
    } else {
        writer.put(operation);
        writer.put(" crashed (");
    }
    writer.put(cause);
    while (count > 0) {
        writer.put(digits[--count]);
    }
    writer.put(")");
    writer.put(line_end);
    return writer.length;
}

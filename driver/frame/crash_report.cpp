// SPDX-License-Identifier: MIT
// The crash line and the exit detection, shared by both platforms' crash reports.
#include "frame/crash_report.h"

#include "frame/output.h"

#include <cstdlib>
#include <cstring>

namespace {

// Runs at every exit through the program's runtime, in whichever thread called exit; the
// program's own comes only after its last call has returned. Never touches the held output,
// which belongs to the thread running the checks: inside a call it is empty anyway.
void report_exit_inside_call()
{
    const char *operation = running_operation.load(std::memory_order_relaxed);
    if (operation == nullptr || running_operation_returned()) {
        return;
    }
    mark_run_reported();
    char line[CRASH_LINE_BYTES];
    // The runtime's descriptor turns "\n" into the platform's line end.
    const std::size_t length =
        format_report_line(line, "", operation, " ended the program", nullptr, 0, false, "",
                           current_run_record().running_case, "\n");
    write_report_line(line, length, "\n");
    // Past the remaining exit hooks, whose status would be the library's.
    std::_Exit(1);
}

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

void report_library_exits()
{
    static_cast<void>(std::atexit(report_exit_inside_call));
}

void write_report(const char *bytes, std::size_t count)
{
    while (count > 0) {
        const long written = write_output_part(bytes, count);
        if (written <= 0) {
            return;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

void write_report_line(const char *line, std::size_t length, const char *line_end)
{
    const char *heading = pending_heading.load(std::memory_order_relaxed);
    if (heading != nullptr) {
        write_report(heading, std::strlen(heading));
        write_report(line_end, std::strlen(line_end));
    }
    write_report(line, length);
}

std::size_t format_report_line(char (&line)[CRASH_LINE_BYTES], const char *lead,
                               const char *operation, const char *middle, const char *cause,
                               unsigned long number, bool hexadecimal, const char *closing,
                               const char *running_case, const char *line_end)
{
    line_writer writer{line, 0};
    writer.put(lead);
    writer.put(operation);
    writer.put(middle);
    if (cause != nullptr) {
        const unsigned long base = hexadecimal ? 16 : 10;
        const int least_digits = hexadecimal ? 8 : 1;
        // Three digits a byte hold any number in decimal, and eight hexadecimal ones on any
        // target.
        char digits[sizeof number * 3];
        int count = 0;
        do {
            digits[count++] = "0123456789ABCDEF"[number % base];
            number /= base;
        } while (number != 0 || count < least_digits);
        writer.put(cause);
        while (count > 0) {
            writer.put(digits[--count]);
        }
    }
    writer.put(closing);
    if (running_case != nullptr && running_case[0] != '\0' &&
        writer.length + 1 < LONGEST_REPORT_LINE) {
        writer.put(' ');
        writer.length +=
            shorten_case(line + writer.length, LONGEST_REPORT_LINE - writer.length, running_case);
    }
    writer.put(line_end);
    return writer.length;
}

std::size_t format_crash_line(char (&line)[CRASH_LINE_BYTES], const char *operation,
                              const char *cause, unsigned long number, bool hexadecimal,
                              const char *line_end, bool after_return, const char *running_case)
{
    if (after_return) {
        return format_report_line(line, "crashed after ", operation, " returned (", cause, number,
                                  hexadecimal, ")", nullptr, line_end);
    }
    return format_report_line(line, "", operation, " crashed (", cause, number, hexadecimal, ")",
                              running_case, line_end);
}

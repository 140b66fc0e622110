// SPDX-License-Identifier: MIT
// The crash line, built without any library call for the signal handler: each cause's format,
// numbers up to the widest the type holds, and a crash inside a call or after it returned.
#include "frame/crash_report.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct crash_line_case {
    const char *operation;
    const char *cause;
    unsigned long number;
    bool hexadecimal;
    const char *line_end;
    bool after_return;
    std::string expected;
};

TEST(CrashLine, NamesTheOperationAndTheCause)
{
    const crash_line_case cases[] = {
        {"BF_cbc_encrypt", "signal ", 11, false, "\n", false,
         "BF_cbc_encrypt crashed (signal 11)\n"},
        {"BF_ofb64_encrypt", "signal ", 6, false, "\n", false,
         "BF_ofb64_encrypt crashed (signal 6)\n"},
        {"BF_set_key", "signal ", 0, false, "\n", false, "BF_set_key crashed (signal 0)\n"},
        {"BF_cbc_encrypt", "exception 0x", 0xC0000005UL, true, "\r\n", false,
         "BF_cbc_encrypt crashed (exception 0xC0000005)\r\n"},
        {"BF_set_key", "exception 0x", 0xC00000FDUL, true, "\r\n", false,
         "BF_set_key crashed (exception 0xC00000FD)\r\n"},
        {"BF_encrypt", "exception 0x", 0x1DUL, true, "\r\n", false,
         "BF_encrypt crashed (exception 0x0000001D)\r\n"},
        {"BF_decrypt", "signal ", ULONG_MAX, false, "\n", false,
         "BF_decrypt crashed (signal " + std::to_string(ULONG_MAX) + ")\n"},
        {"BF_cbc_encrypt", "signal ", 11, false, "\n", true,
         "crashed after BF_cbc_encrypt returned (signal 11)\n"},
        {"BF_cbc_encrypt", "exception 0x", 0xC0000005UL, true, "\r\n", true,
         "crashed after BF_cbc_encrypt returned (exception 0xC0000005)\r\n"},
        {"BF_ofb64_encrypt", "signal ", 22, false, "\r\n", true,
         "crashed after BF_ofb64_encrypt returned (signal 22)\r\n"},
    };
    for (const auto &c : cases) {
        char line[CRASH_LINE_BYTES];
        const std::size_t length = format_crash_line(line, c.operation, c.cause, c.number,
                                                     c.hexadecimal, c.line_end, c.after_return);
        EXPECT_EQ(std::string(line, length), c.expected) << "number " << c.number;
    }
}

} // namespace

// SPDX-License-Identifier: MIT
// The crash line, built without any library call for the signal handler: each cause's format,
// numbers up to the widest the type holds, a crash inside a call or after it returned, and the
// running case at its end, shortened to keep the line within 200 characters. And the timing of
// a call that does not return, look by look.
#include "frame/crash_report.h"
#include "frame/supervisor.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// The fields before `expected` are passed to format_crash_line in this order, after the output
// buffer. The cause text carries its own trailing space or 0x prefix, which the number follows
// directly.
struct crash_line_case {
    const char *operation;
    const char *cause;
    unsigned long number;
    // Hexadecimal numbers are expected as eight uppercase digits, padded with zeros, so 0x1D reads
    // 0000001D. Decimal numbers have no padding.
    bool hexadecimal;
    const char *line_end;
    bool after_return;
    // An owning string, because the ULONG_MAX row builds its text at run time: the width of
    // unsigned long, and so the number of digits, depends on the platform.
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
        // The string is built from the returned length, so the check needs no terminating zero,
        // and a length that is too long or too short fails it.
        EXPECT_EQ(std::string(line, length), c.expected) << "number " << c.number;
    }
}

// The case follows a crash inside a call, never one after it returned.
TEST(CrashLine, EndsWithTheRunningCase)
{
    const char *const walk_case = "encrypting 37 bytes in calls of 5 and 32 bytes (walk case 12, "
                                  "a drawn vector, a key of 9 bytes)";
    char line[CRASH_LINE_BYTES];
    std::size_t length =
        format_crash_line(line, "BF_cbc_encrypt", "signal ", 11, false, "\n", false, walk_case);
    EXPECT_EQ(std::string(line, length),
              std::string("BF_cbc_encrypt crashed (signal 11) ") + walk_case + "\n");
    length = format_crash_line(line, "BF_cbc_encrypt", "signal ", 11, false, "\n", true, walk_case);
    EXPECT_EQ(std::string(line, length), "crashed after BF_cbc_encrypt returned (signal 11)\n");
    length = format_crash_line(line, "BF_cbc_encrypt", "signal ", 11, false, "\n", false, "");
    EXPECT_EQ(std::string(line, length), "BF_cbc_encrypt crashed (signal 11)\n");
    length = format_report_line(line, "", "BF_set_key", " did not return within ", "", 120, false,
                                " s", "setting a key of 9 bytes at a page end", "\r\n");
    EXPECT_EQ(std::string(line, length),
              "BF_set_key did not return within 120 s setting a key of 9 bytes at a page end\r\n");
}

struct shortened_case {
    std::size_t room;
    const char *text;
    const char *expected;
};

// A text that fits is kept whole; a longer one keeps its start and its last parenthesis, or of
// that at least the walk case's number.
TEST(CrashLine, ShortensALongCaseInTheMiddle)
{
    const shortened_case cases[] = {
        {40, "encrypting 8 bytes (walk case 3)", "encrypting 8 bytes (walk case 3)"},
        {32, "encrypting 8 bytes (walk case 3)", "encrypting 8 bytes (walk case 3)"},
        {30, "encrypting 8 bytes (walk case 3)", "encrypting 8 b...(walk case 3)"},
        {30, "encrypting 4576 bytes (walk case 83, a drawn vector)",
         "encrypting 45...(walk case 83)"},
        {20, "encrypting 5 bytes in place with the key schedule read-only", "encrypting 5 byte..."},
        {3, "encrypting 8 bytes (walk case 3)", "..."},
    };
    for (const auto &c : cases) {
        char text[64];
        const std::size_t length = shorten_case(text, c.room, c.text);
        EXPECT_EQ(std::string(text, length), c.expected) << "room " << c.room;
        EXPECT_EQ(text[length], '\0');
        EXPECT_LE(length, c.room);
    }
}

TEST(CrashLine, StaysWithin200Characters)
{
    std::string walk_case = "decrypting 65547 bytes in place at offset 56 in calls of";
    while (walk_case.size() < 190) {
        walk_case += " 8, 16";
    }
    walk_case += " bytes (walk case 1234, the schedule kept, vector at 56, schedule at 0)";
    char line[CRASH_LINE_BYTES];
    const std::size_t length =
        format_crash_line(line, "BF_cfb64_encrypt", "exception 0x", 0xC0000005UL, true, "\r\n",
                          false, walk_case.c_str());
    const std::string text(line, length);
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text.size() - 2, LONGEST_REPORT_LINE);
    EXPECT_EQ(text.rfind("BF_cfb64_encrypt crashed (exception 0xC0000005) decrypting 65547", 0),
              0U);
    EXPECT_NE(text.find("...(walk case 1234, the schedule kept, vector at 56, schedule at 0)\r\n"),
              std::string::npos);
}

// A call's time counts from the first look that finds it running, at most one look interval a
// look, and starts again with each new call.
TEST(CallBound, CountsOnlyTheRunningCallsTime)
{
    run_record record{};
    call_watch watch{};
    constexpr unsigned long long bound = 3 * LOOK_INTERVAL_MS;
    EXPECT_FALSE(call_overran(watch, record, LOOK_INTERVAL_MS, bound));
    record.state.store(call_state::running);
    record.calls.store(1);
    EXPECT_FALSE(call_overran(watch, record, LOOK_INTERVAL_MS, bound));
    EXPECT_FALSE(call_overran(watch, record, LOOK_INTERVAL_MS, bound));
    // A stopped or traced process's look, and a look long after the one before.
    EXPECT_FALSE(call_overran(watch, record, 0, bound));
    EXPECT_FALSE(call_overran(watch, record, 100 * LOOK_INTERVAL_MS, bound));
    // The next call, between two looks: nothing counted so far is its.
    record.calls.store(2);
    EXPECT_FALSE(call_overran(watch, record, LOOK_INTERVAL_MS, bound));
    EXPECT_FALSE(call_overran(watch, record, LOOK_INTERVAL_MS, bound));
    EXPECT_FALSE(call_overran(watch, record, LOOK_INTERVAL_MS, bound));
    EXPECT_TRUE(call_overran(watch, record, LOOK_INTERVAL_MS, bound));
    // Returned, and the next call started: a fresh count.
    record.state.store(call_state::returned);
    EXPECT_FALSE(call_overran(watch, record, LOOK_INTERVAL_MS, bound));
    record.state.store(call_state::running);
    record.calls.store(3);
    EXPECT_FALSE(call_overran(watch, record, LOOK_INTERVAL_MS, bound));
    EXPECT_FALSE(call_overran(watch, record, LOOK_INTERVAL_MS, bound));
}

} // namespace

// SPDX-License-Identifier: MIT
// Crash reports on Windows: an unhandled-exception filter, which also keeps the system's crash
// dialog and debugger (Wine's crash dump) away, and a handler for the runtime's abort signal,
// which abort() raises without any exception.
#include "frame/crash_report.h"

#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// The stack left to the filter after a stack overflow; without it the guard page is all there
// is for the exception's dispatch and the filter.
constexpr ULONG STACK_OVERFLOW_RESERVE = 64 * 1024;

// Windows commits a stack as it grows and raises the overflow when its moving guard page
// reaches the reserved room. Wine commits the whole stack with one guard page at its far end,
// so it notices the overflow only when the room is long gone and then cannot even dispatch the
// exception; a guard page of our own inside the room makes it raise the overflow there. On
// Windows that page is not committed yet, and nothing changes.
void guard_stack_reserve()
{
    MEMORY_BASIC_INFORMATION stack{};
    if (VirtualQuery(&stack, &stack, sizeof stack) != sizeof stack) {
        return;
    }
    void *page = static_cast<char *>(stack.AllocationBase) + STACK_OVERFLOW_RESERVE;
    MEMORY_BASIC_INFORMATION room{};
    if (VirtualQuery(page, &room, sizeof room) == sizeof room && room.State == MEM_COMMIT) {
        DWORD previous = 0;
        static_cast<void>(VirtualProtect(page, 1, PAGE_READWRITE | PAGE_GUARD, &previous));
    }
}

// The thread that runs the checks and makes every library call.
DWORD checks_thread = 0;

void write_handle(const char *bytes, std::size_t count)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD left = static_cast<DWORD>(count);
    DWORD written = 0;
    while (left > 0 && WriteFile(out, bytes, left, &written, nullptr) != 0 && written > 0) {
        bytes += written;
        left -= written;
    }
}

// Straight to the handle, past the runtime, whose stream the library may have left locked; the
// program's standard output is in text mode, so its line end is "\r\n". Everything printed
// before the call is already out, so the line follows it directly.
[[noreturn]] void end_run(const char *cause, unsigned long number, bool hexadecimal)
{
    mark_run_reported();
    char line[CRASH_LINE_BYTES];
    const std::size_t length =
        GetCurrentThreadId() != checks_thread
            ? format_report_line(line, "a library thread crashed (", "", "", cause, number,
                                 hexadecimal, ")", nullptr, "\r\n")
            : format_crash_line(line, running_operation.load(std::memory_order_relaxed), cause,
                                number, hexadecimal, "\r\n", running_operation_returned(),
                                current_run_record().running_case);
    const char *heading = pending_heading.load(std::memory_order_relaxed);
    if (heading != nullptr) {
        write_handle(heading, std::strlen(heading));
        write_handle("\r\n", 2);
    }
    write_handle(line, length);
    // Not ExitProcess: the crashed library's detach code must not run.
    TerminateProcess(GetCurrentProcess(), 1);
    std::_Exit(1);
}

// A fault before the first library call is the program's own and goes on as unhandled.
LONG WINAPI report_exception(EXCEPTION_POINTERS *exception)
{
    if (running_operation.load(std::memory_order_relaxed) == nullptr) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    end_run("exception 0x", exception->ExceptionRecord->ExceptionCode, true);
}

// The loader runs a DLL's detach code, and with it the clean-up the DLL registered, inside a
// handler of its own that swallows any exception, so the process would still exit with the
// program's status. A vectored handler sees the exception first.
LONG WINAPI report_exception_at_exit(EXCEPTION_POINTERS *exception)
{
    switch (exception->ExceptionRecord->ExceptionCode) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        end_run("exception 0x", exception->ExceptionRecord->ExceptionCode, true);
    default:
        return EXCEPTION_CONTINUE_SEARCH;
    }
}

void report_abort(int signal_number)
{
    if (running_operation.load(std::memory_order_relaxed) == nullptr) {
        return;
    }
    end_run("signal ", static_cast<unsigned long>(signal_number), false);
}

} // namespace

void report_library_crashes()
{
    checks_thread = GetCurrentThreadId();
    ULONG reserve = STACK_OVERFLOW_RESERVE;
    static_cast<void>(SetThreadStackGuarantee(&reserve));
    guard_stack_reserve();
    SetUnhandledExceptionFilter(report_exception);
    static_cast<void>(std::signal(SIGABRT, report_abort));
}

void report_crashes_at_exit()
{
    if (running_operation.load(std::memory_order_relaxed) != nullptr) {
        static_cast<void>(AddVectoredExceptionHandler(1, report_exception_at_exit));
    }
}

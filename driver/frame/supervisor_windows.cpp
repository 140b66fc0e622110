// SPDX-License-Identifier: MIT
// The checks' process on Windows: the program's own image started again with inherited
// handles, in a job that ends it when the starting process goes. It learns its role from
// KESTREL32_SELFTEST_CHECKS, which names the shared record's mapping, the completion pipe and
// a marker only the starting process knows; a value that does not check out (set by a user,
// left over) is ignored, and the program then starts the checks itself.
#include "frame/supervisor.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <new>

namespace {

constexpr const wchar_t *ROLE_VARIABLE = L"KESTREL32_SELFTEST_CHECKS";
// Exception codes are NTSTATUS values of error severity; an exit status of the program never is.
constexpr DWORD FIRST_EXCEPTION_CODE = 0xC0000000;

// No padding: every byte sent is a byte set. The sender is the checks' process itself, not one
// the library started with the pipe inherited.
struct completion_record {
    unsigned long long marker;
    long long sender;
    long long status;
};

HANDLE completion_pipe = nullptr;

[[noreturn]] void fail_start(const char *what)
{
    static_cast<void>(std::fprintf(stderr,
                                   "blowfish-selftest: cannot start the checks: %s: error %lu\n",
                                   what, GetLastError()));
    TerminateProcess(GetCurrentProcess(), 1);
    std::_Exit(1);
}

unsigned long long new_marker(const void *salt)
{
    LARGE_INTEGER counter{};
    static_cast<void>(QueryPerformanceCounter(&counter));
    auto marker = static_cast<unsigned long long>(counter.QuadPart);
    marker ^= static_cast<unsigned long long>(GetCurrentProcessId()) << 32U;
    marker ^= GetTickCount64() * 0x9E3779B97F4A7C15ULL;
    marker ^= reinterpret_cast<unsigned long long>(salt);
    return marker == 0 ? 1 : marker;
}

// The role's three numbers, in hexadecimal and separated by spaces, written and read by hand:
// the runtime's wide formatting differs between its versions.
constexpr int ROLE_NUMBERS = 3;
constexpr DWORD ROLE_CHARACTERS = 3 * 17 + 1;

void write_role(wchar_t (&role)[ROLE_CHARACTERS], const unsigned long long (&numbers)[ROLE_NUMBERS])
{
    int at = 0;
    for (const unsigned long long number : numbers) {
        for (int shift = 60; shift >= 0; shift -= 4) {
            role[at++] = L"0123456789abcdef"[(number >> static_cast<unsigned>(shift)) & 0xFU];
        }
        role[at++] = L' ';
    }
    role[at - 1] = L'\0';
}

bool read_role(const wchar_t *role, unsigned long long (&numbers)[ROLE_NUMBERS])
{
    for (unsigned long long &number : numbers) {
        number = 0;
        int digits = 0;
        for (; *role != L'\0' && *role != L' '; ++role, ++digits) {
            const wchar_t c = *role;
            unsigned digit = 0;
            if (c >= L'0' && c <= L'9') {
                digit = static_cast<unsigned>(c - L'0');
            } else if (c >= L'a' && c <= L'f') {
                digit = static_cast<unsigned>(c - L'a' + 10);
            } else {
                return false;
            }
            number = number << 4U | digit;
        }
        if (digits != 16) {
            return false;
        }
        if (*role == L' ') {
            ++role;
        }
    }
    return *role == L'\0';
}

// The handles are inherited at the same values.
bool take_checks_role()
{
    wchar_t value[ROLE_CHARACTERS];
    const DWORD length = GetEnvironmentVariableW(ROLE_VARIABLE, value, ROLE_CHARACTERS);
    if (length == 0 || length >= ROLE_CHARACTERS) {
        return false;
    }
    // Not for the processes the library may start.
    static_cast<void>(SetEnvironmentVariableW(ROLE_VARIABLE, nullptr));
    unsigned long long numbers[ROLE_NUMBERS];
    if (!read_role(value, numbers) || numbers[2] == 0) {
        return false;
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): handles travel as numbers.
    const auto mapping = reinterpret_cast<HANDLE>(numbers[0]);
    const unsigned long long pipe = numbers[1];
    const unsigned long long marker = numbers[2];
    void *view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(run_record));
    if (view == nullptr) {
        return false;
    }
    auto *record = static_cast<run_record *>(view);
    if (record->marker == marker) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        completion_pipe = reinterpret_cast<HANDLE>(pipe);
        share_run_record(record);
        return true;
    }
    // cppcheck 2.10 counts the view as released twice on this one path.
    // cppcheck-suppress doubleFree
    static_cast<void>(UnmapViewOfFile(view));
    return false;
}

HANDLE inheritable(HANDLE handle)
{
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS) == 0) {
        return handle;
    }
    return copy;
}

bool read_completion(HANDLE pipe, const run_record &record, DWORD checks, int &status)
{
    DWORD available = 0;
    completion_record completion{};
    DWORD got = 0;
    if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) == 0 ||
        available < sizeof completion ||
        ReadFile(pipe, &completion, sizeof completion, &got, nullptr) == 0 ||
        got != sizeof completion || completion.marker != record.marker ||
        completion.sender != static_cast<long long>(checks)) {
        return false;
    }
    status = static_cast<int>(completion.status);
    return true;
}

// Waits for the checks' process, looking at the record once a look interval; a debugger
// attached to it holds the count. True when a call overran and the process was ended for it.
bool wait_for_checks(HANDLE checks, const run_record &record)
{
    const unsigned long long bound_ms = 1000ULL * CALL_BOUND_SECONDS;
    call_watch watch{};
    unsigned long long last_look = GetTickCount64();
    while (WaitForSingleObject(checks, static_cast<DWORD>(LOOK_INTERVAL_MS)) == WAIT_TIMEOUT) {
        const unsigned long long now = GetTickCount64();
        unsigned long long ran = now - last_look;
        last_look = now;
        BOOL debugged = FALSE;
        if (CheckRemoteDebuggerPresent(checks, &debugged) != 0 && debugged != FALSE) {
            ran = 0;
        }
        if (call_overran(watch, record, ran, bound_ms)) {
            static_cast<void>(TerminateProcess(checks, 1));
            static_cast<void>(WaitForSingleObject(checks, INFINITE));
            return true;
        }
    }
    return false;
}

// The program's own image, its command line as it was given.
wchar_t image_path[32768];

[[noreturn]] void supervise()
{
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE, 0,
                                        sizeof(run_record), nullptr);
    if (mapping == nullptr) {
        fail_start("CreateFileMapping");
    }
    void *view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(run_record));
    if (view == nullptr) {
        fail_start("MapViewOfFile");
    }
    // cppcheck 2.10 takes a placement new for a read of the variable it initialises.
    // cppcheck-suppress [legacyUninitvar, unreadVariable]
    run_record *const record = ::new (view) run_record();
    record->marker = new_marker(view);

    HANDLE pipe_read = nullptr;
    HANDLE pipe_write = nullptr;
    if (CreatePipe(&pipe_read, &pipe_write, &inherited, 0) == 0) {
        fail_start("CreatePipe");
    }
    // Only the checks' process writes to it.
    static_cast<void>(SetHandleInformation(pipe_read, HANDLE_FLAG_INHERIT, 0));

    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        static_cast<void>(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                                  sizeof limits));
    }

    wchar_t role[ROLE_CHARACTERS];
    write_role(role, {reinterpret_cast<unsigned long long>(mapping),
                      reinterpret_cast<unsigned long long>(pipe_write), record->marker});
    static_cast<void>(SetEnvironmentVariableW(ROLE_VARIABLE, role));
    const DWORD path_length = GetModuleFileNameW(nullptr, image_path, 32768);
    if (path_length == 0 || path_length >= 32768) {
        fail_start("GetModuleFileName");
    }
    static wchar_t command_line[32768];
    static_cast<void>(std::wcsncpy(command_line, GetCommandLineW(), 32767));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(GetStdHandle(STD_INPUT_HANDLE));
    startup.hStdOutput = inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
    startup.hStdError = inheritable(GetStdHandle(STD_ERROR_HANDLE));
    PROCESS_INFORMATION checks{};
    if (CreateProcessW(image_path, command_line, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                       nullptr, &startup, &checks) == 0) {
        fail_start("CreateProcess");
    }
    static_cast<void>(SetEnvironmentVariableW(ROLE_VARIABLE, nullptr));
    if (job != nullptr) {
        static_cast<void>(AssignProcessToJobObject(job, checks.hProcess));
    }
    static_cast<void>(ResumeThread(checks.hThread));
    CloseHandle(checks.hThread);
    CloseHandle(pipe_write);

    const bool hung = wait_for_checks(checks.hProcess, *record);
    DWORD code = 1;
    static_cast<void>(GetExitCodeProcess(checks.hProcess, &code));
    checks_process_end end{};
    end.completed = read_completion(pipe_read, *record, checks.dwProcessId, end.recorded_status);
    end.how = code >= FIRST_EXCEPTION_CODE ? process_end::fault : process_end::exited;
    end.code = code;
    if (hung) {
        end.how = process_end::hung;
        end.code = CALL_BOUND_SECONDS;
    }

    const run_verdict verdict = decide_verdict(*record, end, "exception 0x", true);
    print_verdict(*record, verdict);
    // The program's own fault ends it with the same code, as it did before it ran the checks
    // in a process of their own. No detach code of the library runs here.
    TerminateProcess(GetCurrentProcess(),
                     verdict.repeat_fault ? code : static_cast<UINT>(verdict.status));
    std::_Exit(verdict.status);
}

} // namespace

void start_checks_process()
{
    if (!take_checks_role()) {
        supervise();
    }
}

void send_completion_record(int status)
{
    if (completion_pipe == nullptr) {
        return;
    }
    const completion_record completion{current_run_record().marker,
                                       static_cast<long long>(GetCurrentProcessId()), status};
    DWORD written = 0;
    static_cast<void>(
        WriteFile(completion_pipe, &completion, sizeof completion, &written, nullptr));
    CloseHandle(completion_pipe);
    completion_pipe = nullptr;
}

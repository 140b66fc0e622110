// SPDX-License-Identifier: MIT
// Standard output on Windows: the runtime's descriptor 1, whose text mode turns each "\n" into
// "\r\n" (or does not, once a module of the process has switched it to binary). Windows waits
// on a full pipe within the write itself.
#include "output.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <io.h>

int output_open_error()
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
        reinterpret_cast<intptr_t>(handle) == -2) {
        return EBADF;
    }
    // A closed descriptor may still have a handle, to whatever was opened in its place (under
    // Wine, a file of its own opened for reading); writing nothing asks whether it takes writes.
    DWORD written = 0;
    if (WriteFile(handle, "", 0, &written, nullptr) == 0) {
        const DWORD error = GetLastError();
        if (error == ERROR_INVALID_HANDLE || error == ERROR_ACCESS_DENIED) {
            return EBADF;
        }
    }
    return 0;
}

long write_output_part(const char *bytes, std::size_t count)
{
    constexpr std::size_t LARGEST_WRITE = 1 << 30;
    const int written =
        _write(1, bytes, static_cast<unsigned>(count < LARGEST_WRITE ? count : LARGEST_WRITE));
    // The runtime knows no errno for a pipe whose reader has gone (Windows' "being closed",
    // Wine's "not connected") and would say "Invalid argument".
    if (written < 0 && (_doserrno == ERROR_NO_DATA || _doserrno == ERROR_PIPE_NOT_CONNECTED)) {
        errno = EPIPE;
    }
    return written;
}

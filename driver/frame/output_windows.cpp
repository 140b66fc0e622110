// SPDX-License-Identifier: MIT
// Standard output on Windows: the runtime's descriptor 1, whose text mode turns each "\n" into
// "\r\n" (or does not, once a module of the process has switched it to binary). Windows waits
// on a full pipe within the write itself.
#include "frame/output.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <io.h>

int output_open_error()
{
    // -2: the descriptor belongs to no handle, as for a program started without a console.
    const intptr_t descriptor_handle = _get_osfhandle(1);
    if (descriptor_handle == -1 || descriptor_handle == -2 || descriptor_handle == 0) {
        return EBADF;
    }
    // The runtime hands the handle out as an integer; turning it back is the documented use.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto handle = reinterpret_cast<HANDLE>(descriptor_handle);
    // A closed standard output may still have a handle (Wine gives one that refuses every
    // write), and one open for reading only refuses writes too: writing nothing asks.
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

// SPDX-License-Identifier: MIT
#include "frame/output.h"

#include "frame/run_record.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Written out before every library call and whenever it fills; one call's text is far shorter.
constexpr std::size_t OUTPUT_BUFFER_BYTES = 4096;
constexpr std::size_t LONGEST_PIECE_BYTES = 256;

char output_buffer[OUTPUT_BUFFER_BYTES];
std::size_t buffered = 0;

// Not exit(): the run is over whatever is running, and the hooks at exit must not take it for a
// library ending the program.
[[noreturn]] void fail_output(int error)
{
    mark_run_reported();
    static_cast<void>(std::fprintf(stderr, "blowfish-selftest: cannot write the output: %s\n",
                                   std::strerror(error)));
    std::_Exit(1);
}

} // namespace

void check_output_open()
{
    const int error = output_open_error();
    if (error != 0) {
        fail_output(error);
    }
}

// A C variadic, so that the compiler checks every format against its arguments as printf's.
void print_output(const char *format, ...) // NOLINT(cert-dcl50-cpp)
{
    if (OUTPUT_BUFFER_BYTES - buffered < LONGEST_PIECE_BYTES) {
        flush_output();
    }
    const std::size_t room = OUTPUT_BUFFER_BYTES - buffered;
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(output_buffer + buffered, room, format, arguments);
    va_end(arguments);
    // Every format of ours is far shorter; cutting the text would be a silent loss.
    if (length < 0 || static_cast<std::size_t>(length) >= room) {
        std::abort();
    }
    buffered += static_cast<std::size_t>(length);
}

void flush_output()
{
    // Modules of the process may write through the runtime's stream (the link table hands it
    // out); their text goes first, as it was written first.
    if (std::fflush(stdout) != 0) {
        fail_output(errno);
    }
    std::size_t done = 0;
    while (done < buffered) {
        const long written = write_output_part(output_buffer + done, buffered - done);
        if (written <= 0) {
            fail_output(written < 0 ? errno : EIO);
        }
        done += static_cast<std::size_t>(written);
    }
    buffered = 0;
}

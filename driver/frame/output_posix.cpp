// SPDX-License-Identifier: MIT
// Standard output on POSIX: the descriptor itself, without stdio, whose buffer drops what a
// failed write did not take. A non-blocking descriptor that is full is waited on.
#include "frame/output.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

int output_open_error()
{
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0) {
        return errno;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        return EBADF;
    }
    // A reader that has gone away, or a file size limit, is then a failed write (EPIPE, EFBIG),
    // not a silent death by signal.
    static_cast<void>(signal(SIGPIPE, SIG_IGN));
    static_cast<void>(signal(SIGXFSZ, SIG_IGN));
    return 0;
}

long write_output_part(const char *bytes, std::size_t count)
{
    for (;;) {
        const ssize_t written = write(STDOUT_FILENO, bytes, count);
        if (written >= 0) {
            return written;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd output{STDOUT_FILENO, POLLOUT, 0};
            if (poll(&output, 1, -1) < 0 && errno != EINTR) {
                return -1;
            }
        } else if (errno != EINTR) {
            return -1;
        }
    }
}

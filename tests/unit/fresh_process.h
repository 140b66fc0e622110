// SPDX-License-Identifier: MIT
// A library call that has to be the first of a process (engine choice, the first call's stack)
// runs in a child forked from a test program that has made no library call itself, with
// KESTREL32_ENGINE set or unset as the case asks. The child reports through a pipe.
#ifndef KESTREL_TESTS_FRESH_PROCESS_H
#define KESTREL_TESTS_FRESH_PROCESS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace fresh {

struct outcome {
    bool exited = false; // normally, status 0
    std::string report;
};

// Runs `body` in a fresh child; what it returns is the report. `engine` null leaves
// KESTREL32_ENGINE unset.
inline outcome run(const char *engine, const std::function<std::string()> &body)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return {};
    }
    if (child == 0) {
        close(pipe_ends[0]);
        if (engine == nullptr) {
            unsetenv("KESTREL32_ENGINE");
        } else {
            setenv("KESTREL32_ENGINE", engine, 1);
        }
        const std::string report = body();
        std::size_t written = 0;
        while (written < report.size()) {
            const ssize_t n = write(pipe_ends[1], report.data() + written, report.size() - written);
            if (n <= 0) {
                _exit(3);
            }
            written += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(pipe_ends[1]);
    outcome result;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
        result.report.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

} // namespace fresh

#endif

// SPDX-License-Identifier: MIT
// Many threads make the very first call to KESTREL_Applink at once; every one must get the
// same address and a table with all 22 slots stored. Run under ThreadSanitizer as well. A race
// shows only when the threads really meet, so the first call is raced afresh in a number of
// child processes, each with the table still unfilled.
#include "applink.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <latch>
#include <thread>
#include <vector>

namespace {

int race_first_call()
{
    constexpr int THREADS = 32;
    constexpr int SLOTS = 23;
    std::latch start(THREADS);
    std::vector<void **> addresses(THREADS);
    std::vector<std::vector<void *>> seen(THREADS, std::vector<void *>(SLOTS));
    std::vector<std::thread> threads;
    threads.reserve(THREADS);
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            void **table = KESTREL_Applink();
            addresses[static_cast<std::size_t>(t)] = table;
            std::memcpy(seen[static_cast<std::size_t>(t)].data(), table, SLOTS * sizeof(void *));
        });
    }
    for (auto &thread : threads) {
        thread.join();
    }

    void **table = KESTREL_Applink();
    int failures = 0;
    for (int t = 0; t < THREADS; ++t) {
        const auto &copy = seen[static_cast<std::size_t>(t)];
        if (addresses[static_cast<std::size_t>(t)] != table) {
            std::printf("thread %d got another address\n", t);
            ++failures;
        }
        if (reinterpret_cast<std::uintptr_t>(copy[0]) != 22) {
            std::printf("thread %d saw slot 0 = %p\n", t, copy[0]);
            ++failures;
        }
        for (int i = 1; i < SLOTS; ++i) {
            if (copy[static_cast<std::size_t>(i)] == nullptr ||
                copy[static_cast<std::size_t>(i)] != table[i]) {
                std::printf("thread %d saw slot %d unfilled\n", t, i);
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main()
{
    constexpr int RACES = 20;
    int failed = 0;
    for (int race = 0; race < RACES; ++race) {
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 1;
        }
        if (child == 0) {
            _exit(race_first_call());
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("race %d failed (status %d)\n", race, status);
            ++failed;
        }
    }
    std::printf("%d races of %d threads, %d failed\n", RACES, 32, failed);
    return failed == 0 ? 0 : 1;
}

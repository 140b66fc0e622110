// SPDX-License-Identifier: MIT
// The stack each library call needs, against the bound the header states, measured through the
// shared library. Each call runs on a thread whose stack is a buffer of ours; just before the
// call, everything below the caller's frame is painted with a pattern, and after it the lowest
// byte no longer holding the pattern shows how deep the call went. The bound counts from the
// library function's entry, so a process's first call, which chooses the engine and reads
// KESTREL32_ENGINE, is measured too: each function's first call in a fresh process of its own,
// and then every call again, short and long messages, in every mode and direction; each on
// every engine this processor supports, pinned through KESTREL32_ENGINE. This program binds
// its own imports at start, which the bound does not count.
#include "engine.h"
#include "fresh_process.h"
#include "kestrel32/blowfish.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define KESTREL_STACK_MEASURED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTREL_STACK_MEASURED 0
#endif
#endif
#if !defined(KESTREL_STACK_MEASURED)
#if defined(__OPTIMIZE__) && !defined(_WIN32)
#define KESTREL_STACK_MEASURED 1
#else
#define KESTREL_STACK_MEASURED 0
#endif
#endif

#if KESTREL_STACK_MEASURED
// The bounds the header states for a release build: x86-64, and the other targets, whose
// calling conventions give each frame more (s390x saves 160 bytes of registers in its caller's).
#if KESTREL_X86_64
constexpr std::size_t STACK_BOUND = 640;
#else
constexpr std::size_t STACK_BOUND = 1024;
#endif

struct buffers {
    BF_KEY_SCHEDULE schedule{};
    std::vector<unsigned char> in;
    std::vector<unsigned char> out;
    long length = 0;
};

using call = void (*)(buffers &);

struct named_call {
    const char *name;
    call run;
};

const named_call CALLS[] = {
    {"BF_set_key",
     [](buffers &b) {
         BF_set_key(&b.schedule, 72, b.in.data());
     }},
    {"BF_encrypt",
     [](buffers &b) {
         uint32_t pair[2] = {1, 2};
         BF_encrypt(pair, &b.schedule);
         std::memcpy(b.out.data(), pair, sizeof pair);
     }},
    {"BF_decrypt",
     [](buffers &b) {
         uint32_t pair[2] = {1, 2};
         BF_decrypt(pair, &b.schedule);
         std::memcpy(b.out.data(), pair, sizeof pair);
     }},
    {"BF_ecb_encrypt encrypting",
     [](buffers &b) {
         BF_ecb_encrypt(b.in.data(), b.out.data(), &b.schedule, 1);
     }},
    {"BF_ecb_encrypt decrypting",
     [](buffers &b) {
         BF_ecb_encrypt(b.in.data(), b.out.data(), &b.schedule, 0);
     }},
    {"BF_cbc_encrypt encrypting",
     [](buffers &b) {
         unsigned char ivec[8] = {};
         BF_cbc_encrypt(b.in.data(), b.out.data(), b.length, &b.schedule, ivec, 1);
     }},
    {"BF_cbc_encrypt decrypting",
     [](buffers &b) {
         unsigned char ivec[8] = {};
         BF_cbc_encrypt(b.in.data(), b.out.data(), b.length, &b.schedule, ivec, 0);
     }},
    {"BF_cfb64_encrypt encrypting",
     [](buffers &b) {
         unsigned char ivec[8] = {};
         int num = 3;
         BF_cfb64_encrypt(b.in.data(), b.out.data(), b.length, &b.schedule, ivec, &num, 1);
     }},
    {"BF_cfb64_encrypt decrypting",
     [](buffers &b) {
         unsigned char ivec[8] = {};
         int num = 3;
         BF_cfb64_encrypt(b.in.data(), b.out.data(), b.length, &b.schedule, ivec, &num, 0);
     }},
    {"BF_ofb64_encrypt",
     [](buffers &b) {
         unsigned char ivec[8] = {};
         int num = 3;
         BF_ofb64_encrypt(b.in.data(), b.out.data(), b.length, &b.schedule, ivec, &num);
     }},
};

constexpr std::size_t STACK_BYTES = std::size_t{256} * 1024;
constexpr unsigned char PAINT = 0xA5;

// Left untouched below the caller's frame when painting: more than any red zone.
constexpr std::size_t MARGIN = 256;

struct job {
    call run;
    buffers *data;
    unsigned char *stack;
    std::uintptr_t frame;
};

void *run_job(void *argument)
{
    auto *j = static_cast<job *>(argument);
    volatile unsigned char here = 0;
    j->frame = reinterpret_cast<std::uintptr_t>(&here);
    // Volatile stores, so that no library call paints, and so dirties, the stack itself.
    volatile unsigned char *paint = j->stack;
    const std::size_t below = j->frame - reinterpret_cast<std::uintptr_t>(j->stack) - MARGIN;
    for (std::size_t i = 0; i < below; ++i) {
        paint[i] = PAINT;
    }
    j->run(*j->data);
    return nullptr;
}

// How far below the caller's frame the stack of `run` went.
std::size_t depth_of(call run, buffers &data)
{
    void *memory = std::aligned_alloc(4096, STACK_BYTES);
    if (memory == nullptr) {
        ADD_FAILURE() << "no memory for the painted stack";
        return 0;
    }
    auto *stack = static_cast<unsigned char *>(memory);
    std::memset(stack, PAINT, STACK_BYTES);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, STACK_BYTES);
    job j{run, &data, stack, 0};
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, run_job, &j);
    pthread_attr_destroy(&attributes);
    std::size_t depth = 0;
    if (created != 0) {
        ADD_FAILURE() << "pthread_create: " << created;
    } else {
        pthread_join(thread, nullptr);
        std::size_t lowest = 0;
        while (lowest < STACK_BYTES && stack[lowest] == PAINT) {
            ++lowest;
        }
        depth = j.frame - reinterpret_cast<std::uintptr_t>(stack + lowest);
    }
    std::free(memory);
    return depth;
}

// Every engine this processor supports, by name.
std::vector<const char *> supported_engines()
{
    std::vector<const char *> names;
    for (const kestrel::engine *e : kestrel::registered_engines()) {
        if (e->supported()) {
            names.push_back(e->name);
        } else {
            std::printf("skipped: this processor cannot run the %s engine\n", e->name);
        }
    }
    return names;
}
#endif

TEST(Stack, FirstCallOfEachFunctionInAFreshProcessStaysWithinTheStatedBound)
{
#if KESTREL_STACK_MEASURED
    for (const char *engine : supported_engines()) {
        for (const named_call &c : CALLS) {
            for (const long length : {1L, 8L, 1024L}) {
                const fresh::outcome result = fresh::run(engine, [&]() {
                    buffers data;
                    data.in.assign(2048, 0x5C);
                    data.out.assign(2048, 0);
                    data.length = length;
                    // The thread's own first-time work, before any library call, is not
                    // what is measured.
                    (void)depth_of([](buffers &) {}, data);
                    // A schedule of some key, set without the library.
                    for (std::size_t i = 0; i < sizeof data.schedule; ++i) {
                        reinterpret_cast<unsigned char *>(&data.schedule)[i] =
                            static_cast<unsigned char>(i * 29 + 7);
                    }
                    return std::to_string(depth_of(c.run, data));
                });
                ASSERT_TRUE(result.exited) << c.name << " on " << engine;
                const std::size_t needed = std::stoul(result.report);
                EXPECT_LE(needed, STACK_BOUND)
                    << c.name << ", " << length << " bytes, engine " << engine
                    << ", first call in the process: needs " << needed
                    << " bytes of stack, over the bound of " << STACK_BOUND;
                RecordProperty(std::string(engine) + " first " + c.name + " " +
                                   std::to_string(length),
                               std::to_string(needed));
            }
        }
    }
#else
    GTEST_SKIP() << "stack depth is stated for optimised builds without AddressSanitizer, "
                    "on systems with POSIX threads";
#endif
}

TEST(Stack, EveryCallStaysWithinTheStatedBound)
{
#if KESTREL_STACK_MEASURED
    for (const char *engine : supported_engines()) {
        const fresh::outcome result = fresh::run(engine, []() {
            buffers data;
            const std::size_t longest = std::size_t{64} * 1024 + 13;
            data.in.assign(longest + 8, 0x5C);
            data.out.assign(longest + 8, 0);
            BF_set_key(&data.schedule, 16, data.in.data());
            // Every call runs once beforehand, and once on a painted stack, so that the thread's
            // own first-time work is not what is measured.
            for (const long length : {8L, 64L}) {
                data.length = length;
                for (const named_call &c : CALLS) {
                    c.run(data);
                }
            }
            (void)depth_of(CALLS[0].run, data);
            std::string report;
            for (const long length : {8L, 64L, 200L, 1024L, static_cast<long>(longest)}) {
                data.length = length;
                for (const named_call &c : CALLS) {
                    report += std::string(c.name) + ", " + std::to_string(length) + " bytes\n" +
                              std::to_string(depth_of(c.run, data)) + "\n";
                }
            }
            return report;
        });
        ASSERT_TRUE(result.exited) << "engine " << engine;
        std::istringstream lines(result.report);
        for (std::string what, depth; std::getline(lines, what) && std::getline(lines, depth);) {
            const std::size_t needed = std::stoul(depth);
            EXPECT_LE(needed, STACK_BOUND) << what << ", engine " << engine << ": needs " << needed
                                           << " bytes of stack, over the bound of " << STACK_BOUND;
            RecordProperty(std::string(engine) + " " + what, std::to_string(needed));
        }
    }
#else
    GTEST_SKIP() << "stack depth is stated for optimised builds without AddressSanitizer, "
                    "on systems with POSIX threads";
#endif
}

} // namespace

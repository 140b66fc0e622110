// SPDX-License-Identifier: MIT
// What both benchmarks say about the machine they ran on.
#ifndef KESTREL_BENCH_MACHINE_H
#define KESTREL_BENCH_MACHINE_H

#include "engine.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#if KESTREL_X86_64
#include <cpuid.h>
#else
#include <sys/utsname.h>
#endif

namespace bench {

// The core clock, from chains of dependent additions of one cycle each, so that the turbo and
// power states of this very run are in it; the best of `attempts`.
inline double measure_core_clock_hz(int attempts)
{
    constexpr std::uint64_t ITERATIONS = 20'000'000;
    constexpr std::uint64_t ADDS_PER_ITERATION = 10;
    double best = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::uint64_t value = 0;
        const auto start = std::chrono::steady_clock::now();
        for (std::uint64_t i = 0; i < ITERATIONS; ++i) {
            asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                         "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
                         : "+r"(value));
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const double hz = static_cast<double>(ITERATIONS * ADDS_PER_ITERATION) / elapsed.count();
        best = hz > best ? hz : best;
    }
    return best;
}

// The processor as /proc/cpuinfo names it, or "unknown".
inline std::string cpu_model()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            return line.substr(line.find(':') + 2);
        }
    }
    return "unknown";
}

// The processor a figure came from: on x86-64 its CPUID vendor, family, model and name; on
// other targets the lines /proc/cpuinfo has for it, or the machine uname reports.
inline std::string processor()
{
#if KESTREL_X86_64
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    __cpuid(0, a, b, c, d);
    char vendor[13] = {};
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    __cpuid(1, a, b, c, d);
    const unsigned base_family = (a >> 8) & 0xF;
    const unsigned family = base_family == 0xF ? base_family + ((a >> 20) & 0xFF) : base_family;
    const unsigned model = base_family == 0xF || base_family == 6
                               ? ((a >> 4) & 0xF) | (((a >> 16) & 0xF) << 4)
                               : (a >> 4) & 0xF;
    char name[49] = {};
    __cpuid(0x80000000, a, b, c, d);
    if (a >= 0x80000004) {
        for (unsigned leaf = 0; leaf < 3; ++leaf) {
            __cpuid(0x80000002 + leaf, a, b, c, d);
            const unsigned words[4] = {a, b, c, d};
            std::memcpy(name + std::size_t{16} * leaf, words, sizeof words);
        }
    }
    std::string trimmed = name;
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    return std::string(vendor) + ", CPUID family " + std::to_string(family) + ", model " +
           std::to_string(model) + ", " + trimmed;
#else
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string described;
    std::string seen = "|";
    for (std::string line; std::getline(cpuinfo, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, colon);
        key.erase(key.find_last_not_of(" \t") + 1);
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        for (const char *wanted :
             {"vendor_id", "model name", "cpu model", "CPU implementer", "CPU architecture",
              "CPU variant", "CPU part", "cpu", "machine", "Processor"}) {
            // The first processor's lines are enough.
            if (key == wanted && seen.find("|" + key + "|") == std::string::npos) {
                described += (described.empty() ? "" : ", ") + key + " " + value;
                seen += key + "|";
            }
        }
    }
    if (described.empty()) {
        utsname system{};
        described = uname(&system) == 0 ? std::string(system.machine) : "unknown";
    }
    return described;
#endif
}

// The compiler this benchmark, and with it the library, was built by.
inline std::string compiler()
{
#if defined(__clang__)
    return "clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "unknown";
#endif
}

} // namespace bench

#endif

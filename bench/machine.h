// SPDX-License-Identifier: MIT
// What both benchmarks say about the machine they ran on.
#ifndef KESTREL_BENCH_MACHINE_H
#define KESTREL_BENCH_MACHINE_H

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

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

} // namespace bench

#endif

// SPDX-License-Identifier: MIT
// Throughput of every library operation on a 1 MiB buffer with a 16-byte key, in MB/s and in
// core cycles per byte. The core clock is measured in the same run with a chain of dependent
// additions, one cycle each, so turbo and power states are accounted for. The cycle counters
// are plain numbers, timed around the benchmark loop itself; the comparison with other
// libraries is peer_bench.
#include "kestrel32/blowfish.h"
#include "machine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every benchmark builds its key material and data first and creates a loop_timer last, so set-up
// stays outside the measured time. After the loop, the timer's wall time is scaled by
// CORE_CLOCK_HZ into cycles, through report for the data benchmarks and directly in set_key_16.
// Chaining state lives in buffers and runs on from one iteration to the next, so later iterations
// meet the same input with a different vector.
constexpr std::size_t BUFFER_BYTES = 1 << 20;

// Initialised before main runs. Five attempts of 200 million additions take about 0.25 s at 4 GHz,
// and the fastest attempt sets the scale for all cycle figures.
const double CORE_CLOCK_HZ = bench::measure_core_clock_hz(5);

const unsigned char KEY16[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                 0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};

BF_KEY_SCHEDULE key16_schedule()
{
    BF_KEY_SCHEDULE schedule;
    BF_set_key(&schedule, 16, KEY16);
    return schedule;
}

// Wall time of the benchmark loop, for the cycle counters.
struct loop_timer {
    // Starts at construction, so declare the timer directly before the loop.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    // Reads the clock when called, so anything between the loop and this call is counted too. At 4
    // GHz, 0.5 s gives 2e9 cycles.
    double cycles() const
    {
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        return elapsed.count() * CORE_CLOCK_HZ;
    }
};

void report(benchmark::State &state, const loop_timer &timer, double bytes_per_iteration)
{
    // 100 iterations over 1 MiB make 104,857,600 bytes; 1,048,576,000 cycles would then report 10
    // cycles per byte.
    const double bytes = bytes_per_iteration * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["cycles_per_byte"] = benchmark::Counter(timer.cycles() / bytes);
}

struct buffers {
    std::vector<unsigned char> in = std::vector<unsigned char>(BUFFER_BYTES, 0x5A);
    // Filling the vector with zeros touches its memory before timing begins, which keeps first-use
    // page faults out of the loop.
    std::vector<unsigned char> out = std::vector<unsigned char>(BUFFER_BYTES);
    unsigned char ivec[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    // Position within the current 8-byte keystream block. The buffer holds exactly 131,072 blocks,
    // so each call ends where it began, at 0.
    int num = 0;
};

// Decryption gets the same 0x5A fill rather than real ciphertext; the output is never checked
// here.
void cbc(benchmark::State &state, int enc)
{
    const auto schedule = key16_schedule();
    buffers data;
    const loop_timer timer;
    for (auto _ : state) {
        BF_cbc_encrypt(data.in.data(), data.out.data(), BUFFER_BYTES, &schedule, data.ivec, enc);
        benchmark::DoNotOptimize(data.out.data());
    }
    report(state, timer, BUFFER_BYTES);
}

void cfb64(benchmark::State &state, int enc)
{
    const auto schedule = key16_schedule();
    buffers data;
    const loop_timer timer;
    for (auto _ : state) {
        BF_cfb64_encrypt(data.in.data(), data.out.data(), BUFFER_BYTES, &schedule, data.ivec,
                         &data.num, enc);
        benchmark::DoNotOptimize(data.out.data());
    }
    report(state, timer, BUFFER_BYTES);
}

void cbc_encrypt(benchmark::State &state)
{
    cbc(state, 1);
}
void cbc_decrypt(benchmark::State &state)
{
    cbc(state, 0);
}
void cfb64_encrypt(benchmark::State &state)
{
    cfb64(state, 1);
}
void cfb64_decrypt(benchmark::State &state)
{
    cfb64(state, 0);
}

void ofb64(benchmark::State &state)
{
    const auto schedule = key16_schedule();
    buffers data;
    const loop_timer timer;
    for (auto _ : state) {
        BF_ofb64_encrypt(data.in.data(), data.out.data(), BUFFER_BYTES, &schedule, data.ivec,
                         &data.num);
        benchmark::DoNotOptimize(data.out.data());
    }
    report(state, timer, BUFFER_BYTES);
}

void ecb_per_block(benchmark::State &state)
{
    const auto schedule = key16_schedule();
    buffers data;
    const loop_timer timer;
    for (auto _ : state) {
        // Makes 131,072 calls an iteration, so the figure includes the call and engine lookup for
        // each block.
        for (std::size_t offset = 0; offset < BUFFER_BYTES; offset += 8) {
            BF_ecb_encrypt(data.in.data() + offset, data.out.data() + offset, &schedule, 1);
        }
        benchmark::DoNotOptimize(data.out.data());
    }
    report(state, timer, BUFFER_BYTES);
}

void encrypt_per_block(benchmark::State &state)
{
    const auto schedule = key16_schedule();
    // Encrypted in place as 131,072 word pairs, so each iteration takes the previous one's output
    // as input, with no byte loading or storing.
    std::vector<uint32_t> words(BUFFER_BYTES / 4, 0x01234567);
    const loop_timer timer;
    for (auto _ : state) {
        for (std::size_t i = 0; i < words.size(); i += 2) {
            BF_encrypt(&words[i], &schedule);
        }
        benchmark::DoNotOptimize(words.data());
    }
    report(state, timer, BUFFER_BYTES);
}

void set_key_16(benchmark::State &state)
{
    BF_KEY_SCHEDULE schedule;
    const loop_timer timer;
    for (auto _ : state) {
        BF_set_key(&schedule, 16, KEY16);
        benchmark::DoNotOptimize(&schedule);
    }
    // Reported per key setup: cycles for one whole setup.
    state.counters["cycles_per_setup"] =
        benchmark::Counter(timer.cycles() / static_cast<double>(state.iterations()));
}

} // namespace

// Registration order is run order, and the function names are what a benchmark filter matches.
BENCHMARK(cbc_encrypt);
BENCHMARK(cbc_decrypt);
BENCHMARK(cfb64_encrypt);
BENCHMARK(cfb64_decrypt);
BENCHMARK(ofb64);
BENCHMARK(ecb_per_block);
BENCHMARK(encrypt_per_block);
BENCHMARK(set_key_16);

int main(int argc, char **argv)
{
    // Context must be added before the run starts, because the reporter prints it ahead of the
    // results.
    benchmark::AddCustomContext("cpu_model", bench::cpu_model());
    benchmark::AddCustomContext("core_clock_ghz", std::to_string(CORE_CLOCK_HZ / 1e9));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

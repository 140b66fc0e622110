// SPDX-License-Identifier: MIT
// Our library beside two independent Blowfish implementations, nettle and libgcrypt, on the
// same operations in the same process: 1 MiB buffers and a 16-byte key. Absolute timings move
// between machines, runs and cores, so the evidence is the ratio to the fastest peer timed in
// the same rounds. Every peer's output is first checked against ours byte for byte; a mismatch
// stops the run. The libraries take turns run by run, the first place rotating from round to
// round, so that a quiet or a busy spell of a shared machine falls on all of them; each keeps
// its best time over all rounds.
//
//     taskset -c 3 build/bench/bin/peer_bench [rounds, default 21]
#include "kestrel32/blowfish.h"
#include "machine.h"

#include <gcrypt.h>
#include <nettle/blowfish.h>
#include <nettle/cbc.h>
#include <nettle/cfb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t BUFFER_BYTES = 1 << 20;
constexpr int SETUPS_PER_RUN = 200;
constexpr int RUNS_PER_TURN = 3;

const unsigned char KEY16[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                 0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};
const unsigned char IV[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

[[noreturn]] void fail(const std::string &message)
{
    (void)std::fprintf(stderr, "peer_bench: %s\n", message.c_str());
    std::exit(1);
}

// Everything the runs share: the input, and each library's expanded key and mode handles.
struct workspace {
    std::vector<unsigned char> in = std::vector<unsigned char>(BUFFER_BYTES);
    BF_KEY_SCHEDULE ours{};
    blowfish_ctx nettle{};
    gcry_cipher_hd_t gcrypt_ecb = nullptr;
    gcry_cipher_hd_t gcrypt_cbc = nullptr;
    gcry_cipher_hd_t gcrypt_cfb = nullptr;
    gcry_cipher_hd_t gcrypt_ofb = nullptr;
};

void check_gcrypt(gcry_error_t error, const char *what)
{
    if (error != 0) {
        fail(std::string("libgcrypt: ") + what + ": " + gcry_strerror(error));
    }
}

gcry_cipher_hd_t open_gcrypt(int mode)
{
    gcry_cipher_hd_t handle = nullptr;
    check_gcrypt(gcry_cipher_open(&handle, GCRY_CIPHER_BLOWFISH, mode, 0), "cipher_open");
    check_gcrypt(gcry_cipher_setkey(handle, KEY16, sizeof KEY16), "setkey");
    return handle;
}

void set_up(workspace &w)
{
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
        fail("libgcrypt is older than its header");
    }
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    for (std::size_t i = 0; i < w.in.size(); ++i) {
        w.in[i] = static_cast<unsigned char>(i * 167 + (i >> 9));
    }
    BF_set_key(&w.ours, sizeof KEY16, KEY16);
    blowfish128_set_key(&w.nettle, KEY16);
    w.gcrypt_ecb = open_gcrypt(GCRY_CIPHER_MODE_ECB);
    w.gcrypt_cbc = open_gcrypt(GCRY_CIPHER_MODE_CBC);
    w.gcrypt_cfb = open_gcrypt(GCRY_CIPHER_MODE_CFB);
    w.gcrypt_ofb = open_gcrypt(GCRY_CIPHER_MODE_OFB);
}

// One run of an operation: the whole buffer from the fixed vector into `out`.
using run_function = void (*)(workspace &, unsigned char *out);

// Key setup is checked through the block it then encrypts.
void ours_set_key(workspace &w, unsigned char *out)
{
    BF_KEY_SCHEDULE schedule;
    for (int i = 0; i < SETUPS_PER_RUN; ++i) {
        BF_set_key(&schedule, sizeof KEY16, KEY16);
        asm volatile("" : : "r"(&schedule) : "memory");
    }
    BF_ecb_encrypt(w.in.data(), out, &schedule, 1);
}

void nettle_set_key(workspace &w, unsigned char *out)
{
    blowfish_ctx context;
    for (int i = 0; i < SETUPS_PER_RUN; ++i) {
        blowfish128_set_key(&context, KEY16);
        asm volatile("" : : "r"(&context) : "memory");
    }
    blowfish_encrypt(&context, 8, out, w.in.data());
}

void gcrypt_set_key(workspace &w, unsigned char *out)
{
    for (int i = 0; i < SETUPS_PER_RUN; ++i) {
        check_gcrypt(gcry_cipher_setkey(w.gcrypt_ecb, KEY16, sizeof KEY16), "setkey");
    }
    check_gcrypt(gcry_cipher_encrypt(w.gcrypt_ecb, out, 8, w.in.data(), 8), "encrypt");
}

template <int enc>
void ours_ecb(workspace &w, unsigned char *out)
{
    for (std::size_t offset = 0; offset < BUFFER_BYTES; offset += 8) {
        BF_ecb_encrypt(w.in.data() + offset, out + offset, &w.ours, enc);
    }
}

template <int enc>
void nettle_ecb(workspace &w, unsigned char *out)
{
    for (std::size_t offset = 0; offset < BUFFER_BYTES; offset += 8) {
        (enc != 0 ? blowfish_encrypt : blowfish_decrypt)(&w.nettle, 8, out + offset,
                                                         w.in.data() + offset);
    }
}

template <int enc>
void gcrypt_ecb(workspace &w, unsigned char *out)
{
    for (std::size_t offset = 0; offset < BUFFER_BYTES; offset += 8) {
        const gcry_error_t error =
            enc != 0 ? gcry_cipher_encrypt(w.gcrypt_ecb, out + offset, 8, w.in.data() + offset, 8)
                     : gcry_cipher_decrypt(w.gcrypt_ecb, out + offset, 8, w.in.data() + offset, 8);
        check_gcrypt(error, "ecb");
    }
}

template <int enc>
void ours_cbc(workspace &w, unsigned char *out)
{
    unsigned char ivec[8];
    std::memcpy(ivec, IV, sizeof ivec);
    BF_cbc_encrypt(w.in.data(), out, BUFFER_BYTES, &w.ours, ivec, enc);
}

auto *const NETTLE_ENCRYPT = reinterpret_cast<nettle_cipher_func *>(&blowfish_encrypt);
auto *const NETTLE_DECRYPT = reinterpret_cast<nettle_cipher_func *>(&blowfish_decrypt);

template <int enc>
void nettle_cbc(workspace &w, unsigned char *out)
{
    unsigned char ivec[8];
    std::memcpy(ivec, IV, sizeof ivec);
    (enc != 0 ? cbc_encrypt(&w.nettle, NETTLE_ENCRYPT, 8, ivec, BUFFER_BYTES, out, w.in.data())
              : cbc_decrypt(&w.nettle, NETTLE_DECRYPT, 8, ivec, BUFFER_BYTES, out, w.in.data()));
}

// libgcrypt's modes through one handle each, restarted from the vector every run.
template <int enc>
void gcrypt_mode(gcry_cipher_hd_t handle, workspace &w, unsigned char *out)
{
    check_gcrypt(gcry_cipher_setiv(handle, IV, sizeof IV), "setiv");
    const gcry_error_t error =
        enc != 0 ? gcry_cipher_encrypt(handle, out, BUFFER_BYTES, w.in.data(), BUFFER_BYTES)
                 : gcry_cipher_decrypt(handle, out, BUFFER_BYTES, w.in.data(), BUFFER_BYTES);
    check_gcrypt(error, "mode");
}

template <int enc>
void gcrypt_cbc(workspace &w, unsigned char *out)
{
    gcrypt_mode<enc>(w.gcrypt_cbc, w, out);
}

template <int enc>
void ours_cfb64(workspace &w, unsigned char *out)
{
    unsigned char ivec[8];
    std::memcpy(ivec, IV, sizeof ivec);
    int num = 0;
    BF_cfb64_encrypt(w.in.data(), out, BUFFER_BYTES, &w.ours, ivec, &num, enc);
}

// Nettle's CFB is the full-block feedback, CFB-64 for Blowfish; both directions encrypt.
template <int enc>
void nettle_cfb64(workspace &w, unsigned char *out)
{
    unsigned char ivec[8];
    std::memcpy(ivec, IV, sizeof ivec);
    (enc != 0 ? cfb_encrypt : cfb_decrypt)(&w.nettle, NETTLE_ENCRYPT, 8, ivec, BUFFER_BYTES, out,
                                           w.in.data());
}

template <int enc>
void gcrypt_cfb64(workspace &w, unsigned char *out)
{
    gcrypt_mode<enc>(w.gcrypt_cfb, w, out);
}

void ours_ofb64(workspace &w, unsigned char *out)
{
    unsigned char ivec[8];
    std::memcpy(ivec, IV, sizeof ivec);
    int num = 0;
    BF_ofb64_encrypt(w.in.data(), out, BUFFER_BYTES, &w.ours, ivec, &num);
}

void gcrypt_ofb64(workspace &w, unsigned char *out)
{
    gcrypt_mode<1>(w.gcrypt_ofb, w, out);
}

constexpr int LIBRARIES = 3;
const char *const LIBRARY_NAMES[LIBRARIES] = {"kestrel32", "nettle", "libgcrypt"};

// One row of the table. A null run means the library offers no such operation in its API.
struct operation {
    const char *name;
    run_function runs[LIBRARIES];
    std::size_t checked_bytes;
    double units_per_run;
    const char *unit;
};

const operation OPERATIONS[] = {
    {"key setup, 16-byte key", {ours_set_key, nettle_set_key, gcrypt_set_key}, 8, SETUPS_PER_RUN,
     "cycles/setup"},
    {"ECB encryption, one call a block", {ours_ecb<1>, nettle_ecb<1>, gcrypt_ecb<1>},
     BUFFER_BYTES, BUFFER_BYTES, "cycles/byte"},
    {"ECB decryption, one call a block", {ours_ecb<0>, nettle_ecb<0>, gcrypt_ecb<0>},
     BUFFER_BYTES, BUFFER_BYTES, "cycles/byte"},
    {"CBC encryption", {ours_cbc<1>, nettle_cbc<1>, gcrypt_cbc<1>}, BUFFER_BYTES, BUFFER_BYTES,
     "cycles/byte"},
    {"CBC decryption", {ours_cbc<0>, nettle_cbc<0>, gcrypt_cbc<0>}, BUFFER_BYTES, BUFFER_BYTES,
     "cycles/byte"},
    {"CFB-64 encryption", {ours_cfb64<1>, nettle_cfb64<1>, gcrypt_cfb64<1>}, BUFFER_BYTES,
     BUFFER_BYTES, "cycles/byte"},
    {"CFB-64 decryption", {ours_cfb64<0>, nettle_cfb64<0>, gcrypt_cfb64<0>}, BUFFER_BYTES,
     BUFFER_BYTES, "cycles/byte"},
    {"OFB-64", {ours_ofb64, nullptr, gcrypt_ofb64}, BUFFER_BYTES, BUFFER_BYTES, "cycles/byte"},
};

void check_peers(workspace &w)
{
    std::vector<unsigned char> expected(BUFFER_BYTES);
    std::vector<unsigned char> got(BUFFER_BYTES);
    for (const operation &op : OPERATIONS) {
        op.runs[0](w, expected.data());
        for (int library = 1; library < LIBRARIES; ++library) {
            if (op.runs[library] == nullptr) {
                continue;
            }
            std::fill(got.begin(), got.end(), 0);
            op.runs[library](w, got.data());
            const auto where = std::mismatch(expected.begin(),
                                             expected.begin() + static_cast<long>(op.checked_bytes),
                                             got.begin());
            if (where.first != expected.begin() + static_cast<long>(op.checked_bytes)) {
                fail(std::string(LIBRARY_NAMES[library]) + "'s " + op.name +
                     " differs from kestrel32's at byte " +
                     std::to_string(where.first - expected.begin()) + "; nothing was timed");
            }
        }
    }
}

double seconds_of(run_function run, workspace &w, unsigned char *out)
{
    const auto start = std::chrono::steady_clock::now();
    run(w, out);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

} // namespace

int main(int argc, char **argv)
{
    long rounds = 21;
    if (argc > 1) {
        char *end = nullptr;
        rounds = std::strtol(argv[1], &end, 10);
        if (*end != '\0' || rounds < 1 || rounds > 1000) {
            fail("the number of rounds must be a number from 1 to 1000");
        }
    }
    workspace w;
    set_up(w);
    check_peers(w);

    constexpr std::size_t OPERATION_COUNT = std::size(OPERATIONS);
    double best[OPERATION_COUNT][LIBRARIES];
    for (auto &row : best) {
        std::fill(std::begin(row), std::end(row), 1e30);
    }
    std::vector<unsigned char> out(BUFFER_BYTES);
    double clock_hz = 0;
    for (long round = 0; round < rounds; ++round) {
        clock_hz = std::max(clock_hz, bench::measure_core_clock_hz(1));
        for (std::size_t op = 0; op < OPERATION_COUNT; ++op) {
            for (int repeat = 0; repeat < RUNS_PER_TURN; ++repeat) {
                for (int turn = 0; turn < LIBRARIES; ++turn) {
                    const auto library = static_cast<int>((turn + round) % LIBRARIES);
                    const run_function run = OPERATIONS[op].runs[library];
                    if (run != nullptr) {
                        best[op][library] =
                            std::min(best[op][library], seconds_of(run, w, out.data()));
                    }
                }
            }
        }
    }

    std::printf("%s, core clock %.2f GHz measured in this run; 1 MiB buffers, best of %ld "
                "rounds\n\n",
                bench::cpu_model().c_str(), clock_hz / 1e9, rounds);
    std::printf("| operation | unit | kestrel32 | nettle | libgcrypt | kestrel32's speed over "
                "the fastest peer's |\n|---|---|---|---|---|---|\n");
    for (std::size_t op = 0; op < OPERATION_COUNT; ++op) {
        const operation &row = OPERATIONS[op];
        std::printf("| %s | %s", row.name, row.unit);
        double fastest_peer = 1e30;
        for (int library = 0; library < LIBRARIES; ++library) {
            if (row.runs[library] == nullptr) {
                std::printf(" | not offered");
                continue;
            }
            const double cycles = best[op][library] * clock_hz / row.units_per_run;
            std::printf(cycles >= 1000 ? " | %.0f" : " | %.2f", cycles);
            if (library > 0) {
                fastest_peer = std::min(fastest_peer, best[op][library]);
            }
        }
        std::printf(" | %.2f |\n", fastest_peer / best[op][0]);
    }
    gcry_cipher_close(w.gcrypt_ecb);
    gcry_cipher_close(w.gcrypt_cbc);
    gcry_cipher_close(w.gcrypt_cfb);
    gcry_cipher_close(w.gcrypt_ofb);
    return 0;
}

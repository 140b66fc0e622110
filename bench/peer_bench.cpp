// SPDX-License-Identifier: MIT
// Our library beside two independent Blowfish implementations, nettle and libgcrypt, on the
// same operations in the same process, with a 16-byte key: key setup, single blocks, and the
// chaining modes over a sweep of message lengths from 64 bytes to 1 MiB. Absolute timings move
// between machines, runs and cores, so the evidence is the ratio to the fastest peer timed in
// the same rounds. Every peer's output is first checked against ours byte for byte, at every
// length; a mismatch stops the run. A timed region holds the same work for every library: the
// same number of messages of one length, each started from the fixed vector, from and to the
// same 64-byte-aligned buffers. The libraries take turns run by run, the first place rotating from
// round to round, so that a quiet or a busy spell of a shared machine falls on all of them; each
// keeps its best time over all rounds. The heading names the processor, the engine that ran (the
// library's own choice, made by its objects built in here, KESTREL32_ENGINE included) and the
// compiler. --decryption times only CBC and CFB-64 decryption, at a few lengths: a quick look
// on a new processor.
//
//     taskset -c 3 build/bench/bin/peer_bench [--decryption] [rounds, default 21]
#include "engine.h"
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
// Short messages are repeated until a timed region holds at least this much.
constexpr std::size_t REGION_BYTES = 1 << 17;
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
// 64-byte aligned, so that every library reads and writes the same cache lines.
struct aligned_buffer {
    std::vector<unsigned char> storage = std::vector<unsigned char>(BUFFER_BYTES + 64);
    unsigned char *data()
    {
        const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        return storage.data() + ((64 - address % 64) % 64);
    }
};

struct workspace {
    aligned_buffer in;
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
    for (std::size_t i = 0; i < BUFFER_BYTES; ++i) {
        w.in.data()[i] = static_cast<unsigned char>(i * 167 + (i >> 9));
    }
    BF_set_key(&w.ours, sizeof KEY16, KEY16);
    blowfish128_set_key(&w.nettle, KEY16);
    w.gcrypt_ecb = open_gcrypt(GCRY_CIPHER_MODE_ECB);
    w.gcrypt_cbc = open_gcrypt(GCRY_CIPHER_MODE_CBC);
    w.gcrypt_cfb = open_gcrypt(GCRY_CIPHER_MODE_CFB);
    w.gcrypt_ofb = open_gcrypt(GCRY_CIPHER_MODE_OFB);
}

// One run of an operation: `messages` messages of `length` bytes from the start of the input
// into `out`, each from the fixed vector. Key setup and single blocks take the whole buffer.
using run_function = void (*)(workspace &, unsigned char *out, std::size_t length,
                              std::size_t messages);

// Key setup is checked through the block it then encrypts.
void ours_set_key(workspace &w, unsigned char *out, std::size_t /*length*/,
                  std::size_t /*messages*/)
{
    BF_KEY_SCHEDULE schedule;
    for (int i = 0; i < SETUPS_PER_RUN; ++i) {
        BF_set_key(&schedule, sizeof KEY16, KEY16);
        asm volatile("" : : "r"(&schedule) : "memory");
    }
    BF_ecb_encrypt(w.in.data(), out, &schedule, 1);
}

void nettle_set_key(workspace &w, unsigned char *out, std::size_t /*length*/,
                    std::size_t /*messages*/)
{
    blowfish_ctx context;
    for (int i = 0; i < SETUPS_PER_RUN; ++i) {
        blowfish128_set_key(&context, KEY16);
        asm volatile("" : : "r"(&context) : "memory");
    }
    blowfish_encrypt(&context, 8, out, w.in.data());
}

void gcrypt_set_key(workspace &w, unsigned char *out, std::size_t /*length*/,
                    std::size_t /*messages*/)
{
    for (int i = 0; i < SETUPS_PER_RUN; ++i) {
        check_gcrypt(gcry_cipher_setkey(w.gcrypt_ecb, KEY16, sizeof KEY16), "setkey");
    }
    check_gcrypt(gcry_cipher_encrypt(w.gcrypt_ecb, out, 8, w.in.data(), 8), "encrypt");
}

template <int enc>
void ours_ecb(workspace &w, unsigned char *out, std::size_t length, std::size_t /*messages*/)
{
    for (std::size_t offset = 0; offset < length; offset += 8) {
        BF_ecb_encrypt(w.in.data() + offset, out + offset, &w.ours, enc);
    }
}

template <int enc>
void nettle_ecb(workspace &w, unsigned char *out, std::size_t length, std::size_t /*messages*/)
{
    for (std::size_t offset = 0; offset < length; offset += 8) {
        (enc != 0 ? blowfish_encrypt : blowfish_decrypt)(&w.nettle, 8, out + offset,
                                                         w.in.data() + offset);
    }
}

template <int enc>
void gcrypt_ecb(workspace &w, unsigned char *out, std::size_t length, std::size_t /*messages*/)
{
    for (std::size_t offset = 0; offset < length; offset += 8) {
        const gcry_error_t error =
            enc != 0 ? gcry_cipher_encrypt(w.gcrypt_ecb, out + offset, 8, w.in.data() + offset, 8)
                     : gcry_cipher_decrypt(w.gcrypt_ecb, out + offset, 8, w.in.data() + offset, 8);
        check_gcrypt(error, "ecb");
    }
}

template <int enc>
void ours_cbc(workspace &w, unsigned char *out, std::size_t length, std::size_t messages)
{
    for (std::size_t m = 0; m < messages; ++m) {
        unsigned char ivec[8];
        std::memcpy(ivec, IV, sizeof ivec);
        BF_cbc_encrypt(w.in.data(), out, static_cast<long>(length), &w.ours, ivec, enc);
    }
}

auto *const NETTLE_ENCRYPT = reinterpret_cast<nettle_cipher_func *>(&blowfish_encrypt);
auto *const NETTLE_DECRYPT = reinterpret_cast<nettle_cipher_func *>(&blowfish_decrypt);

template <int enc>
void nettle_cbc(workspace &w, unsigned char *out, std::size_t length, std::size_t messages)
{
    for (std::size_t m = 0; m < messages; ++m) {
        unsigned char ivec[8];
        std::memcpy(ivec, IV, sizeof ivec);
        (enc != 0 ? cbc_encrypt(&w.nettle, NETTLE_ENCRYPT, 8, ivec, length, out, w.in.data())
                  : cbc_decrypt(&w.nettle, NETTLE_DECRYPT, 8, ivec, length, out, w.in.data()));
    }
}

// libgcrypt's modes through one handle each, restarted from the vector for every message.
template <int enc>
void gcrypt_mode(gcry_cipher_hd_t handle, workspace &w, unsigned char *out, std::size_t length,
                 std::size_t messages)
{
    for (std::size_t m = 0; m < messages; ++m) {
        check_gcrypt(gcry_cipher_setiv(handle, IV, sizeof IV), "setiv");
        const gcry_error_t error =
            enc != 0 ? gcry_cipher_encrypt(handle, out, length, w.in.data(), length)
                     : gcry_cipher_decrypt(handle, out, length, w.in.data(), length);
        check_gcrypt(error, "mode");
    }
}

template <int enc>
void gcrypt_cbc(workspace &w, unsigned char *out, std::size_t length, std::size_t messages)
{
    gcrypt_mode<enc>(w.gcrypt_cbc, w, out, length, messages);
}

template <int enc>
void ours_cfb64(workspace &w, unsigned char *out, std::size_t length, std::size_t messages)
{
    for (std::size_t m = 0; m < messages; ++m) {
        unsigned char ivec[8];
        std::memcpy(ivec, IV, sizeof ivec);
        int num = 0;
        BF_cfb64_encrypt(w.in.data(), out, static_cast<long>(length), &w.ours, ivec, &num, enc);
    }
}

// Nettle's CFB is the full-block feedback, CFB-64 for Blowfish; both directions encrypt.
template <int enc>
void nettle_cfb64(workspace &w, unsigned char *out, std::size_t length, std::size_t messages)
{
    for (std::size_t m = 0; m < messages; ++m) {
        unsigned char ivec[8];
        std::memcpy(ivec, IV, sizeof ivec);
        (enc != 0 ? cfb_encrypt : cfb_decrypt)(&w.nettle, NETTLE_ENCRYPT, 8, ivec, length, out,
                                               w.in.data());
    }
}

template <int enc>
void gcrypt_cfb64(workspace &w, unsigned char *out, std::size_t length, std::size_t messages)
{
    gcrypt_mode<enc>(w.gcrypt_cfb, w, out, length, messages);
}

void ours_ofb64(workspace &w, unsigned char *out, std::size_t length, std::size_t messages)
{
    for (std::size_t m = 0; m < messages; ++m) {
        unsigned char ivec[8];
        std::memcpy(ivec, IV, sizeof ivec);
        int num = 0;
        BF_ofb64_encrypt(w.in.data(), out, static_cast<long>(length), &w.ours, ivec, &num);
    }
}

void gcrypt_ofb64(workspace &w, unsigned char *out, std::size_t length, std::size_t messages)
{
    gcrypt_mode<1>(w.gcrypt_ofb, w, out, length, messages);
}

constexpr int LIBRARIES = 3;
const char *const LIBRARY_NAMES[LIBRARIES] = {"kestrel32", "nettle", "libgcrypt"};

// An operation of the table. A null run means the library offers no such operation in its
// API. Operations that are not swept run once, over the whole buffer.
struct operation {
    const char *name;
    run_function runs[LIBRARIES];
    bool swept;
    bool per_setup;
};

const operation OPERATIONS[] = {
    {"key setup, 16-byte key", {ours_set_key, nettle_set_key, gcrypt_set_key}, false, true},
    {"ECB encryption, one call a block", {ours_ecb<1>, nettle_ecb<1>, gcrypt_ecb<1>}, false, false},
    {"ECB decryption, one call a block", {ours_ecb<0>, nettle_ecb<0>, gcrypt_ecb<0>}, false, false},
    {"CBC encryption", {ours_cbc<1>, nettle_cbc<1>, gcrypt_cbc<1>}, true, false},
    {"CBC decryption", {ours_cbc<0>, nettle_cbc<0>, gcrypt_cbc<0>}, true, false},
    {"CFB-64 encryption", {ours_cfb64<1>, nettle_cfb64<1>, gcrypt_cfb64<1>}, true, false},
    {"CFB-64 decryption", {ours_cfb64<0>, nettle_cfb64<0>, gcrypt_cfb64<0>}, true, false},
    {"OFB-64", {ours_ofb64, nullptr, gcrypt_ofb64}, true, false},
};

// The lengths of the sweep, and some between them that are not multiples of 64 bytes.
const std::size_t LENGTHS[] = {64, 200, 256, 320, 512, 768, 1000, 1024, 4096, 65536, 1 << 20};

// One row of the results: an operation at one length.
struct row {
    const operation *op;
    std::size_t length;
    std::size_t messages;
    double best[LIBRARIES];
};

// The lengths of the decryption-only run.
const std::size_t QUICK_LENGTHS[] = {64, 1024, 65536};

bool is_decryption(const operation &op)
{
    return std::string(op.name).find("decryption") != std::string::npos && op.swept;
}

std::vector<row> rows_to_time(bool decryption_only)
{
    std::vector<row> rows;
    for (const operation &op : OPERATIONS) {
        if (decryption_only) {
            if (is_decryption(op)) {
                for (const std::size_t length : QUICK_LENGTHS) {
                    rows.push_back({&op,
                                    length,
                                    std::max<std::size_t>(1, REGION_BYTES / length),
                                    {1e30, 1e30, 1e30}});
                }
            }
            continue;
        }
        if (!op.swept) {
            rows.push_back({&op, op.per_setup ? 8 : BUFFER_BYTES, 1, {1e30, 1e30, 1e30}});
            continue;
        }
        for (const std::size_t length : LENGTHS) {
            const std::size_t messages = std::max<std::size_t>(1, REGION_BYTES / length);
            rows.push_back({&op, length, messages, {1e30, 1e30, 1e30}});
        }
    }
    return rows;
}

std::string length_label(std::size_t length)
{
    if (length >= (1 << 20) && length % (1 << 20) == 0) {
        return std::to_string(length >> 20) + " MiB";
    }
    if (length >= 1024 && length % 1024 == 0) {
        return std::to_string(length >> 10) + " KiB";
    }
    return std::to_string(length) + " B";
}

void check_peers(workspace &w, const std::vector<row> &rows)
{
    aligned_buffer expected;
    aligned_buffer got;
    for (const row &r : rows) {
        const std::size_t checked = r.op->per_setup ? 8 : r.length;
        std::fill_n(expected.data(), BUFFER_BYTES, 0);
        r.op->runs[0](w, expected.data(), r.length, 1);
        for (int library = 1; library < LIBRARIES; ++library) {
            if (r.op->runs[library] == nullptr) {
                continue;
            }
            std::fill_n(got.data(), BUFFER_BYTES, 0);
            r.op->runs[library](w, got.data(), r.length, 1);
            const auto where =
                std::mismatch(expected.data(), expected.data() + checked, got.data());
            if (where.first != expected.data() + checked) {
                fail(std::string(LIBRARY_NAMES[library]) + "'s " + r.op->name + " at " +
                     length_label(r.length) + " differs from kestrel32's at byte " +
                     std::to_string(where.first - expected.data()) + "; nothing was timed");
            }
        }
    }
}

double seconds_of(const row &r, int library, workspace &w, unsigned char *out)
{
    const run_function run = r.op->runs[library];
    const auto start = std::chrono::steady_clock::now();
    run(w, out, r.length, r.messages);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

} // namespace

int main(int argc, char **argv)
{
    long rounds = 21;
    bool decryption_only = false;
    int next = 1;
    if (next < argc && std::string(argv[next]) == "--decryption") {
        decryption_only = true;
        ++next;
    }
    if (next < argc) {
        char *end = nullptr;
        rounds = std::strtol(argv[next], &end, 10);
        if (*end != '\0' || rounds < 1 || rounds > 1000) {
            fail("the number of rounds must be a number from 1 to 1000");
        }
    }
    workspace w;
    set_up(w);
    std::vector<row> rows = rows_to_time(decryption_only);
    check_peers(w, rows);

    aligned_buffer out;
    double clock_hz = 0;
    for (long round = 0; round < rounds; ++round) {
        clock_hz = std::max(clock_hz, bench::measure_core_clock_hz(1));
        for (row &r : rows) {
            for (int repeat = 0; repeat < RUNS_PER_TURN; ++repeat) {
                for (int turn = 0; turn < LIBRARIES; ++turn) {
                    const auto library = static_cast<int>((turn + round) % LIBRARIES);
                    if (r.op->runs[library] != nullptr) {
                        r.best[library] =
                            std::min(r.best[library], seconds_of(r, library, w, out.data()));
                    }
                }
            }
        }
    }

    const char *pin = std::getenv("KESTREL32_ENGINE");
    std::printf("processor: %s\nengine: %s (KESTREL32_ENGINE%s%s)\ncompiler: %s\n"
                "core clock %.2f GHz measured in this run; best of %ld rounds\n\n",
                bench::processor().c_str(), kestrel::active_engine().name,
                pin == nullptr ? " unset" : "=", pin == nullptr ? "" : pin,
                bench::compiler().c_str(), clock_hz / 1e9, rounds);
    if (decryption_only) {
        std::printf("| kestrel32's speed over the fastest peer's |");
        for (const std::size_t length : QUICK_LENGTHS) {
            std::printf(" %s |", length_label(length).c_str());
        }
        std::printf("\n|---|---|---|---|");
        const operation *current = nullptr;
        for (const row &r : rows) {
            if (r.op != current) {
                current = r.op;
                std::printf("\n| %s |", r.op->name);
            }
            std::printf(" %.2f |", std::min(r.best[1], r.best[2]) / r.best[0]);
        }
        std::printf("\n");
        return 0;
    }
    std::printf("| operation | length | unit | kestrel32 | nettle | libgcrypt | kestrel32's speed "
                "over the fastest peer's |\n|---|---|---|---|---|---|---|\n");
    for (const row &r : rows) {
        const double units =
            r.op->per_setup ? SETUPS_PER_RUN : static_cast<double>(r.length * r.messages);
        std::printf("| %s | %s | %s", r.op->name,
                    r.op->per_setup ? "-" : length_label(r.length).c_str(),
                    r.op->per_setup ? "cycles/setup" : "cycles/byte");
        double fastest_peer = 1e30;
        for (int library = 0; library < LIBRARIES; ++library) {
            if (r.op->runs[library] == nullptr) {
                std::printf(" | not offered");
                continue;
            }
            const double cycles = r.best[library] * clock_hz / units;
            std::printf(cycles >= 1000 ? " | %.0f" : " | %.2f", cycles);
            if (library > 0) {
                fastest_peer = std::min(fastest_peer, r.best[library]);
            }
        }
        std::printf(" | %.2f |\n", fastest_peer / r.best[0]);
    }

    // The ratios alone, one line an operation, for reading a sweep at a glance.
    std::printf("\n| ratio to the fastest peer |");
    for (const std::size_t length : LENGTHS) {
        std::printf(" %s |", length_label(length).c_str());
    }
    std::printf("\n|---|");
    for (std::size_t i = 0; i < std::size(LENGTHS); ++i) {
        std::printf("---|");
    }
    const operation *current = nullptr;
    for (const row &r : rows) {
        if (!r.op->swept) {
            continue;
        }
        if (r.op != current) {
            current = r.op;
            std::printf("\n| %s |", r.op->name);
        }
        const double fastest_peer = std::min(r.best[1], r.best[2]);
        std::printf(" %.2f |", fastest_peer / r.best[0]);
    }
    std::printf("\n");
    gcry_cipher_close(w.gcrypt_ecb);
    gcry_cipher_close(w.gcrypt_cbc);
    gcry_cipher_close(w.gcrypt_cfb);
    gcry_cipher_close(w.gcrypt_ofb);
    return 0;
}

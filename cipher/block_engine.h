// SPDX-License-Identifier: MIT
// The body of every engine. Each engine file defines KESTREL_ENGINE (its namespace, and its
// name in the registry and in KESTREL32_ENGINE) and KESTREL_ENGINE_TARGET (the instruction set
// its functions are compiled for), and in its namespace the struct `primitives` that
// engine_primitives (engine.h) describes. Then it includes this, which defines the engine's
// table, `functions`.
//
// Serial paths (CBC and CFB encryption, OFB, the key expansion) wait on each block, so the
// rounds are arranged for latency: the XOR with the P entry goes into the waiting half early,
// leaving byte extraction, the S-box loads and four operations on the critical path of a round.
// Paths whose blocks are independent (CBC and CFB decryption) interleave INTERLEAVE blocks, so
// their rounds overlap and the arithmetic units stay busy; an engine's long-run path takes
// runs of LONG_RUN_BLOCKS or more first (lanes.h).

#include "block_layout.h"
#include "engine.h"

#include <cstddef>
#include <cstdint>

// Each engine's namespace is its own, so including this once per engine defines each
// function once.
namespace kestrel::KESTREL_ENGINE {

static_assert(engine_primitives<primitives>,
              "an engine file's primitives are those engine_primitives names");

} // namespace kestrel::KESTREL_ENGINE

#include "lanes.h"

namespace kestrel::KESTREL_ENGINE {

constexpr std::size_t INTERLEAVE = 8;

// Hides a value's origin from the optimiser, so that it cannot re-associate XORs and move the
// late round-function value back into the middle of a chain of them.
KESTREL_ENGINE_TARGET inline uint32_t settled(uint32_t value)
{
#if defined(__GNUC__)
    asm("" : "+r"(value));
#endif
    return value;
}

KESTREL_ENGINE_TARGET inline uint32_t round_function(const BF_KEY_SCHEDULE &s, uint32_t x)
{
    return ((s.S[0][primitives::byte_at<24>(x)] + s.S[1][primitives::byte_at<16>(x)]) ^
            s.S[2][primitives::byte_at<8>(x)]) +
           s.S[3][primitives::byte_at<0>(x)];
}

// The rounds between the whitenings: on entry `l` is already XORed with P[0], and the block
// that comes out is (r ^ P[17], l). Serial paths join the last whitening of one block with the
// first of the next, and with the data XOR, into one operation on the critical path.
KESTREL_ENGINE_TARGET inline void encrypt_rounds(const BF_KEY_SCHEDULE &s, uint32_t &l, uint32_t &r)
{
#pragma GCC unroll 8
    for (int i = 0; i < ROUNDS; i += 2) {
        r = settled(r ^ s.P[i + 1]) ^ round_function(s, l);
        l = settled(l ^ s.P[i + 2]) ^ round_function(s, r);
    }
}

KESTREL_ENGINE_TARGET inline void encrypt_pair(const BF_KEY_SCHEDULE &s, uint32_t &left,
                                               uint32_t &right)
{
    uint32_t l = left ^ s.P[0];
    uint32_t r = right;
    encrypt_rounds(s, l, r);
    left = r ^ s.P[ROUNDS + 1];
    right = l;
}

KESTREL_ENGINE_TARGET inline void decrypt_pair(const BF_KEY_SCHEDULE &s, uint32_t &left,
                                               uint32_t &right)
{
    uint32_t l = left ^ s.P[ROUNDS + 1];
    uint32_t r = right;
#pragma GCC unroll 8
    for (int i = ROUNDS; i >= 2; i -= 2) {
        r = settled(r ^ s.P[i]) ^ round_function(s, l);
        l = settled(l ^ s.P[i - 1]) ^ round_function(s, r);
    }
    left = r ^ s.P[0];
    right = l;
}

// `count` blocks at once, each lane its own block; the loops unroll into straight-line code.
template <std::size_t count>
KESTREL_ENGINE_TARGET inline void encrypt_lanes(const BF_KEY_SCHEDULE &s, uint32_t (&l)[count],
                                                uint32_t (&r)[count])
{
#pragma GCC unroll 16
    for (std::size_t j = 0; j < count; ++j) {
        l[j] ^= s.P[0];
    }
#pragma GCC unroll 8
    for (int i = 0; i < ROUNDS; i += 2) {
#pragma GCC unroll 16
        for (std::size_t j = 0; j < count; ++j) {
            r[j] = (r[j] ^ s.P[i + 1]) ^ round_function(s, l[j]);
        }
#pragma GCC unroll 16
        for (std::size_t j = 0; j < count; ++j) {
            l[j] = (l[j] ^ s.P[i + 2]) ^ round_function(s, r[j]);
        }
    }
#pragma GCC unroll 16
    for (std::size_t j = 0; j < count; ++j) {
        const uint32_t out_left = r[j] ^ s.P[ROUNDS + 1];
        r[j] = l[j];
        l[j] = out_left;
    }
}

template <std::size_t count>
KESTREL_ENGINE_TARGET inline void decrypt_lanes(const BF_KEY_SCHEDULE &s, uint32_t (&l)[count],
                                                uint32_t (&r)[count])
{
#pragma GCC unroll 16
    for (std::size_t j = 0; j < count; ++j) {
        l[j] ^= s.P[ROUNDS + 1];
    }
#pragma GCC unroll 8
    for (int i = ROUNDS; i >= 2; i -= 2) {
#pragma GCC unroll 16
        for (std::size_t j = 0; j < count; ++j) {
            r[j] = (r[j] ^ s.P[i]) ^ round_function(s, l[j]);
        }
#pragma GCC unroll 16
        for (std::size_t j = 0; j < count; ++j) {
            l[j] = (l[j] ^ s.P[i - 1]) ^ round_function(s, r[j]);
        }
    }
#pragma GCC unroll 16
    for (std::size_t j = 0; j < count; ++j) {
        const uint32_t out_left = r[j] ^ s.P[0];
        r[j] = l[j];
        l[j] = out_left;
    }
}

KESTREL_ENGINE_TARGET void encrypt(const BF_KEY_SCHEDULE &s, uint32_t &left, uint32_t &right)
{
    encrypt_pair(s, left, right);
}

KESTREL_ENGINE_TARGET void decrypt(const BF_KEY_SCHEDULE &s, uint32_t &left, uint32_t &right)
{
    decrypt_pair(s, left, right);
}

using pair_function = void (*)(const BF_KEY_SCHEDULE &, uint32_t &, uint32_t &);

// The byte order is handled here rather than by the caller, so that the words never leave
// registers between the loads and the rounds.
template <pair_function block_function>
KESTREL_ENGINE_TARGET void ecb_block(const BF_KEY_SCHEDULE &s, const unsigned char *in,
                                     unsigned char *out)
{
    uint32_t left = 0;
    uint32_t right = 0;
    primitives::load_pair(in, left, right);
    block_function(s, left, right);
    primitives::store_pair(left, right, out);
}

KESTREL_ENGINE_TARGET void expand_schedule(BF_KEY_SCHEDULE &s)
{
    uint32_t left = 0;
    uint32_t right = 0;
    for (int i = 0; i < ROUNDS + 2; i += 2) {
        encrypt_pair(s, left, right);
        s.P[i] = left;
        s.P[i + 1] = right;
    }
    for (auto &box : s.S) {
        for (int i = 0; i < 256; i += 2) {
            encrypt_pair(s, left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

KESTREL_ENGINE_TARGET void cbc_encrypt_blocks(const BF_KEY_SCHEDULE &s, const unsigned char *in,
                                              unsigned char *out, std::size_t blocks,
                                              uint32_t chain[2])
{
    const uint32_t first = s.P[0];
    const uint32_t last = s.P[ROUNDS + 1];
    // The left half of the next block function input, before the plaintext is mixed in, is
    // the last block's r ^ last ^ first.
    uint32_t r_out = chain[0] ^ last;
    uint32_t right = chain[1];
    for (std::size_t b = 0; b < blocks; ++b, in += BLOCK_BYTES, out += BLOCK_BYTES) {
        uint32_t l = r_out ^ settled(last ^ first ^ load_word(in));
        uint32_t r = right ^ load_word(in + 4);
        encrypt_rounds(s, l, r);
        primitives::store_pair(r ^ last, l, out);
        r_out = r;
        right = l;
    }
    chain[0] = r_out ^ last;
    chain[1] = right;
}

KESTREL_ENGINE_TARGET void cfb64_encrypt_blocks(const BF_KEY_SCHEDULE &s, const unsigned char *in,
                                                unsigned char *out, std::size_t blocks,
                                                uint32_t chain[2])
{
    const uint32_t first = s.P[0];
    const uint32_t last = s.P[ROUNDS + 1];
    // The register is the last ciphertext block: r_out ^ last ^ plaintext on the left.
    uint32_t l = chain[0] ^ first;
    uint32_t r = chain[1];
    for (std::size_t b = 0; b < blocks; ++b, in += BLOCK_BYTES, out += BLOCK_BYTES) {
        encrypt_rounds(s, l, r);
        uint32_t plain_left = 0;
        uint32_t plain_right = 0;
        primitives::load_pair(in, plain_left, plain_right);
        const uint32_t cipher_right = l ^ plain_right;
        primitives::store_pair(r ^ (last ^ plain_left), cipher_right, out);
        l = r ^ settled(last ^ plain_left ^ first);
        r = cipher_right;
    }
    chain[0] = l ^ first;
    chain[1] = r;
}

KESTREL_ENGINE_TARGET void ofb64_blocks(const BF_KEY_SCHEDULE &s, const unsigned char *in,
                                        unsigned char *out, std::size_t blocks, uint32_t chain[2])
{
    const uint32_t first = s.P[0];
    const uint32_t last = s.P[ROUNDS + 1];
    uint32_t l = chain[0] ^ first;
    uint32_t r = chain[1];
    for (std::size_t b = 0; b < blocks; ++b, in += BLOCK_BYTES, out += BLOCK_BYTES) {
        encrypt_rounds(s, l, r);
        const uint32_t stream_left = r ^ last;
        uint32_t in_left = 0;
        uint32_t in_right = 0;
        primitives::load_pair(in, in_left, in_right);
        primitives::store_pair(in_left ^ stream_left, in_right ^ l, out);
        r = l;
        l = stream_left ^ first;
    }
    chain[0] = l ^ first;
    chain[1] = r;
}

// The group's ciphertext is read before any output is written, and outputs are written from
// the last block down, each block's predecessor read just before its own output: so `in` may
// equal `out`. The block before the group is the carried chain. Groups stay out of line, as
// the long-run path does, so that a call's stack holds the frame of only the path it takes.
template <std::size_t count>
KESTREL_ENGINE_TARGET __attribute__((noinline)) void
cbc_decrypt_group(const BF_KEY_SCHEDULE &s, const unsigned char *in, unsigned char *out,
                  uint32_t chain[2])
{
    uint32_t l[count] = {};
    uint32_t r[count] = {};
#pragma GCC unroll 16
    for (std::size_t j = 0; j < count; ++j) {
        l[j] = load_word(in + BLOCK_BYTES * j);
        r[j] = load_word(in + BLOCK_BYTES * j + 4);
    }
    const uint32_t before_left = chain[0];
    const uint32_t before_right = chain[1];
    chain[0] = l[count - 1];
    chain[1] = r[count - 1];
    decrypt_lanes(s, l, r);
#pragma GCC unroll 16
    for (std::size_t j = count - 1; j > 0; --j) {
        const unsigned char *previous = in + BLOCK_BYTES * (j - 1);
        primitives::store_pair(l[j] ^ load_word(previous), r[j] ^ load_word(previous + 4),
                               out + BLOCK_BYTES * j);
    }
    primitives::store_pair(l[0] ^ before_left, r[0] ^ before_right, out);
}

// The keystream of each block is the encryption of the ciphertext block before it.
template <std::size_t count>
KESTREL_ENGINE_TARGET __attribute__((noinline)) void
cfb64_decrypt_group(const BF_KEY_SCHEDULE &s, const unsigned char *in, unsigned char *out,
                    uint32_t chain[2])
{
    uint32_t l[count] = {};
    uint32_t r[count] = {};
    uint32_t cipher_l[count] = {};
    uint32_t cipher_r[count] = {};
#pragma GCC unroll 16
    for (std::size_t j = 0; j < count; ++j) {
        cipher_l[j] = load_word(in + BLOCK_BYTES * j);
        cipher_r[j] = load_word(in + BLOCK_BYTES * j + 4);
        l[j] = j == 0 ? chain[0] : cipher_l[j - 1];
        r[j] = j == 0 ? chain[1] : cipher_r[j - 1];
    }
    chain[0] = cipher_l[count - 1];
    chain[1] = cipher_r[count - 1];
    encrypt_lanes(s, l, r);
#pragma GCC unroll 16
    for (std::size_t j = 0; j < count; ++j) {
        primitives::store_pair(l[j] ^ cipher_l[j], r[j] ^ cipher_r[j], out + BLOCK_BYTES * j);
    }
}

using group_function = void (*)(const BF_KEY_SCHEDULE &, const unsigned char *, unsigned char *,
                                uint32_t[2]);

// Long runs through the engine's long-run path where it has one, then whole groups of INTERLEAVE
// blocks, then the remaining blocks one at a time.
template <group_function whole_group, group_function single_block, run_function long_run>
KESTREL_ENGINE_TARGET inline void in_groups(const BF_KEY_SCHEDULE &s, const unsigned char *in,
                                            unsigned char *out, std::size_t blocks,
                                            uint32_t chain[2])
{
    std::size_t b = 0;
    if (long_run != nullptr && blocks >= LONG_RUN_BLOCKS) {
        b = long_run(s, in, out, blocks, chain);
    }
    for (; b + INTERLEAVE <= blocks; b += INTERLEAVE) {
        whole_group(s, in + BLOCK_BYTES * b, out + BLOCK_BYTES * b, chain);
    }
    for (; b < blocks; ++b) {
        single_block(s, in + BLOCK_BYTES * b, out + BLOCK_BYTES * b, chain);
    }
}

// The long-run path of CBC (`cbc`) or CFB decryption, if the engine has one.
template <bool cbc>
constexpr run_function long_run_path()
{
    if constexpr (primitives::LANES_64) {
        return decrypt_in_lanes<cbc>;
    } else {
        return nullptr;
    }
}

KESTREL_ENGINE_TARGET void cbc_decrypt_blocks(const BF_KEY_SCHEDULE &s, const unsigned char *in,
                                              unsigned char *out, std::size_t blocks,
                                              uint32_t chain[2])
{
    in_groups<cbc_decrypt_group<INTERLEAVE>, cbc_decrypt_group<1>, long_run_path<true>()>(
        s, in, out, blocks, chain);
}

KESTREL_ENGINE_TARGET void cfb64_decrypt_blocks(const BF_KEY_SCHEDULE &s, const unsigned char *in,
                                                unsigned char *out, std::size_t blocks,
                                                uint32_t chain[2])
{
    in_groups<cfb64_decrypt_group<INTERLEAVE>, cfb64_decrypt_group<1>, long_run_path<false>()>(
        s, in, out, blocks, chain);
}

#define KESTREL_NAME_OF(engine) #engine
#define KESTREL_NAME(engine) KESTREL_NAME_OF(engine)

extern const engine functions;
const engine functions = {
    KESTREL_NAME(KESTREL_ENGINE),
    primitives::supported,
    encrypt,
    decrypt,
    ecb_block<encrypt_pair>,
    ecb_block<decrypt_pair>,
    expand_schedule,
    cbc_encrypt_blocks,
    cbc_decrypt_blocks,
    cfb64_encrypt_blocks,
    cfb64_decrypt_blocks,
    ofb64_blocks,
};

} // namespace kestrel::KESTREL_ENGINE

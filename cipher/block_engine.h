// SPDX-License-Identifier: MIT
// The body of every engine. Each engine file defines KESTREL_ENGINE (its namespace),
// KESTREL_ENGINE_TARGET (the instruction set its functions are compiled for) and
// KESTREL_ENGINE_BMI (1 to extract bytes with BMI's bit-field instruction), then includes this.
//
// Serial paths (CBC and CFB encryption, OFB, the key expansion) wait on each block, so the
// rounds are arranged for latency: the XOR with the P entry goes into the waiting half early,
// leaving byte extraction, the S-box loads and four operations on the critical path of a round.
// Paths whose blocks are independent (CBC and CFB decryption) interleave INTERLEAVE blocks, so
// their rounds overlap and the arithmetic units stay busy. The BMI engine runs long stretches
// of them with each block in one 64-bit register instead (see wide_rounds).

#include "block_function.h"
#include "engine.h"

#include <cstring>

#if KESTREL_ENGINE_BMI
#include <immintrin.h>
#endif

// Each engine's namespace is its own, so including this once per engine defines each
// function once.
namespace kestrel::KESTREL_ENGINE {

constexpr std::size_t INTERLEAVE = 8;

// Blocks in memory order: XOR of two blocks is the same in any byte order, so only the rounds
// need the big-endian reading.
inline uint64_t load_block(const unsigned char *bytes)
{
    uint64_t block;
    std::memcpy(&block, bytes, sizeof block);
    return block;
}

inline void store_block(uint64_t block, unsigned char *bytes)
{
    std::memcpy(bytes, &block, sizeof block);
}

// A block's two words. On x86-64 (little-endian) one byte swap of the whole block does what
// four byte loads and shifts a word do, and compilers make a poor job of the latter's stores.
KESTREL_ENGINE_TARGET inline void load_pair(const unsigned char *bytes, uint32_t &left,
                                            uint32_t &right)
{
#if KESTREL_ENGINE_BMI
    const uint64_t words = __builtin_bswap64(load_block(bytes));
    left = static_cast<uint32_t>(words >> 32);
    right = static_cast<uint32_t>(words);
#else
    left = load_word(bytes);
    right = load_word(bytes + 4);
#endif
}

KESTREL_ENGINE_TARGET inline void store_pair(uint32_t left, uint32_t right, unsigned char *bytes)
{
#if KESTREL_ENGINE_BMI
    store_block(__builtin_bswap64((uint64_t{left} << 32) | right), bytes);
#else
    store_word(left, bytes);
    store_word(right, bytes + 4);
#endif
}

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
#if KESTREL_ENGINE_BMI
    const uint32_t b = _bextr_u32(x, 16, 8);
    const uint32_t c = _bextr_u32(x, 8, 8);
#else
    const uint32_t b = (x >> 16) & 0xFF;
    const uint32_t c = (x >> 8) & 0xFF;
#endif
    return ((s.S[0][x >> 24] + s.S[1][b]) ^ s.S[2][c]) + s.S[3][x & 0xFF];
}

// The rounds between the whitenings: on entry `l` is already XORed with P[0], and the block
// that comes out is (r ^ P[17], l). Serial paths join the last whitening of one block with the
// first of the next, and with the data XOR, into one operation on the critical path.
KESTREL_ENGINE_TARGET inline void encrypt_rounds(const BF_KEY_SCHEDULE &s, uint32_t &l,
                                                 uint32_t &r)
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
    load_pair(in, left, right);
    block_function(s, left, right);
    store_pair(left, right, out);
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
        store_pair(r ^ last, l, out);
        r_out = r;
        right = l;
    }
    chain[0] = r_out ^ last;
    chain[1] = right;
}

KESTREL_ENGINE_TARGET void cfb64_encrypt_blocks(const BF_KEY_SCHEDULE &s,
                                                const unsigned char *in, unsigned char *out,
                                                std::size_t blocks, uint32_t chain[2])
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
        load_pair(in, plain_left, plain_right);
        const uint32_t cipher_right = l ^ plain_right;
        store_pair(r ^ (last ^ plain_left), cipher_right, out);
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
        load_pair(in, in_left, in_right);
        store_pair(in_left ^ stream_left, in_right ^ l, out);
        r = l;
        l = stream_left ^ first;
    }
    chain[0] = l ^ first;
    chain[1] = r;
}

// The group's ciphertext is read before any output is written, and outputs are written from
// the last block down, each block's predecessor read just before its own output: so `in` may
// equal `out`. The block before the group is the carried chain.
template <std::size_t count>
KESTREL_ENGINE_TARGET inline void cbc_decrypt_group(const BF_KEY_SCHEDULE &s,
                                                    const unsigned char *in, unsigned char *out,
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
        store_pair(l[j] ^ load_word(previous), r[j] ^ load_word(previous + 4),
                   out + BLOCK_BYTES * j);
    }
    store_pair(l[0] ^ before_left, r[0] ^ before_right, out);
}

// The keystream of each block is the encryption of the ciphertext block before it.
template <std::size_t count>
KESTREL_ENGINE_TARGET inline void cfb64_decrypt_group(const BF_KEY_SCHEDULE &s,
                                                      const unsigned char *in, unsigned char *out,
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
        store_pair(l[j] ^ cipher_l[j], r[j] ^ cipher_r[j], out + BLOCK_BYTES * j);
    }
}

using group_function = void (*)(const BF_KEY_SCHEDULE &, const unsigned char *, unsigned char *,
                                uint32_t[2]);

#if KESTREL_ENGINE_BMI
// Independent blocks are bound by the arithmetic units, and with two words a block an
// interleaved group runs out of registers and spills. Here a block is one 64-bit word, its
// right half above its left, so eight blocks fit in registers with room for the extraction.
// The left half's round function then has to land in the upper half: a private copy of the
// S-boxes with every entry shifted up does that within the additions and XORs themselves.
// One 64-bit XOR applies the P entries of both halves of a round pair. The tables live on the
// stack, addressed from the stack pointer, which saves the register that the schedule's
// address would take. Building them takes the time of some twenty blocks, which the faster
// rounds win back after about ninety: only runs of LONG_RUN_BLOCKS or more come here.
constexpr std::size_t WIDE_LANES = 8;

struct wide_schedule {
    uint64_t upper[4][256];
    uint32_t lower[4][256];
    // The P entries of each round pair: the right half's above, the left half's below.
    uint64_t pairs[ROUNDS / 2];
    uint64_t first;
    uint64_t last;
};

// The P entries in the order the direction uses them: the first and last whitening, and the
// pairs between.
KESTREL_ENGINE_TARGET inline void widen(const BF_KEY_SCHEDULE &s, bool decrypting,
                                        wide_schedule &w)
{
    for (int box = 0; box < 4; ++box) {
        for (int i = 0; i < 256; ++i) {
            w.upper[box][i] = uint64_t{s.S[box][i]} << 32;
        }
    }
    std::memcpy(w.lower, s.S, sizeof w.lower);
    for (int k = 0; k < ROUNDS / 2; ++k) {
        const int right = decrypting ? ROUNDS - 2 * k : 2 * k + 1;
        const int left = decrypting ? ROUNDS - 1 - 2 * k : 2 * k + 2;
        w.pairs[k] = (uint64_t{s.P[right]} << 32) | s.P[left];
    }
    w.first = decrypting ? s.P[ROUNDS + 1] : s.P[0];
    w.last = uint64_t{decrypting ? s.P[0] : s.P[ROUNDS + 1]} << 32;
}

// A lane holds (right << 32) | left, the left half already whitened. The left half's bytes
// are taken before the pair's P entries go in, which is why the left half's entry can join
// the right half's in one XOR; the right half is read through a rotation, so that both
// halves share the same two extraction controls.
KESTREL_ENGINE_TARGET inline void wide_rounds(const wide_schedule &w,
                                              uint64_t (&lanes)[WIDE_LANES])
{
#pragma GCC unroll 8
    for (int k = 0; k < ROUNDS / 2; ++k) {
#pragma GCC unroll 16
        for (std::size_t j = 0; j < WIDE_LANES; ++j) {
            const uint64_t x = lanes[j];
            const uint64_t f = ((w.upper[0][_bextr_u64(x, 24, 8)] +
                                 w.upper[1][_bextr_u64(x, 16, 8)]) ^
                                w.upper[2][(x >> 8) & 0xFF]) +
                               w.upper[3][x & 0xFF];
            lanes[j] = (x ^ w.pairs[k]) ^ f;
        }
#pragma GCC unroll 16
        for (std::size_t j = 0; j < WIDE_LANES; ++j) {
            const uint64_t x = lanes[j];
            const uint64_t right = (x >> 32) | (x << 32);
            const uint32_t f = ((w.lower[0][_bextr_u64(right, 24, 8)] +
                                 w.lower[1][_bextr_u64(right, 16, 8)]) ^
                                w.lower[2][(right >> 8) & 0xFF]) +
                               w.lower[3][right & 0xFF];
            lanes[j] = x ^ f;
        }
    }
}

// x86-64 is little-endian: the byte swap gives (left << 32) | right.
KESTREL_ENGINE_TARGET inline uint64_t to_lane(const wide_schedule &w, uint64_t block)
{
    const uint64_t words = __builtin_bswap64(block);
    return ((words >> 32) | (words << 32)) ^ w.first;
}

// The block function's output (right ^ last, left) as a block in memory order.
KESTREL_ENGINE_TARGET inline uint64_t from_lane(const wide_schedule &w, uint64_t lane)
{
    return __builtin_bswap64(lane ^ w.last);
}

KESTREL_ENGINE_TARGET inline uint64_t chain_block(const uint32_t chain[2])
{
    return __builtin_bswap64((uint64_t{chain[0]} << 32) | chain[1]);
}

KESTREL_ENGINE_TARGET inline void set_chain(uint64_t block, uint32_t chain[2])
{
    const uint64_t words = __builtin_bswap64(block);
    chain[0] = static_cast<uint32_t>(words >> 32);
    chain[1] = static_cast<uint32_t>(words);
}

// Whole groups of WIDE_LANES blocks; returns how many it did. CBC decrypts each block and XORs
// in the one before it; CFB encrypts the block before and XORs in the block itself. The group's
// blocks are read into lanes before any output is written, and outputs go from the last block
// down, each written just after the blocks it needs are read: so `in` may equal `out`. The block
// before the group is the carried chain.
template <bool cbc>
KESTREL_ENGINE_TARGET std::size_t decrypt_wide(const BF_KEY_SCHEDULE &s, const unsigned char *in,
                                               unsigned char *out, std::size_t blocks,
                                               uint32_t chain[2])
{
    wide_schedule w;
    widen(s, cbc, w);
    uint64_t before = chain_block(chain);
    std::size_t b = 0;
    for (; b + WIDE_LANES <= blocks; b += WIDE_LANES) {
        const unsigned char *group_in = in + BLOCK_BYTES * b;
        unsigned char *group_out = out + BLOCK_BYTES * b;
        const uint64_t group_before = before;
        auto own = [&](std::size_t j) { return load_block(group_in + BLOCK_BYTES * j); };
        auto previous = [&](std::size_t j) { return j == 0 ? group_before : own(j - 1); };
        uint64_t lanes[WIDE_LANES];
#pragma GCC unroll 16
        for (std::size_t j = 0; j < WIDE_LANES; ++j) {
            lanes[j] = to_lane(w, cbc ? own(j) : previous(j));
        }
        before = own(WIDE_LANES - 1);
        wide_rounds(w, lanes);
#pragma GCC unroll 16
        for (std::size_t k = 0; k < WIDE_LANES; ++k) {
            const std::size_t j = WIDE_LANES - 1 - k;
            store_block(from_lane(w, lanes[j]) ^ (cbc ? previous(j) : own(j)),
                        group_out + BLOCK_BYTES * j);
        }
    }
    set_chain(before, chain);
    // The widened tables are the key's S-boxes: no copy of them stays behind on the stack. The
    // call goes through a volatile pointer, so the compiler cannot drop it as a dead store.
    static void *(*const volatile wipe)(void *, int, std::size_t) = std::memset;
    wipe(&w, 0, sizeof w);
    return b;
}
#endif

using run_function = std::size_t (*)(const BF_KEY_SCHEDULE &, const unsigned char *,
                                     unsigned char *, std::size_t, uint32_t[2]);

// Long runs through the wide path where the engine has one, then whole groups of INTERLEAVE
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

#if KESTREL_ENGINE_BMI
constexpr run_function CBC_DECRYPT_LONG = decrypt_wide<true>;
constexpr run_function CFB64_DECRYPT_LONG = decrypt_wide<false>;
#else
constexpr run_function CBC_DECRYPT_LONG = nullptr;
constexpr run_function CFB64_DECRYPT_LONG = nullptr;
#endif

KESTREL_ENGINE_TARGET void cbc_decrypt_blocks(const BF_KEY_SCHEDULE &s, const unsigned char *in,
                                              unsigned char *out, std::size_t blocks,
                                              uint32_t chain[2])
{
    in_groups<cbc_decrypt_group<INTERLEAVE>, cbc_decrypt_group<1>, CBC_DECRYPT_LONG>(
        s, in, out, blocks, chain);
}

KESTREL_ENGINE_TARGET void cfb64_decrypt_blocks(const BF_KEY_SCHEDULE &s,
                                                const unsigned char *in, unsigned char *out,
                                                std::size_t blocks, uint32_t chain[2])
{
    in_groups<cfb64_decrypt_group<INTERLEAVE>, cfb64_decrypt_group<1>, CFB64_DECRYPT_LONG>(
        s, in, out, blocks, chain);
}

const engine functions = {
    KESTREL_ENGINE_NAME,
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

// SPDX-License-Identifier: MIT
// The cipher written the plainest way, byte by byte over the plain block function, for the
// engines to be compared against.
#ifndef KESTREL_TESTS_REFERENCE_CIPHER_H
#define KESTREL_TESTS_REFERENCE_CIPHER_H

#include "block_layout.h"
#include "initial_constants.h"
#include "kestrel32/blowfish.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

using kestrel::ROUNDS;

// The 16-round block function written plainly.
inline uint32_t round_function(const BF_KEY_SCHEDULE &schedule, uint32_t half)
{
    // The top byte of half indexes S[0] and the lowest S[3]: 0x01020304 reads S[0][1], S[1][2],
    // S[2][3] and S[3][4]. The sums below wrap modulo 2^32, as uint32_t arithmetic does.
    const uint32_t a = schedule.S[0][half >> 24];
    const uint32_t b = schedule.S[1][(half >> 16) & 0xFF];
    const uint32_t c = schedule.S[2][(half >> 8) & 0xFF];
    const uint32_t d = schedule.S[3][half & 0xFF];
    return ((a + b) ^ c) + d;
}

inline void encrypt_words(const BF_KEY_SCHEDULE &schedule, uint32_t &left, uint32_t &right)
{
    uint32_t l = left;
    uint32_t r = right;
    // Each pass does two rounds with the halves trading roles, so no swap is needed inside the
    // loop.
    for (int i = 0; i < ROUNDS; i += 2) {
        l ^= schedule.P[i];
        r ^= round_function(schedule, l);
        r ^= schedule.P[i + 1];
        l ^= round_function(schedule, r);
    }
    // The last round's swap is undone, which leaves the halves crossed here.
    left = r ^ schedule.P[ROUNDS + 1];
    right = l ^ schedule.P[ROUNDS];
}

inline void decrypt_words(const BF_KEY_SCHEDULE &schedule, uint32_t &left, uint32_t &right)
{
    uint32_t l = left;
    uint32_t r = right;
    // The same steps as encryption with the subkeys in reverse order, from P[ROUNDS + 1] down to
    // P[2]; P[1] and P[0] are left for the end.
    for (int i = ROUNDS + 1; i > 1; i -= 2) {
        l ^= schedule.P[i];
        r ^= round_function(schedule, l);
        r ^= schedule.P[i - 1];
        l ^= round_function(schedule, r);
    }
    left = r ^ schedule.P[0];
    right = l ^ schedule.P[1];
}

using bytes = std::vector<unsigned char>;

inline BF_KEY_SCHEDULE schedule(const bytes &key)
{
    BF_KEY_SCHEDULE s;
    for (int i = 0; i < 18; ++i) {
        s.P[i] = kestrel::INITIAL_P[i];
    }
    for (int i = 0; i < 1024; ++i) {
        s.S[i / 256][i % 256] = kestrel::INITIAL_S[i];
    }
    if (!key.empty()) {
        // Eighteen 4-byte words take at most 72 key bytes, so later bytes have no effect. Shorter
        // keys repeat: with 5 bytes, the first word uses bytes 0 to 3 and the second bytes 4, 0, 1
        // and 2. An empty key must skip this block, where the modulo would divide by zero.
        const std::size_t length = key.size() > 72 ? 72 : key.size();
        std::size_t next = 0;
        for (int i = 0; i < 18; ++i) {
            uint32_t word = 0;
            for (int j = 0; j < 4; ++j) {
                word = (word << 8) | key[next];
                next = (next + 1) % length;
            }
            s.P[i] ^= word;
        }
    }
    uint32_t l = 0;
    uint32_t r = 0;
    // Each encryption uses the schedule as changed so far, and l and r carry on into the S loop,
    // so the order of the loops and of their steps is part of the result.
    for (int i = 0; i < 18; i += 2) {
        encrypt_words(s, l, r);
        s.P[i] = l;
        s.P[i + 1] = r;
    }
    for (int i = 0; i < 1024; i += 2) {
        encrypt_words(s, l, r);
        s.S[i / 256][i % 256] = l;
        s.S[i / 256][i % 256 + 1] = r;
    }
    return s;
}

inline void ecb(const BF_KEY_SCHEDULE &s, const unsigned char *in, unsigned char *out, bool enc)
{
    uint32_t l = kestrel::load_word(in);
    uint32_t r = kestrel::load_word(in + 4);
    if (enc) {
        encrypt_words(s, l, r);
    } else {
        decrypt_words(s, l, r);
    }
    kestrel::store_word(l, out);
    kestrel::store_word(r, out + 4);
}

// Encrypting returns whole blocks; decrypting returns message.size() bytes of a message padded
// to whole blocks.
inline bytes cbc(const BF_KEY_SCHEDULE &s, bytes message, bytes iv, bool enc)
{
    const std::size_t length = message.size();
    message.resize((length + 7) / 8 * 8, 0);
    bytes out(message.size());
    for (std::size_t b = 0; b < message.size(); b += 8) {
        unsigned char block[8];
        if (enc) {
            for (std::size_t i = 0; i < 8; ++i) {
                block[i] = static_cast<unsigned char>(message[b + i] ^ iv[i]);
            }
            ecb(s, block, &out[b], true);
            // The next block is chained to the ciphertext just written. When decrypting it is
            // chained to the ciphertext just read, which is still intact because the output goes
            // to a separate buffer.
            iv.assign(out.begin() + static_cast<long>(b), out.begin() + static_cast<long>(b) + 8);
        } else {
            ecb(s, &message[b], block, false);
            for (std::size_t i = 0; i < 8; ++i) {
                out[b + i] = static_cast<unsigned char>(block[i] ^ iv[i]);
            }
            iv.assign(message.begin() + static_cast<long>(b),
                      message.begin() + static_cast<long>(b) + 8);
        }
    }
    if (!enc) {
        out.resize(length);
    }
    return out;
}

// CFB-64 (feedback) and OFB-64 from the start of a stream.
inline bytes stream(const BF_KEY_SCHEDULE &s, const bytes &message, bytes iv, bool feedback,
                    bool enc)
{
    bytes out(message.size());
    unsigned char keystream[8];
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (i % 8 == 0) {
            ecb(s, iv.data(), keystream, true);
            if (!feedback) {
                // OFB-64 feeds the keystream block itself back, so the register does not depend on
                // the message.
                iv.assign(keystream, keystream + 8);
            }
        }
        out[i] = static_cast<unsigned char>(message[i] ^ keystream[i % 8]);
        if (feedback) {
            // The ciphertext byte enters the register in both directions: it is the output when
            // encrypting and the input when decrypting. Eight of them have replaced iv by the time
            // the next block is encrypted.
            iv[i % 8] = enc ? out[i] : message[i];
        }
    }
    return out;
}

} // namespace reference

#endif

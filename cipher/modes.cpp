// SPDX-License-Identifier: MIT
// CBC, CFB-64 and OFB-64: the byte-level edges of each mode here, whole blocks in the engine.
#include "block_layout.h"
#include "engine.h"

#include <cstddef>

namespace {

using kestrel::BLOCK_BYTES;

// A position outside 0-7 is taken by its low three bits rather than indexing past the vector.
int stream_position(const int *num)
{
    return *num & (BLOCK_BYTES - 1);
}

void load_chain(const unsigned char *ivec, uint32_t chain[2])
{
    chain[0] = kestrel::load_word(ivec);
    chain[1] = kestrel::load_word(ivec + 4);
}

void store_chain(const uint32_t chain[2], unsigned char *ivec)
{
    kestrel::store_word(chain[0], ivec);
    kestrel::store_word(chain[1], ivec + 4);
}

void encrypt_vector(const kestrel::engine &engine, const BF_KEY_SCHEDULE &schedule,
                    unsigned char *ivec)
{
    uint32_t chain[2];
    load_chain(ivec, chain);
    engine.encrypt(schedule, chain[0], chain[1]);
    store_chain(chain, ivec);
}

void cbc_encrypt(const unsigned char *in, unsigned char *out, std::size_t length,
                 const BF_KEY_SCHEDULE &schedule, unsigned char *ivec)
{
    const kestrel::engine &engine = kestrel::active_engine();
    uint32_t chain[2];
    load_chain(ivec, chain);
    const std::size_t whole = length / BLOCK_BYTES;
    engine.cbc_encrypt_blocks(schedule, in, out, whole, chain);
    const std::size_t tail = length % BLOCK_BYTES;
    if (tail != 0) {
        // A partial last block is zero-filled and still written whole: the ciphertext needs
        // every byte of it to decrypt.
        unsigned char block[BLOCK_BYTES] = {};
        for (std::size_t i = 0; i < tail; ++i) {
            block[i] = in[whole * BLOCK_BYTES + i];
        }
        engine.cbc_encrypt_blocks(schedule, block, out + whole * BLOCK_BYTES, 1, chain);
    }
    store_chain(chain, ivec);
}

void cbc_decrypt(const unsigned char *in, unsigned char *out, std::size_t length,
                 const BF_KEY_SCHEDULE &schedule, unsigned char *ivec)
{
    const kestrel::engine &engine = kestrel::active_engine();
    uint32_t chain[2];
    load_chain(ivec, chain);
    const std::size_t whole = length / BLOCK_BYTES;
    engine.cbc_decrypt_blocks(schedule, in, out, whole, chain);
    const std::size_t tail = length % BLOCK_BYTES;
    if (tail != 0) {
        // The last block is read whole; only `length` bytes are written.
        unsigned char block[BLOCK_BYTES];
        engine.cbc_decrypt_blocks(schedule, in + whole * BLOCK_BYTES, block, 1, chain);
        for (std::size_t i = 0; i < tail; ++i) {
            out[whole * BLOCK_BYTES + i] = block[i];
        }
    }
    store_chain(chain, ivec);
}

using block_run = void (*)(const BF_KEY_SCHEDULE &, const unsigned char *, unsigned char *,
                           std::size_t, uint32_t[2]);

// The vector holds the keystream block being used and `*num` how much of it is spent, so a
// stream cut anywhere continues in the next call; position 0 means a fresh block is due.
// Bytes up to a block boundary go one at a time, whole blocks through the engine, and so does
// the tail. `feedback` says whether the vector takes the ciphertext (CFB) or keeps the
// keystream (OFB).
template <bool feedback>
void stream_mode(const unsigned char *in, unsigned char *out, long length,
                 const BF_KEY_SCHEDULE &schedule, unsigned char *ivec, int *num, int enc,
                 block_run whole_blocks)
{
    if (length <= 0) {
        return;
    }
    const kestrel::engine &engine = kestrel::active_engine();
    auto remaining = static_cast<std::size_t>(length);
    int position = stream_position(num);
    auto one_byte = [&] {
        if (position == 0) {
            encrypt_vector(engine, schedule, ivec);
        }
        const unsigned char input = *in++;
        const unsigned char output = static_cast<unsigned char>(input ^ ivec[position]);
        if (feedback) {
            ivec[position] = enc != 0 ? output : input;
        }
        *out++ = output;
        position = (position + 1) & (BLOCK_BYTES - 1);
        --remaining;
    };
    const std::size_t to_boundary =
        position == 0 ? 0 : static_cast<std::size_t>(BLOCK_BYTES - position);
    const std::size_t head = remaining < to_boundary ? remaining : to_boundary;
    for (std::size_t i = 0; i < head; ++i) {
        one_byte();
    }
    const std::size_t whole = remaining / BLOCK_BYTES;
    if (whole > 0) {
        uint32_t chain[2];
        load_chain(ivec, chain);
        whole_blocks(schedule, in, out, whole, chain);
        store_chain(chain, ivec);
        in += whole * BLOCK_BYTES;
        out += whole * BLOCK_BYTES;
        remaining -= whole * BLOCK_BYTES;
    }
    const std::size_t tail = remaining;
    for (std::size_t i = 0; i < tail; ++i) {
        one_byte();
    }
    *num = position;
}

} // namespace

extern "C" void BF_cbc_encrypt(const unsigned char *in, unsigned char *out, long length,
                               const BF_KEY_SCHEDULE *schedule, unsigned char *ivec, int enc)
{
    if (length <= 0) {
        return;
    }
    if (enc != 0) {
        cbc_encrypt(in, out, static_cast<std::size_t>(length), *schedule, ivec);
    } else {
        cbc_decrypt(in, out, static_cast<std::size_t>(length), *schedule, ivec);
    }
}

extern "C" void BF_cfb64_encrypt(const unsigned char *in, unsigned char *out, long length,
                                 const BF_KEY_SCHEDULE *schedule, unsigned char *ivec, int *num,
                                 int enc)
{
    const kestrel::engine &engine = kestrel::active_engine();
    stream_mode<true>(in, out, length, *schedule, ivec, num, enc,
                      enc != 0 ? engine.cfb64_encrypt_blocks : engine.cfb64_decrypt_blocks);
}

extern "C" void BF_ofb64_encrypt(const unsigned char *in, unsigned char *out, long length,
                                 const BF_KEY_SCHEDULE *schedule, unsigned char *ivec, int *num)
{
    stream_mode<false>(in, out, length, *schedule, ivec, num, 1,
                       kestrel::active_engine().ofb64_blocks);
}

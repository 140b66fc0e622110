// ECB, CBC, CFB-64 and OFB-64 over the block function.
#include "block_function.h"

namespace {

using kestrel::BLOCK_BYTES;

void encrypt_block(const BF_KEY_SCHEDULE &schedule, unsigned char *block)
{
    uint32_t left = kestrel::load_word(block);
    uint32_t right = kestrel::load_word(block + 4);
    kestrel::encrypt_words(schedule, left, right);
    kestrel::store_word(left, block);
    kestrel::store_word(right, block + 4);
}

// A position outside 0-7 is taken by its low three bits rather than indexing past the vector.
int stream_position(const int *num)
{
    return *num & (BLOCK_BYTES - 1);
}

void cbc_encrypt(const unsigned char *in, unsigned char *out, long length,
                 const BF_KEY_SCHEDULE &schedule, unsigned char *ivec)
{
    uint32_t left = kestrel::load_word(ivec);
    uint32_t right = kestrel::load_word(ivec + 4);
    for (long offset = 0; offset < length; offset += BLOCK_BYTES) {
        // A partial last block is zero-filled and still written whole: the ciphertext needs
        // every byte of it to decrypt.
        unsigned char block[BLOCK_BYTES] = {};
        const long take = length - offset < BLOCK_BYTES ? length - offset : BLOCK_BYTES;
        for (long i = 0; i < take; ++i) {
            block[i] = in[offset + i];
        }
        left ^= kestrel::load_word(block);
        right ^= kestrel::load_word(block + 4);
        kestrel::encrypt_words(schedule, left, right);
        kestrel::store_word(left, out + offset);
        kestrel::store_word(right, out + offset + 4);
    }
    kestrel::store_word(left, ivec);
    kestrel::store_word(right, ivec + 4);
}

void cbc_decrypt(const unsigned char *in, unsigned char *out, long length,
                 const BF_KEY_SCHEDULE &schedule, unsigned char *ivec)
{
    uint32_t chain_left = kestrel::load_word(ivec);
    uint32_t chain_right = kestrel::load_word(ivec + 4);
    for (long offset = 0; offset < length; offset += BLOCK_BYTES) {
        // Read the whole ciphertext block before writing, so `in` may equal `out`.
        const uint32_t cipher_left = kestrel::load_word(in + offset);
        const uint32_t cipher_right = kestrel::load_word(in + offset + 4);
        uint32_t left = cipher_left;
        uint32_t right = cipher_right;
        kestrel::decrypt_words(schedule, left, right);
        unsigned char block[BLOCK_BYTES];
        kestrel::store_word(left ^ chain_left, block);
        kestrel::store_word(right ^ chain_right, block + 4);
        const long give = length - offset < BLOCK_BYTES ? length - offset : BLOCK_BYTES;
        for (long i = 0; i < give; ++i) {
            out[offset + i] = block[i];
        }
        chain_left = cipher_left;
        chain_right = cipher_right;
    }
    kestrel::store_word(chain_left, ivec);
    kestrel::store_word(chain_right, ivec + 4);
}

} // namespace

extern "C" void BF_ecb_encrypt(const unsigned char *in, unsigned char *out,
                               const BF_KEY_SCHEDULE *schedule, int enc)
{
    uint32_t left = kestrel::load_word(in);
    uint32_t right = kestrel::load_word(in + 4);
    if (enc != 0) {
        kestrel::encrypt_words(*schedule, left, right);
    } else {
        kestrel::decrypt_words(*schedule, left, right);
    }
    kestrel::store_word(left, out);
    kestrel::store_word(right, out + 4);
}

extern "C" void BF_cbc_encrypt(const unsigned char *in, unsigned char *out, long length,
                               const BF_KEY_SCHEDULE *schedule, unsigned char *ivec, int enc)
{
    if (enc != 0) {
        cbc_encrypt(in, out, length, *schedule, ivec);
    } else {
        cbc_decrypt(in, out, length, *schedule, ivec);
    }
}

// The vector holds the keystream block being used; `*num` says how much of it is spent, so a
// stream cut anywhere continues in the next call. Position 0 means a fresh block is due.
extern "C" void BF_cfb64_encrypt(const unsigned char *in, unsigned char *out, long length,
                                 const BF_KEY_SCHEDULE *schedule, unsigned char *ivec, int *num,
                                 int enc)
{
    if (length <= 0) {
        return;
    }
    int position = stream_position(num);
    for (long i = 0; i < length; ++i) {
        if (position == 0) {
            encrypt_block(*schedule, ivec);
        }
        // Feedback is always the ciphertext byte, whichever side it is on.
        const unsigned char input = in[i];
        const unsigned char output = static_cast<unsigned char>(input ^ ivec[position]);
        ivec[position] = enc != 0 ? output : input;
        out[i] = output;
        position = (position + 1) & (BLOCK_BYTES - 1);
    }
    *num = position;
}

extern "C" void BF_ofb64_encrypt(const unsigned char *in, unsigned char *out, long length,
                                 const BF_KEY_SCHEDULE *schedule, unsigned char *ivec, int *num)
{
    if (length <= 0) {
        return;
    }
    int position = stream_position(num);
    for (long i = 0; i < length; ++i) {
        if (position == 0) {
            encrypt_block(*schedule, ivec);
        }
        out[i] = static_cast<unsigned char>(in[i] ^ ivec[position]);
        position = (position + 1) & (BLOCK_BYTES - 1);
    }
    *num = position;
}

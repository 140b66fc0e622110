// SPDX-License-Identifier: MIT
// The chaining sections: CBC, CFB-64 and OFB-64, each in both directions. The stream modes are
// cut into two calls inside a block, so the vector and position must carry the stream.
#include "sections/checks.h"
#include "frame/call_tracking.h"
#include "frame/output.h"

#include <cstring>

namespace {

constexpr int ENCRYPT_CUT = 13;
constexpr int DECRYPT_CUT = 17;

const unsigned char *chain_message()
{
    return reinterpret_cast<const unsigned char *>(chain_text);
}

// No line end after the last item: whatever is printed next continues this line.
void dump_bytes(const unsigned char *bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        print_output("0x%02X,", bytes[i]);
    }
}

// Each section starts from the key, zeroed buffers and the initial vector; nothing passes
// from one section to the next.
void start_section(check_storage &storage)
{
    start_library_call("BF_set_key");
    BF_set_key(&storage.schedule, CHAIN_KEY_BYTES, chain_key);
    finish_library_call();
    std::memset(storage.plain_side, 0, sizeof storage.plain_side);
    std::memset(storage.cipher_side, 0, sizeof storage.cipher_side);
    std::memcpy(storage.vector, chain_iv, BLOCK_BYTES);
    storage.position = 0;
}

void restart_stream(check_storage &storage)
{
    std::memcpy(storage.vector, chain_iv, BLOCK_BYTES);
    storage.position = 0;
}

void cfb64_encrypt(check_storage &storage, const unsigned char *in, unsigned char *out, int count,
                   int enc)
{
    start_library_call("BF_cfb64_encrypt");
    BF_cfb64_encrypt(in, out, count, &storage.schedule, storage.vector, &storage.position, enc);
    finish_library_call();
}

void ofb64_encrypt(check_storage &storage, const unsigned char *in, unsigned char *out, int count,
                   int)
{
    start_library_call("BF_ofb64_encrypt");
    BF_ofb64_encrypt(in, out, count, &storage.schedule, storage.vector, &storage.position);
    finish_library_call();
}

using stream_operation = void (*)(check_storage &, const unsigned char *, unsigned char *, int,
                                  int);

struct stream_section {
    const char *header;
    stream_operation operation;
    const unsigned char *expected;
    const char *encrypt_error;
    const char *decrypt_error;
};

void check_stream_mode(check_storage &storage, const stream_section &section)
{
    print_output("%s", section.header);
    start_section(storage);
    const int length = chaining_length();

    section.operation(storage, chain_message(), storage.cipher_side, ENCRYPT_CUT, 1);
    section.operation(storage, chain_message() + ENCRYPT_CUT, storage.cipher_side + ENCRYPT_CUT,
                      length - ENCRYPT_CUT, 1);
    if (std::memcmp(storage.cipher_side, section.expected, static_cast<size_t>(length)) != 0) {
        storage.error_flag = 1;
        print_output("%s", section.encrypt_error);
        dump_bytes(storage.cipher_side, length);
    }

    // From the computed ciphertext, so a wrong encryption that still inverts shows once.
    restart_stream(storage);
    section.operation(storage, storage.cipher_side, storage.plain_side, DECRYPT_CUT, 0);
    section.operation(storage, storage.cipher_side + DECRYPT_CUT, storage.plain_side + DECRYPT_CUT,
                      length - DECRYPT_CUT, 0);
    if (std::memcmp(storage.plain_side, chain_message(), static_cast<size_t>(length)) != 0) {
        print_output("%s", section.decrypt_error);
        storage.error_flag = 1;
    }
}

} // namespace

void check_cbc(check_storage &storage)
{
    print_output("testing blowfish in cbc mode\n");
    start_section(storage);
    const long length = chaining_length();

    // 29 bytes in, 32 compared: the zero-filled last block must be written whole.
    start_library_call("BF_cbc_encrypt");
    BF_cbc_encrypt(chain_message(), storage.cipher_side, length, &storage.schedule, storage.vector,
                   1);
    finish_library_call();
    if (std::memcmp(storage.cipher_side, cbc_expected, CBC_EXPECTED_BYTES) != 0) {
        storage.error_flag = 1;
        print_output("BF_cbc_encrypt encrypt error\n");
        dump_bytes(storage.cipher_side, CBC_EXPECTED_BYTES);
    }

    std::memcpy(storage.vector, chain_iv, BLOCK_BYTES);
    start_library_call("BF_cbc_encrypt");
    BF_cbc_encrypt(storage.cipher_side, storage.plain_side, length, &storage.schedule,
                   storage.vector, 0);
    finish_library_call();
    if (std::memcmp(storage.plain_side, chain_message(), static_cast<size_t>(length)) != 0) {
        print_output("BF_cbc_encrypt decrypt error\n");
        storage.error_flag = 1;
    }
}

void check_cfb64(check_storage &storage)
{
    check_stream_mode(storage,
                      {"testing blowfish in cfb64 mode\n", cfb64_encrypt, cfb64_expected,
                       "BF_cfb64_encrypt encrypt error\n", "BF_cfb64_encrypt decrypt error\n"});
}

void check_ofb64(check_storage &storage)
{
    check_stream_mode(storage,
                      {"testing blowfish in ofb64\n", ofb64_encrypt, ofb64_expected,
                       "BF_ofb64_encrypt encrypt error\n", "BF_ofb64_encrypt decrypt error\n"});
}

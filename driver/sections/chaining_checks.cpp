// SPDX-License-Identifier: MIT
// The chaining sections: CBC, CFB-64 and OFB-64, each in both directions. The stream modes are
// cut into two calls inside a block, so the vector and position must carry the stream.
#include "sections/checks.h"
#include "frame/output.h"
#include "sections/library_calls.h"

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
    set_key(&storage.schedule, CHAIN_KEY_BYTES, chain_key);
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

void stream_call(check_storage &storage, function_id function, const unsigned char *in,
                 unsigned char *out, int count, int enc)
{
    call_data_function(function, enc, in, out, count, &storage.schedule, storage.vector,
                       &storage.position);
}

struct stream_section {
    const char *header;
    function_id function;
    const unsigned char *expected;
    const char *encrypt_error;
    const char *decrypt_error;
};

void check_stream_mode(check_storage &storage, const stream_section &section)
{
    print_output("%s", section.header);
    start_section(storage);
    const int length = chaining_length();

    stream_call(storage, section.function, chain_message(), storage.cipher_side, ENCRYPT_CUT, 1);
    stream_call(storage, section.function, chain_message() + ENCRYPT_CUT,
                storage.cipher_side + ENCRYPT_CUT, length - ENCRYPT_CUT, 1);
    if (std::memcmp(storage.cipher_side, section.expected, static_cast<size_t>(length)) != 0) {
        storage.error_flag = 1;
        print_output("%s", section.encrypt_error);
        dump_bytes(storage.cipher_side, length);
    }

    // From the computed ciphertext, so a wrong encryption that still inverts shows once.
    restart_stream(storage);
    stream_call(storage, section.function, storage.cipher_side, storage.plain_side, DECRYPT_CUT, 0);
    stream_call(storage, section.function, storage.cipher_side + DECRYPT_CUT,
                storage.plain_side + DECRYPT_CUT, length - DECRYPT_CUT, 0);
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
    call_data_function(CBC, 1, chain_message(), storage.cipher_side, length, &storage.schedule,
                       storage.vector, nullptr);
    if (std::memcmp(storage.cipher_side, cbc_expected, CBC_EXPECTED_BYTES) != 0) {
        storage.error_flag = 1;
        print_output("BF_cbc_encrypt encrypt error\n");
        dump_bytes(storage.cipher_side, CBC_EXPECTED_BYTES);
    }

    std::memcpy(storage.vector, chain_iv, BLOCK_BYTES);
    call_data_function(CBC, 0, storage.cipher_side, storage.plain_side, length, &storage.schedule,
                       storage.vector, nullptr);
    if (std::memcmp(storage.plain_side, chain_message(), static_cast<size_t>(length)) != 0) {
        print_output("BF_cbc_encrypt decrypt error\n");
        storage.error_flag = 1;
    }
}

void check_cfb64(check_storage &storage)
{
    check_stream_mode(storage,
                      {"testing blowfish in cfb64 mode\n", CFB64, cfb64_expected,
                       "BF_cfb64_encrypt encrypt error\n", "BF_cfb64_encrypt decrypt error\n"});
}

void check_ofb64(check_storage &storage)
{
    check_stream_mode(storage,
                      {"testing blowfish in ofb64\n", OFB64, ofb64_expected,
                       "BF_ofb64_encrypt encrypt error\n", "BF_ofb64_encrypt decrypt error\n"});
}

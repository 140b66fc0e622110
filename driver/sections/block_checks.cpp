// SPDX-License-Identifier: MIT
// The single-block sections: text keys on word pairs, the ECB table, and key lengths.
#include "sections/checks.h"
#include "frame/output.h"
#include "sections/library_calls.h"

#include <cstring>

namespace {

// Words are passed as unsigned long so "%08lX" prints the 32-bit word whatever long's size.
void print_pair(const char *label, const uint32_t pair[2])
{
    print_output("%s%08lX %08lX \n", label, static_cast<unsigned long>(pair[0]),
                 static_cast<unsigned long>(pair[1]));
}

void print_block(const char *label, const unsigned char *block)
{
    print_output("%s", label);
    for (int i = 0; i < BLOCK_BYTES; ++i) {
        print_output("%02X ", block[i]);
    }
    print_output("\n");
}

bool same_pair(const uint32_t a[2], const uint32_t b[2])
{
    return a[0] == b[0] && a[1] == b[1];
}

} // namespace

// Encrypts each text key's word pair in place, then decrypts the same pair back, comparing with
// the table after each step. A mismatch sets the flag and the loop goes on to the next key.
void check_raw_blocks(check_storage &storage)
{
    print_output("testing blowfish in raw ecb mode\n");
    for (int r = 0; r < TEXT_KEY_COUNT; ++r) {
        const char *key = text_key_strings[r];
        // The key length leaves out the string's terminating zero, which is not part of the key.
        set_key(&storage.schedule, static_cast<int>(std::strlen(key)),
                reinterpret_cast<const unsigned char *>(key));
        // The pair is copied because the library overwrites it, while the table is constant and
        // serves as the expected plaintext below.
        storage.pair[0] = text_key_plain[r][0];
        storage.pair[1] = text_key_plain[r][1];

        call_pair_function(ENCRYPT, storage.pair, &storage.schedule);
        if (!same_pair(storage.pair, text_key_cipher[r])) {
            print_output("BF_encrypt error encrypting\n");
            print_pair("got     :", storage.pair);
            print_pair("expected:", text_key_cipher[r]);
            storage.error_flag = 1;
        }

        // From the computed ciphertext, so a wrong encryption that still inverts shows once.
        call_pair_function(DECRYPT, storage.pair, &storage.schedule);
        if (!same_pair(storage.pair, text_key_plain[r])) {
            print_output("BF_encrypt error decrypting\n");
            print_pair("got     :", storage.pair);
            print_pair("expected:", text_key_plain[r]);
            storage.error_flag = 1;
        }
    }
}

// Takes each row through one encryption into a separate buffer and one decryption over that same
// buffer. The flag is only ever set here, not cleared, so an earlier section's failure survives.
void check_ecb_table(check_storage &storage)
{
    print_output("testing blowfish in ecb mode\n");
    for (int i = 0; i < ECB_VECTOR_COUNT; ++i) {
        set_key(&storage.schedule, BLOCK_BYTES, ecb_key_table[i]);

        ecb_encrypt(ecb_plain_table[i], storage.block, &storage.schedule, 1);
        if (std::memcmp(storage.block, ecb_cipher_table[i], BLOCK_BYTES) != 0) {
            print_output("BF_ecb_encrypt blowfish error encrypting\n");
            print_block("got     :", storage.block);
            print_block("expected:", ecb_cipher_table[i]);
            storage.error_flag = 1;
        }

        // In place, from the computed ciphertext.
        ecb_encrypt(storage.block, storage.block, &storage.schedule, 0);
        // Input and output were the same 8 bytes, so a library that writes output before it has
        // read all its input is caught here.
        if (std::memcmp(storage.block, ecb_plain_table[i], BLOCK_BYTES) != 0) {
            print_output("BF_ecb_encrypt error decrypting\n");
            print_block("got     :", storage.block);
            print_block("expected:", ecb_plain_table[i]);
            storage.error_flag = 1;
        }
    }
}

// One 24-byte key serves every length: round n passes its first n bytes and expects row n - 1, so
// n = 1 uses row 0 and n = 24 uses row 23. The block encrypted stays the same, so the answers
// differ only through the key length. The message does not say which length failed.
void check_key_lengths(check_storage &storage)
{
    print_output("testing blowfish set_key\n");
    for (int n = 1; n <= KEY_LENGTH_VECTOR_COUNT; ++n) {
        set_key(&storage.schedule, n, set_key_bytes);
        ecb_encrypt(set_key_block, storage.block, &storage.schedule, 1);
        if (std::memcmp(storage.block, set_key_cipher_table[n - 1], BLOCK_BYTES) != 0) {
            print_output("blowfish setkey error\n");
            storage.error_flag = 1;
        }
    }
}

// SPDX-License-Identifier: MIT
// The known-answer tables the checks compare against, the listing prints and the unit tests
// hold the library to. Plain data, so that the tests link it without the rest of the program.
#ifndef KESTREL_VECTORS_H
#define KESTREL_VECTORS_H

#include <cstdint>

constexpr int TEXT_KEY_COUNT = 2;
constexpr int ECB_VECTOR_COUNT = 34;
constexpr int KEY_LENGTH_VECTOR_COUNT = 24;
constexpr int BLOCK_BYTES = 8;
constexpr int CHAIN_KEY_BYTES = 16;
constexpr int CHAIN_BUFFER_BYTES = 40;
constexpr int CBC_EXPECTED_BYTES = 32;
constexpr int LONG_KEY_BYTES = 72;
constexpr int LONG_KEY_VECTOR_COUNT = LONG_KEY_BYTES - KEY_LENGTH_VECTOR_COUNT;
constexpr long LONG_MESSAGE_BYTES = 4096;

extern const char *const text_key_strings[TEXT_KEY_COUNT];
extern const uint32_t text_key_plain[TEXT_KEY_COUNT][2];
extern const uint32_t text_key_cipher[TEXT_KEY_COUNT][2];

extern const unsigned char ecb_key_table[ECB_VECTOR_COUNT][BLOCK_BYTES];
extern const unsigned char ecb_plain_table[ECB_VECTOR_COUNT][BLOCK_BYTES];
extern const unsigned char ecb_cipher_table[ECB_VECTOR_COUNT][BLOCK_BYTES];

extern const unsigned char set_key_bytes[KEY_LENGTH_VECTOR_COUNT];
extern const unsigned char set_key_block[BLOCK_BYTES];
extern const unsigned char set_key_cipher_table[KEY_LENGTH_VECTOR_COUNT][BLOCK_BYTES];

extern const unsigned char chain_key[CHAIN_KEY_BYTES];
extern const unsigned char chain_iv[BLOCK_BYTES];
extern const char chain_text[CHAIN_BUFFER_BYTES];
extern const unsigned char cbc_expected[CBC_EXPECTED_BYTES];
extern const unsigned char cfb64_expected[];
extern const unsigned char ofb64_expected[];

// Not in the listing, which stays the published one: the answers the further checks use.
extern const unsigned char long_key_bytes[LONG_KEY_BYTES];
extern const unsigned char long_key_cipher_table[LONG_KEY_VECTOR_COUNT][BLOCK_BYTES];
extern const unsigned char long_message_cbc_last[BLOCK_BYTES];
extern const unsigned char long_message_cfb64_last[BLOCK_BYTES];
extern const unsigned char long_message_ofb64_last[BLOCK_BYTES];

// The chaining message is the text with its terminating zero byte.
int chaining_length();

#endif

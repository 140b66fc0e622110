// SPDX-License-Identifier: MIT
// The library against the published known answers, in both directions: the self-test's own
// table, so a vector is written once.
#include "hex.h"
#include "kestrel32/blowfish.h"
#include "sections/vectors.h"

#include <cstring>
#include <string>

namespace {

// Each test builds its schedule here, passes it by const address to the library calls and compares
// the results with the tables in vectors.h. `BF_set_key` takes the length before the key and reads
// `length` bytes of it, so a caller can pass a longer array to test a shorter key.
BF_KEY_SCHEDULE schedule_for(const unsigned char *key, int length)
{
    BF_KEY_SCHEDULE schedule;
    BF_set_key(&schedule, length, key);
    return schedule;
}

// Turns an expected table row into the hex text that `expect_bytes` takes. `count` must not be
// negative, as the cast would make it a huge size.
std::string hex_of(const unsigned char *bytes, int count)
{
    return to_hex(bytes, static_cast<std::size_t>(count));
}

const unsigned char *chain_message()
{
    return reinterpret_cast<const unsigned char *>(chain_text);
}

TEST(PublishedVectors, EcbBothDirections)
{
    for (int i = 0; i < ECB_VECTOR_COUNT; ++i) {
        // Row `i` of the key, plain and cipher tables forms one vector, so the three must stay in
        // the same order.
        const auto schedule = schedule_for(ecb_key_table[i], BLOCK_BYTES);
        const std::string label =
            "row " + std::to_string(i) + ", key " + hex_of(ecb_key_table[i], BLOCK_BYTES);
        unsigned char block[BLOCK_BYTES];
        BF_ecb_encrypt(ecb_plain_table[i], block, &schedule, 1);
        expect_bytes("encrypt " + label, hex_of(ecb_cipher_table[i], BLOCK_BYTES), block,
                     BLOCK_BYTES);
        // Decrypts in place, starting from what the encryption just produced rather than from the
        // table, so this is a round trip that also covers equal input and output pointers.
        BF_ecb_encrypt(block, block, &schedule, 0);
        expect_bytes("decrypt " + label, hex_of(ecb_plain_table[i], BLOCK_BYTES), block,
                     BLOCK_BYTES);
    }
}

TEST(PublishedVectors, KeyLengthsOneToTwentyFour)
{
    for (int n = 1; n <= KEY_LENGTH_VECTOR_COUNT; ++n) {
        // The key is the first `n` bytes of one array. Rows count from 0, so length 1 is checked
        // against row 0 and length `n` against row `n - 1`.
        const auto schedule = schedule_for(set_key_bytes, n);
        unsigned char block[BLOCK_BYTES];
        BF_ecb_encrypt(set_key_block, block, &schedule, 1);
        // Labels start as a std::string: GCC 12 for 32-bit x86 warns falsely (-Wrestrict) on a
        // literal plus a temporary string.
        expect_bytes(std::string("key length ") + std::to_string(n),
                     hex_of(set_key_cipher_table[n - 1], BLOCK_BYTES), block, BLOCK_BYTES);
        BF_ecb_encrypt(block, block, &schedule, 0);
        expect_bytes(std::string("decrypt, key length ") + std::to_string(n),
                     hex_of(set_key_block, BLOCK_BYTES), block, BLOCK_BYTES);
    }
}

TEST(FurtherAnswers, KeyLengthsTwentyFiveToSeventyTwo)
{
    // Carries on where the shorter lengths end: the first `n` here gives index 0 in
    // `long_key_cipher_table`, and the last gives `LONG_KEY_BYTES - KEY_LENGTH_VECTOR_COUNT - 1`.
    for (int n = KEY_LENGTH_VECTOR_COUNT + 1; n <= LONG_KEY_BYTES; ++n) {
        const auto schedule = schedule_for(long_key_bytes, n);
        unsigned char block[BLOCK_BYTES];
        BF_ecb_encrypt(set_key_block, block, &schedule, 1);
        expect_bytes(std::string("key length ") + std::to_string(n),
                     hex_of(long_key_cipher_table[n - KEY_LENGTH_VECTOR_COUNT - 1], BLOCK_BYTES),
                     block, BLOCK_BYTES);
    }
}

TEST(PublishedVectors, WordPairsAreBigEndianHalves)
{
    for (int r = 0; r < TEXT_KEY_COUNT; ++r) {
        const auto *key = reinterpret_cast<const unsigned char *>(text_key_strings[r]);
        // The key length comes from `strlen`, so the terminator is not part of the key, and a key
        // holding a zero byte could not be written in this table.
        const auto schedule = schedule_for(key, static_cast<int>(std::strlen(text_key_strings[r])));
        // A copy, because `BF_encrypt` and `BF_decrypt` replace the two words in place; the
        // decryption below works on the encrypted pair.
        uint32_t pair[2] = {text_key_plain[r][0], text_key_plain[r][1]};
        BF_encrypt(pair, &schedule);
        EXPECT_EQ(text_key_cipher[r][0], pair[0]) << text_key_strings[r];
        EXPECT_EQ(text_key_cipher[r][1], pair[1]) << text_key_strings[r];
        BF_decrypt(pair, &schedule);
        EXPECT_EQ(text_key_plain[r][0], pair[0]) << text_key_strings[r];
        EXPECT_EQ(text_key_plain[r][1], pair[1]) << text_key_strings[r];
    }

    // An ECB vector through the word interface: word 0 is the big-endian first four bytes.
    const int row = 7;
    const auto schedule = schedule_for(ecb_key_table[row], BLOCK_BYTES);
    const auto word = [](const unsigned char *bytes) {
        // Each byte is widened to `uint32_t` before the shift; a plain `unsigned char` would
        // promote to signed int, and a first byte of 0x80 or more would reach its sign bit. Bytes
        // 01 23 45 67 give 0x01234567.
        return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
               uint32_t{bytes[3]};
    };
    uint32_t words[2] = {word(ecb_plain_table[row]), word(ecb_plain_table[row] + 4)};
    BF_encrypt(words, &schedule);
    EXPECT_EQ(word(ecb_cipher_table[row]), words[0]);
    EXPECT_EQ(word(ecb_cipher_table[row] + 4), words[1]);
}

TEST(PublishedVectors, CbcBothDirections)
{
    const auto schedule = schedule_for(chain_key, CHAIN_KEY_BYTES);
    const long length = chaining_length();
    unsigned char ivec[BLOCK_BYTES];
    std::memcpy(ivec, chain_iv, BLOCK_BYTES);
    unsigned char cipher[CBC_EXPECTED_BYTES] = {};
    BF_cbc_encrypt(chain_message(), cipher, length, &schedule, ivec, 1);
    // Compares all `CBC_EXPECTED_BYTES`, not just `length`: the message ends inside the last
    // block, yet encryption writes that block whole.
    expect_bytes("cbc encrypt, whole last block", hex_of(cbc_expected, CBC_EXPECTED_BYTES), cipher,
                 CBC_EXPECTED_BYTES);
    // Encryption leaves the last ciphertext block in `ivec`, which lets a later call continue the
    // chain. That is also why `ivec` is reloaded before decrypting.
    expect_bytes("cbc vector after encrypting",
                 hex_of(cbc_expected + CBC_EXPECTED_BYTES - BLOCK_BYTES, BLOCK_BYTES), ivec,
                 BLOCK_BYTES);

    std::memcpy(ivec, chain_iv, BLOCK_BYTES);
    unsigned char plain[CBC_EXPECTED_BYTES];
    // A known fill, so that a write past the message shows: `plain[length]` must still hold 0xAA
    // after decryption.
    std::memset(plain, 0xAA, sizeof plain);
    BF_cbc_encrypt(cipher, plain, length, &schedule, ivec, 0);
    expect_bytes("cbc decrypt", hex_of(chain_message(), static_cast<int>(length)), plain,
                 static_cast<std::size_t>(length));
    EXPECT_EQ(0xAA, plain[length]) << "decryption writes only `length` bytes";
}

TEST(PublishedVectors, StreamModesBothDirections)
{
    const auto schedule = schedule_for(chain_key, CHAIN_KEY_BYTES);
    const int length = chaining_length();
    const std::string message = hex_of(chain_message(), length);
    unsigned char out[CHAIN_BUFFER_BYTES];
    unsigned char back[CHAIN_BUFFER_BYTES];
    unsigned char ivec[BLOCK_BYTES];
    int num = 0;
    // Both values carry over from call to call: `ivec` is overwritten and `num` holds the position
    // within the current block. Without resetting both, the next call would continue the previous
    // stream instead of starting a new one.
    const auto restart = [&] {
        std::memcpy(ivec, chain_iv, BLOCK_BYTES);
        num = 0;
    };

    restart();
    BF_cfb64_encrypt(chain_message(), out, length, &schedule, ivec, &num, 1);
    expect_bytes("cfb64 encrypt", hex_of(cfb64_expected, length), out,
                 static_cast<std::size_t>(length));
    // `num` ends at the count of bytes used from the last block; a 29-byte message, for example,
    // would leave 5.
    EXPECT_EQ(length % BLOCK_BYTES, num);
    restart();
    BF_cfb64_encrypt(out, back, length, &schedule, ivec, &num, 0);
    expect_bytes("cfb64 decrypt", message, back, static_cast<std::size_t>(length));

    restart();
    BF_ofb64_encrypt(chain_message(), out, length, &schedule, ivec, &num);
    expect_bytes("ofb64 encrypt", hex_of(ofb64_expected, length), out,
                 static_cast<std::size_t>(length));
    restart();
    // OFB has no direction argument: the keystream does not depend on the data, so the same call
    // from the same start undoes the encryption.
    BF_ofb64_encrypt(out, back, length, &schedule, ivec, &num);
    expect_bytes("ofb64 decrypt", message, back, static_cast<std::size_t>(length));
}

TEST(FurtherAnswers, LongMessageLastBlocks)
{
    const auto schedule = schedule_for(chain_key, CHAIN_KEY_BYTES);
    // Static storage keeps the two long buffers off the stack. `LONG_MESSAGE_BYTES` must be a
    // multiple of `BLOCK_BYTES`, since CBC writes whole blocks and `out` has no spare room.
    static unsigned char message[LONG_MESSAGE_BYTES];
    static unsigned char out[LONG_MESSAGE_BYTES];
    for (long i = 0; i < LONG_MESSAGE_BYTES; ++i) {
        message[i] = static_cast<unsigned char>(i % 256);
    }
    // Points into `out`, which each mode overwrites in turn, so each check must come before the
    // next call. In CBC and CFB the last block depends on all the blocks before it, so comparing
    // it alone covers the whole chain; in OFB it shows only that the keystream is right at that
    // point.
    const unsigned char *last = out + LONG_MESSAGE_BYTES - BLOCK_BYTES;
    unsigned char ivec[BLOCK_BYTES];
    int num = 0;

    std::memcpy(ivec, chain_iv, BLOCK_BYTES);
    BF_cbc_encrypt(message, out, LONG_MESSAGE_BYTES, &schedule, ivec, 1);
    expect_bytes("cbc", hex_of(long_message_cbc_last, BLOCK_BYTES), last, BLOCK_BYTES);
    std::memcpy(ivec, chain_iv, BLOCK_BYTES);
    BF_cfb64_encrypt(message, out, LONG_MESSAGE_BYTES, &schedule, ivec, &num, 1);
    expect_bytes("cfb64", hex_of(long_message_cfb64_last, BLOCK_BYTES), last, BLOCK_BYTES);
    std::memcpy(ivec, chain_iv, BLOCK_BYTES);
    // The CFB call moved `num`; OFB must start at the beginning of a block.
    num = 0;
    BF_ofb64_encrypt(message, out, LONG_MESSAGE_BYTES, &schedule, ivec, &num);
    expect_bytes("ofb64", hex_of(long_message_ofb64_last, BLOCK_BYTES), last, BLOCK_BYTES);
}

} // namespace

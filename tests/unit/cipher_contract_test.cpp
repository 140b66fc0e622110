// SPDX-License-Identifier: MIT
// The header's promise for bad arguments: nothing is read or written outside the stated
// buffers. Each buffer ends right at an unmapped page, so one byte too many faults.
#include "guarded_buffer.h"
#include "hex.h"
#include "kestrel32/blowfish.h"

#include <climits>
#include <cstring>
#include <vector>

namespace {

// Exercises the cipher functions at the edges of their arguments, in two ways. Some tests compare
// a run on odd arguments with a reference run on plain ones; others only need to finish, since a
// stray access to a guarded buffer faults and ends the process. Most share one schedule expanded
// from this 16-byte key, while the key-length tests expand their own. Vectors and positions are
// updated by the calls, so a test that compares two runs gives each its own fresh copies.
const unsigned char KEY16[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                 0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};

BF_KEY_SCHEDULE key16_schedule()
{
    BF_KEY_SCHEDULE schedule;
    BF_set_key(&schedule, 16, KEY16);
    return schedule;
}

TEST(Contract, KeyLengthZeroOrLessReadsNoKeyAndMixesNothingIn)
{
    // XORing zero words changes nothing, so an all-zero key is the expansion with no key.
    const unsigned char zeros[8] = {};
    BF_KEY_SCHEDULE unkeyed;
    BF_set_key(&unkeyed, 8, zeros);
    // With size 0 the data pointer is already at the unmapped page, so reading even one key byte
    // faults.
    guarded_buffer nothing(0);
    // INT_MIN is included because negating it overflows, so it has to be handled as a negative
    // number, not by its magnitude.
    for (const int length : {0, -1, -72, INT_MIN}) {
        BF_KEY_SCHEDULE schedule;
        BF_set_key(&schedule, length, nothing.data());
        EXPECT_EQ(0, std::memcmp(&schedule, &unkeyed, sizeof schedule)) << "length " << length;
    }
    BF_KEY_SCHEDULE schedule;
    // With length 0 the key pointer must not be dereferenced, so a null one is accepted.
    BF_set_key(&schedule, 0, nullptr);
    EXPECT_EQ(0, std::memcmp(&schedule, &unkeyed, sizeof schedule)) << "NULL key, length 0";
}

TEST(Contract, KeyLengthAboveSeventyTwoReadsSeventyTwoBytes)
{
    guarded_buffer key(72);
    for (int i = 0; i < 72; ++i) {
        // The step of 7 shares no factor with 256, so the 72 bytes all differ even after the cast
        // wraps them (i = 71 gives 498, stored as 242). A byte skipped or taken from the wrong
        // place would therefore not go unnoticed through equal values.
        key.data()[i] = static_cast<unsigned char>(i * 7 + 1);
    }
    BF_KEY_SCHEDULE first72;
    BF_set_key(&first72, 72, key.data());
    // The buffer really holds 72 bytes, so a 73rd read faults, and the comparison shows that the
    // excess length has no other effect on the schedule.
    for (const int length : {73, 1000, INT_MAX}) {
        BF_KEY_SCHEDULE schedule;
        BF_set_key(&schedule, length, key.data());
        EXPECT_EQ(0, std::memcmp(&schedule, &first72, sizeof schedule)) << "length " << length;
    }
}

TEST(Contract, KeyReadsExactlyLengthBytes)
{
    // There is no expectation here: the test passes if no call faults. The lengths lie around the
    // 8-byte mark, at 1, and one below the 72-byte limit.
    for (const int length : {1, 7, 8, 9, 16, 71}) {
        guarded_buffer key(static_cast<std::size_t>(length));
        std::memset(key.data(), 0x5A, static_cast<std::size_t>(length));
        BF_KEY_SCHEDULE schedule;
        BF_set_key(&schedule, length, key.data());
    }
}

TEST(Contract, DataLengthZeroOrLessTouchesNothing)
{
    const auto schedule = key16_schedule();
    guarded_buffer nothing(0);
    unsigned char *none = nothing.data();
    // -8 is a whole number of blocks and -29 is not, so rounding a negative length must not
    // produce work either.
    for (const long length : {0L, -1L, -8L, -29L, LONG_MIN}) {
        for (const int enc : {1, 0}) {
            unsigned char ivec[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            int num = 5;
            // The three calls share one vector and one position, so the checks after them cover
            // all three modes at once.
            BF_cbc_encrypt(none, none, length, &schedule, ivec, enc);
            BF_cfb64_encrypt(none, none, length, &schedule, ivec, &num, enc);
            BF_ofb64_encrypt(none, none, length, &schedule, ivec, &num);
            expect_bytes("vector untouched, length " + std::to_string(length), "0102030405060708",
                         ivec, 8);
            EXPECT_EQ(5, num) << "position untouched, length " << length;
        }
    }
}

TEST(Contract, PositionUsesItsLowThreeBits)
{
    const auto schedule = key16_schedule();
    // The string has 28 characters and the array keeps its terminator, giving 29 bytes: three
    // whole blocks and five more.
    const unsigned char message[29] = "7654321 Now is the time for ";
    for (const int enc : {1, 0}) {
        // Masking with 7 maps 8, -8 and INT_MIN to 0, 11 and 67 to 3, -3 to 5, and 15, -1 and
        // INT_MAX to 7. A remainder would not do for the negatives, since -3 % 8 is -3 in C++.
        for (const int position : {8, 11, 15, 64 + 3, -1, -8, -3, INT_MAX, INT_MIN}) {
            unsigned char reference[29];
            unsigned char reference_iv[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
            int reference_num = position & 7;
            BF_cfb64_encrypt(message, reference, 29, &schedule, reference_iv, &reference_num, enc);

            guarded_buffer out(29);
            unsigned char ivec[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
            int num = position;
            BF_cfb64_encrypt(message, out.data(), 29, &schedule, ivec, &num, enc);
            EXPECT_EQ(to_hex(reference, 29), to_hex(out.data(), 29)) << "cfb64 at " << position;
            // The position left behind is (start + 29) & 7: a start of 11 counts as 3 and ends at
            // 0, one of -1 counts as 7 and ends at 4.
            EXPECT_EQ(reference_num, num) << "position left in 0-7";

            unsigned char ofb_iv[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
            unsigned char ofb_reference_iv[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
            // The CFB calls moved both counters, so they are set again before OFB. The two output
            // buffers are reused, as their CFB contents have already been compared.
            reference_num = position & 7;
            num = position;
            BF_ofb64_encrypt(message, reference, 29, &schedule, ofb_reference_iv, &reference_num);
            BF_ofb64_encrypt(message, out.data(), 29, &schedule, ofb_iv, &num);
            EXPECT_EQ(to_hex(reference, 29), to_hex(out.data(), 29)) << "ofb64 at " << position;
            EXPECT_EQ(reference_num, num);
        }
    }
}

TEST(Contract, CbcReadsAndWritesTheStatedSizes)
{
    const auto schedule = key16_schedule();
    // Up to 25 covers one to four blocks, both full and partial. Sizes are rounded up: 1 and 8
    // give 8, 9 gives 16, 25 gives 32.
    for (long length = 1; length <= 25; ++length) {
        const auto size = static_cast<std::size_t>(length);
        const std::size_t whole = (size + 7) / 8 * 8;

        // Encrypting reads `length` bytes and writes whole blocks.
        guarded_buffer plain(size);
        std::memset(plain.data(), 0x33, size);
        guarded_buffer cipher(whole);
        unsigned char ivec[8] = {};
        BF_cbc_encrypt(plain.data(), cipher.data(), length, &schedule, ivec, 1);

        // Decrypting reads whole blocks and writes `length` bytes.
        guarded_buffer back(size);
        // Encryption changed the first vector, so decryption needs a new one with the same
        // starting zeros. For length 9 it reads 16 bytes and may write only 9.
        unsigned char ivec2[8] = {};
        BF_cbc_encrypt(cipher.data(), back.data(), length, &schedule, ivec2, 0);
        EXPECT_EQ(0, std::memcmp(plain.data(), back.data(), size)) << "length " << length;
    }
}

TEST(Contract, StreamModesTouchExactlyLengthBytesAtAnyPosition)
{
    const auto schedule = key16_schedule();
    for (long length = 1; length <= 17; ++length) {
        for (int position = 0; position < 8; ++position) {
            const auto size = static_cast<std::size_t>(length);
            guarded_buffer in(size);
            std::memset(in.data(), 0x44, size);
            guarded_buffer out(size);
            // The vector is guarded too, so stepping past its eighth byte faults as well.
            guarded_buffer ivec(8);
            std::memset(ivec.data(), 0x11, 8);
            int num = position;
            // The position carries over between the calls: with length 3 and position 6 they start
            // at 6, 1 and 4. Contents are not compared, as only the accesses matter here.
            BF_cfb64_encrypt(in.data(), out.data(), length, &schedule, ivec.data(), &num, 1);
            BF_cfb64_encrypt(in.data(), out.data(), length, &schedule, ivec.data(), &num, 0);
            BF_ofb64_encrypt(in.data(), out.data(), length, &schedule, ivec.data(), &num);
        }
    }
}

TEST(Contract, SingleBlocksTouchEightBytes)
{
    const auto schedule = key16_schedule();
    guarded_buffer block(8);
    std::memset(block.data(), 0x77, 8);
    // Input and output are the same buffer, so the block has to be read before it is overwritten.
    BF_ecb_encrypt(block.data(), block.data(), &schedule, 1);
    BF_ecb_encrypt(block.data(), block.data(), &schedule, 0);
    expect_bytes("in place round trip", "7777777777777777", block.data(), 8);
    guarded_buffer words(8);
    // The buffer ends at a page boundary and is 8 bytes long, so its start is aligned for
    // uint32_t.
    auto *pair = reinterpret_cast<uint32_t *>(words.data());
    pair[0] = 1;
    pair[1] = 2;
    BF_encrypt(pair, &schedule);
    BF_decrypt(pair, &schedule);
    EXPECT_EQ(1u, pair[0]);
    EXPECT_EQ(2u, pair[1]);
}

} // namespace

// SPDX-License-Identifier: MIT
// Properties that hold for every key, length, offset and cut, checked against the
// single-block operations the published vectors pin down.
#include "hex.h"
#include "kestrel32/blowfish.h"

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// One generator output is drawn for each byte and only its low eight bits are kept. The generator
// comes in by reference, so successive calls continue one sequence: swapping two calls in a test,
// or adding one, changes all the data drawn after that point. The seeds are fixed numbers, which
// makes a failure repeatable.
std::vector<unsigned char> random_bytes(std::mt19937 &random, std::size_t count)
{
    std::vector<unsigned char> bytes(count);
    for (auto &byte : bytes) {
        byte = static_cast<unsigned char>(random());
    }
    return bytes;
}

// The key length goes to BF_set_key as an int taken from the vector, so the tests choose the key
// length simply by the size of the vector they pass.
BF_KEY_SCHEDULE schedule_for(const std::vector<unsigned char> &key)
{
    BF_KEY_SCHEDULE schedule;
    BF_set_key(&schedule, static_cast<int>(key.size()), key.data());
    return schedule;
}

// The comparison covers the whole object, so a byte that BF_set_key left unwritten would count as
// a difference just as a wrong subkey would.
bool same_schedule(const BF_KEY_SCHEDULE &a, const BF_KEY_SCHEDULE &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Reference CBC, built from single ECB blocks.
std::vector<unsigned char> cbc_from_ecb(const BF_KEY_SCHEDULE &schedule,
                                        std::vector<unsigned char> message,
                                        std::array<unsigned char, 8> chain)
{
    // Rounds the length up to whole blocks and fills with zeros: 13 becomes 20 / 8 * 8 = 16, while
    // 16 becomes 23 / 8 * 8 = 16 and gains nothing. The message is a by-value copy, so the
    // caller's bytes keep their length.
    message.resize((message.size() + 7) / 8 * 8, 0);
    for (std::size_t offset = 0; offset < message.size(); offset += 8) {
        for (int i = 0; i < 8; ++i) {
            // On the first pass chain holds the initialization vector, afterwards the ciphertext
            // of the block before.
            chain[static_cast<std::size_t>(i)] ^= message[offset + static_cast<std::size_t>(i)];
        }
        // Encrypting in place leaves the new ciphertext in chain, where it serves both as this
        // block's output and as the value mixed into the next block.
        BF_ecb_encrypt(chain.data(), chain.data(), &schedule, 1);
        std::memcpy(message.data() + offset, chain.data(), 8);
    }
    return message;
}

TEST(KeySetup, EveryLengthUpToSeventyTwoRoundTrips)
{
    std::mt19937 random(1);
    const auto key = random_bytes(random, 72);
    const auto plain = random_bytes(random, 8);
    // Zeroed so that the comparison at length 1, which has no earlier schedule, still reads
    // defined bytes.
    BF_KEY_SCHEDULE previous{};
    for (int length = 1; length <= 72; ++length) {
        BF_KEY_SCHEDULE schedule;
        BF_set_key(&schedule, length, key.data());
        // Neighbouring lengths share all but their last key byte, so equal schedules would mean
        // that the added byte was ignored.
        EXPECT_FALSE(same_schedule(schedule, previous)) << "length " << length;
        unsigned char block[8];
        BF_ecb_encrypt(plain.data(), block, &schedule, 1);
        // Decrypts over its own input, so the round trip also exercises a block call whose source
        // and destination are the same.
        BF_ecb_encrypt(block, block, &schedule, 0);
        expect_bytes("round trip, key length " + std::to_string(length), to_hex(plain.data(), 8),
                     block, 8);
        previous = schedule;
    }
}

TEST(KeySetup, LengthsAboveSeventyTwoUseTheFirstSeventyTwoBytes)
{
    std::mt19937 random(2);
    auto key = random_bytes(random, 200);
    BF_KEY_SCHEDULE first72;
    BF_set_key(&first72, 72, key.data());
    for (const int length : {73, 80, 144, 200}) {
        // Index 72 is the first byte past the limit. The flip toggles on each pass, so lengths 73
        // and 144 see a changed byte and 80 and 200 the original one; first72 has to match in all
        // four cases.
        key[72] ^= 0xFF;
        BF_KEY_SCHEDULE schedule;
        BF_set_key(&schedule, length, key.data());
        EXPECT_TRUE(same_schedule(first72, schedule)) << "length " << length;
    }
}

TEST(KeySetup, ScheduleDependsOnTheKeyOnly)
{
    BF_KEY_SCHEDULE a;
    BF_KEY_SCHEDULE b;
    // The two objects start with opposite fill patterns. Anything BF_set_key failed to write, or
    // mixed in from the old contents, would differ between them and fail the comparison.
    std::memset(&a, 0x00, sizeof a);
    std::memset(&b, 0xFF, sizeof b);
    const unsigned char key[] = {1, 2, 3, 4, 5};
    BF_set_key(&a, 5, key);
    BF_set_key(&b, 5, key);
    EXPECT_TRUE(same_schedule(a, b));
}

// Lengths 1 to 41 cover every remainder modulo 8, from less than one block up to five blocks and
// one byte. The message vector holds exactly `length` bytes, while the expected output is a whole
// number of blocks.
TEST(Cbc, EqualsChainedEcbForEveryLength)
{
    std::mt19937 random(3);
    const auto schedule = schedule_for(random_bytes(random, 16));
    for (std::size_t length = 1; length <= 41; ++length) {
        const auto message = random_bytes(random, length);
        std::array<unsigned char, 8> iv{};
        for (auto &byte : iv) {
            byte = static_cast<unsigned char>(random());
        }
        const auto expected = cbc_from_ecb(schedule, message, iv);
        // Sized from the padded reference, since encryption fills the last block: a length of 41
        // needs 48 bytes here. The non-zero fill makes output bytes that were never written stand
        // out.
        std::vector<unsigned char> cipher(expected.size(), 0xEE);
        // The call updates the vector it is given, so it works on a copy.
        auto ivec = iv;
        BF_cbc_encrypt(message.data(), cipher.data(), static_cast<long>(length), &schedule,
                       ivec.data(), 1);
        EXPECT_EQ(to_hex(expected.data(), expected.size()), to_hex(cipher.data(), cipher.size()))
            << "length " << length;
        // After encryption the vector must equal the last ciphertext block, which is what a
        // following call needs to carry on the chain.
        EXPECT_EQ(to_hex(expected.data() + expected.size() - 8, 8), to_hex(ivec.data(), 8))
            << "vector left for the next call, length " << length;
    }
}

TEST(Cbc, SplitCallsContinueTheChain)
{
    std::mt19937 random(4);
    const auto schedule = schedule_for(random_bytes(random, 16));
    const auto message = random_bytes(random, 64);
    const std::array<unsigned char, 8> iv{1, 2, 3, 4, 5, 6, 7, 8};
    const auto expected = cbc_from_ecb(schedule, message, iv);
    // Cuts fall on block boundaries only, because a first piece with a partial block would be
    // padded and the chain would no longer match the single message. Cuts 0 and 64 make one of the
    // two calls empty, and an empty call must leave the vector as it was.
    for (long cut = 0; cut <= 64; cut += 8) {
        auto ivec = iv;
        std::vector<unsigned char> cipher(64);
        BF_cbc_encrypt(message.data(), cipher.data(), cut, &schedule, ivec.data(), 1);
        // The vector is deliberately not reset between the two calls: it carries the last
        // ciphertext block of the first piece into the second.
        BF_cbc_encrypt(message.data() + cut, cipher.data() + cut, 64 - cut, &schedule, ivec.data(),
                       1);
        EXPECT_EQ(expected, cipher) << "encrypt cut at " << cut;
        // Decryption starts from the original vector again, not from the value that encryption
        // left behind.
        ivec = iv;
        std::vector<unsigned char> plain(64);
        BF_cbc_encrypt(cipher.data(), plain.data(), cut, &schedule, ivec.data(), 0);
        BF_cbc_encrypt(cipher.data() + cut, plain.data() + cut, 64 - cut, &schedule, ivec.data(),
                       0);
        EXPECT_EQ(message, plain) << "decrypt cut at " << cut;
    }
}

TEST(Ofb, IsXorWithTheRepeatedEncryptionOfTheVector)
{
    std::mt19937 random(5);
    const auto schedule = schedule_for(random_bytes(random, 16));
    // 61 bytes are seven whole blocks and five more, so the last keystream block is used only in
    // part.
    const auto message = random_bytes(random, 61);
    std::array<unsigned char, 8> iv{};
    for (auto &byte : iv) {
        byte = static_cast<unsigned char>(random());
    }
    std::vector<unsigned char> expected(message.size());
    auto keystream = iv;
    for (std::size_t i = 0; i < message.size(); ++i) {
        // A new keystream block is made every eight bytes by encrypting the previous one. The
        // first is the encrypted vector, so the vector itself is never mixed into the message, and
        // the ciphertext plays no part.
        if (i % 8 == 0) {
            BF_ecb_encrypt(keystream.data(), keystream.data(), &schedule, 1);
        }
        expected[i] = static_cast<unsigned char>(message[i] ^ keystream[i % 8]);
    }
    std::vector<unsigned char> out(message.size());
    auto ivec = iv;
    int num = 0;
    BF_ofb64_encrypt(message.data(), out.data(), static_cast<long>(message.size()), &schedule,
                     ivec.data(), &num);
    EXPECT_EQ(expected, out);
}

TEST(Cfb, FeedsBackTheCiphertext)
{
    std::mt19937 random(6);
    const auto schedule = schedule_for(random_bytes(random, 16));
    const auto message = random_bytes(random, 61);
    // Starts at zero to match the zeroed ivec passed to the library call below; the two must
    // change together.
    std::array<unsigned char, 8> register_block{};
    std::vector<unsigned char> expected(message.size());
    std::array<unsigned char, 8> keystream{};
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (i % 8 == 0) {
            // From the second block on, the register takes the eight ciphertext bytes just
            // produced: at i = 8 it copies expected[0] to expected[7]. At i = 0 there is no
            // ciphertext yet and the initial vector stays.
            if (i > 0) {
                std::memcpy(register_block.data(), expected.data() + i - 8, 8);
            }
            BF_ecb_encrypt(register_block.data(), keystream.data(), &schedule, 1);
        }
        expected[i] = static_cast<unsigned char>(message[i] ^ keystream[i % 8]);
    }
    std::vector<unsigned char> out(message.size());
    std::array<unsigned char, 8> ivec{};
    int num = 0;
    BF_cfb64_encrypt(message.data(), out.data(), static_cast<long>(message.size()), &schedule,
                     ivec.data(), &num, 1);
    EXPECT_EQ(expected, out);
}

// One call, byte by byte, and cut in two at every point must give the same bytes.
using stream_call = void (*)(const unsigned char *, unsigned char *, long, const BF_KEY_SCHEDULE *,
                             unsigned char *, int *, int);

void cfb64(const unsigned char *in, unsigned char *out, long length,
           const BF_KEY_SCHEDULE *schedule, unsigned char *ivec, int *num, int enc)
{
    BF_cfb64_encrypt(in, out, length, schedule, ivec, num, enc);
}

// The direction argument is accepted only to fit stream_call and then dropped: this mode mixes in
// the same keystream whether it encrypts or decrypts.
void ofb64(const unsigned char *in, unsigned char *out, long length,
           const BF_KEY_SCHEDULE *schedule, unsigned char *ivec, int *num, int)
{
    BF_ofb64_encrypt(in, out, length, schedule, ivec, num);
}

struct stream_mode {
    const char *name;
    stream_call call;
};

// The stream mode tests and both round-trip tests loop over this table, so a row added here is
// covered by all of them. The call must have the stream_call signature, which is why the library
// functions are wrapped.
const stream_mode STREAM_MODES[] = {{"cfb64", cfb64}, {"ofb64", ofb64}};

TEST(StreamModes, SameBytesInOneCallByteByByteAndSplitAnywhere)
{
    std::mt19937 random(7);
    const auto schedule = schedule_for(random_bytes(random, 16));
    const auto message = random_bytes(random, 37);
    const auto iv = random_bytes(random, 8);
    const long length = static_cast<long>(message.size());
    for (const auto &mode : STREAM_MODES) {
        // The same random message is the input in both directions, as any byte string is valid
        // ciphertext for these modes.
        for (const int enc : {1, 0}) {
            const std::string label = std::string(mode.name) + (enc != 0 ? " encrypt" : " decrypt");
            std::vector<unsigned char> whole(message.size());
            auto ivec = iv;
            int num = 0;
            mode.call(message.data(), whole.data(), length, &schedule, ivec.data(), &num, enc);
            // num is the position within the current keystream block: 37 bytes end four blocks and
            // five bytes in, so it must be 5.
            EXPECT_EQ(length % 8, num) << label;

            std::vector<unsigned char> bytewise(message.size());
            ivec = iv;
            num = 0;
            // Only ivec and num link these one-byte calls. Resetting either inside the loop would
            // restart the keystream for each byte.
            for (long i = 0; i < length; ++i) {
                mode.call(message.data() + i, bytewise.data() + i, 1, &schedule, ivec.data(), &num,
                          enc);
            }
            EXPECT_EQ(whole, bytewise) << label << ", byte by byte";

            // Unlike the CBC test, cuts inside a block are allowed here, since num lets the second
            // call resume in mid-block. Cuts 0 and `length` check that an empty call changes
            // nothing.
            for (long cut = 0; cut <= length; ++cut) {
                std::vector<unsigned char> split(message.size());
                ivec = iv;
                num = 0;
                mode.call(message.data(), split.data(), cut, &schedule, ivec.data(), &num, enc);
                mode.call(message.data() + cut, split.data() + cut, length - cut, &schedule,
                          ivec.data(), &num, enc);
                EXPECT_EQ(whole, split) << label << ", cut at " << cut;
            }
        }
    }
}

// Every mode must invert itself at any alignment of input and output, and in place.
TEST(RoundTrip, EveryModeAtEveryOffsetAndLength)
{
    std::mt19937 random(8);
    const auto schedule = schedule_for(random_bytes(random, 13));
    const auto iv = random_bytes(random, 8);
    for (long length = 0; length <= 100; ++length) {
        // CBC encryption writes whole blocks, so a length of 13 needs room for 16 bytes and a
        // length of 0 needs none.
        const std::size_t room = static_cast<std::size_t>((length + 7) / 8 * 8);
        const auto message = random_bytes(random, static_cast<std::size_t>(length));
        for (std::size_t in_offset = 0; in_offset < 8; in_offset += 3) {
            for (std::size_t out_offset = 0; out_offset < 8; ++out_offset) {
                // The eight spare bytes keep the buffer from being empty when both the length and
                // the offset are 0.
                std::vector<unsigned char> in(in_offset + room + 8, 0);
                copy_bytes(in.data() + in_offset, message.data(), message.size());
                std::vector<unsigned char> cipher(out_offset + room + 8, 0);
                std::vector<unsigned char> back(in_offset + room + 8, 0);
                const std::string where = "length " + std::to_string(length) + ", offsets " +
                                          std::to_string(in_offset) + "/" +
                                          std::to_string(out_offset);

                auto ivec = iv;
                BF_cbc_encrypt(in.data() + in_offset, cipher.data() + out_offset, length, &schedule,
                               ivec.data(), 1);
                ivec = iv;
                // The length passed is the message length, not the padded one, although decryption
                // has to read the whole last ciphertext block to recover its bytes.
                BF_cbc_encrypt(cipher.data() + out_offset, back.data() + in_offset, length,
                               &schedule, ivec.data(), 0);
                EXPECT_TRUE(same_bytes(back.data() + in_offset, message.data(), message.size()))
                    << "cbc, " << where;

                for (const auto &mode : STREAM_MODES) {
                    ivec = iv;
                    int num = 0;
                    mode.call(in.data() + in_offset, cipher.data() + out_offset, length, &schedule,
                              ivec.data(), &num, 1);
                    ivec = iv;
                    num = 0;
                    mode.call(cipher.data() + out_offset, back.data() + in_offset, length,
                              &schedule, ivec.data(), &num, 0);
                    EXPECT_TRUE(same_bytes(back.data() + in_offset, message.data(), message.size()))
                        << mode.name << ", " << where;
                }
            }
        }
    }
}

TEST(RoundTrip, InPlaceGivesTheSameBytesAsSeparateBuffers)
{
    std::mt19937 random(9);
    const auto schedule = schedule_for(random_bytes(random, 16));
    const auto iv = random_bytes(random, 8);
    const auto message = random_bytes(random, 48);
    // A multiple of eight, so CBC adds no padding and the output fits exactly over the input.
    const long length = 48;
    for (const int enc : {1, 0}) {
        std::vector<unsigned char> apart(48);
        auto ivec = iv;
        BF_cbc_encrypt(message.data(), apart.data(), length, &schedule, ivec.data(), enc);
        auto in_place = message;
        ivec = iv;
        // When CBC decrypts in place, each ciphertext block is still needed for the block after
        // it, so it has to be kept before the plaintext overwrites it.
        BF_cbc_encrypt(in_place.data(), in_place.data(), length, &schedule, ivec.data(), enc);
        EXPECT_EQ(apart, in_place) << "cbc, enc " << enc;

        for (const auto &mode : STREAM_MODES) {
            ivec = iv;
            int num = 0;
            mode.call(message.data(), apart.data(), length, &schedule, ivec.data(), &num, enc);
            // The previous call overwrote this buffer, so the message is copied back before each
            // mode.
            in_place = message;
            ivec = iv;
            num = 0;
            mode.call(in_place.data(), in_place.data(), length, &schedule, ivec.data(), &num, enc);
            EXPECT_EQ(apart, in_place) << mode.name << ", enc " << enc;
        }
    }
}

} // namespace

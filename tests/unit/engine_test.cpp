// SPDX-License-Identifier: MIT
// Each engine of the library against the plain reference cipher: every operation, lengths well
// past the interleave width and around the start of the long-run path, every offset of input
// and output, in place, both directions, and the stream modes cut at every point. Every test
// runs once for each engine of the registry, pinned in this process; an engine this processor
// cannot run is skipped by name. The program holds the cipher's code itself.
#include "engine.h"
#include "hex.h"
#include "kestrel32/blowfish.h"
#include "reference_cipher.h"

#include <cstring>
#include <set>
#include <random>
#include <string>
#include <vector>

namespace {

using reference::bytes;

// Takes the low byte of one generator draw per output byte. The generator is passed by reference
// and advances, so with the fixed seeds below a run repeats exactly, and adding or moving a call
// changes the data of the calls after it.
bytes random_bytes(std::mt19937 &random, std::size_t count)
{
    bytes out(count);
    for (auto &byte : out) {
        byte = static_cast<unsigned char>(random());
    }
    return out;
}

// Several groups of eight interleaved blocks, and a ragged end.
constexpr std::size_t LONGEST = 8 * 8 * 3 + 13;

// Long runs with every kind of end: whole groups of eight lanes, and each of the four-, two-
// and one-block groups after them, at about a kilobyte and past five. (Every length up to
// LONGEST covers the start of the long-run path.)
constexpr std::size_t BLOCK = 8;
// In bytes: 1016, 1023, 1024, 1025, 1085, 1368, 5199 and 8240. The values that are not multiples
// of 8 leave a partial block at the end, for example 1085 = 135 * 8 + 5.
const std::size_t LONG_LENGTHS[] = {
    127 * BLOCK,
    128 * BLOCK - 1,
    128 * BLOCK,
    128 * BLOCK + 1,
    128 * BLOCK + BLOCK * 7 + 5,
    128 * BLOCK + BLOCK * 8 * 5 + BLOCK * 3,
    128 * BLOCK * 5 + BLOCK * 9 + 7,
    1024 * BLOCK + BLOCK * 6,
};
// LONGEST is 205 bytes, which holds 25 whole blocks. A threshold of 26 blocks or more fails to
// compile here, because the sweep over every short length would then stop before the long-run path
// begins.
static_assert(kestrel::LONG_RUN_BLOCKS * BLOCK <= LONGEST);

// The lengths each mode is checked at: every one up to LONGEST, then the long ones.
std::vector<std::size_t> checked_lengths()
{
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= LONGEST; ++length) {
        lengths.push_back(length);
    }
    lengths.insert(lengths.end(), std::begin(LONG_LENGTHS), std::end(LONG_LENGTHS));
    return lengths;
}

// Each test runs on one engine of the registry, pinned before it starts.
class Engine : public testing::TestWithParam<const kestrel::engine *> {
protected:
    // GTEST_SKIP returns from SetUp, so an unsupported engine is not pinned and the test body does
    // not run. The support check therefore has to come before pin_engine.
    void SetUp() override
    {
        if (!GetParam()->supported()) {
            GTEST_SKIP() << "this processor cannot run the " << GetParam()->name << " engine";
        }
        kestrel::pin_engine(*GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Registered, Engine, testing::ValuesIn(kestrel::registered_engines()),
                         [](const testing::TestParamInfo<const kestrel::engine *> &engine) {
                             return std::string(engine.param->name);
                         });

TEST_P(Engine, IsTheOneEveryCallRunsOncePinned)
{
    // Both checks compare addresses: the pinned choice and the lookup by name must lead to the
    // same registry object, not to an equal copy.
    EXPECT_EQ(GetParam(), &kestrel::active_engine());
    EXPECT_EQ(GetParam(), kestrel::engine_named(GetParam()->name));
}

TEST(Registry, EndsWithAnEngineEveryProcessorRunsAndNamesEachOnce)
{
    const auto engines = kestrel::registered_engines();
    ASSERT_FALSE(engines.empty());
    EXPECT_TRUE(engines.back()->supported()) << engines.back()->name;
    std::set<std::string> names;
    for (const kestrel::engine *e : engines) {
        EXPECT_TRUE(names.insert(e->name).second) << "two engines named " << e->name;
        EXPECT_LT(std::string(e->name).size(), 32U) << "a name too long to be asked for";
    }
    EXPECT_EQ(nullptr, kestrel::engine_named("no such engine"));
    EXPECT_EQ(nullptr, kestrel::engine_named(""));
}

TEST_P(Engine, KeySetupEqualsTheReference)
{
    std::mt19937 random(11);
    // Starts at the empty key and runs past 72 bytes, where the reference stops reading: keys of
    // 73 to 80 bytes must give the schedule of their first 72.
    for (std::size_t length = 0; length <= 80; ++length) {
        const bytes key = random_bytes(random, length);
        BF_KEY_SCHEDULE schedule;
        BF_set_key(&schedule, static_cast<int>(length), key.data());
        const BF_KEY_SCHEDULE expected = reference::schedule(key);
        EXPECT_EQ(0, std::memcmp(&schedule, &expected, sizeof schedule)) << "key length " << length;
    }
}

TEST_P(Engine, SingleBlocksEqualTheReference)
{
    std::mt19937 random(12);
    // The schedule comes from the reference, so a failure here points at the engine's block code
    // and not at its key setup.
    const BF_KEY_SCHEDULE schedule = reference::schedule(random_bytes(random, 16));
    for (int trial = 0; trial < 200; ++trial) {
        const bytes block = random_bytes(random, 8);
        for (const bool enc : {true, false}) {
            unsigned char expected[8];
            reference::ecb(schedule, block.data(), expected, enc);
            unsigned char out[8];
            BF_ecb_encrypt(block.data(), out, &schedule, enc ? 1 : 0);
            EXPECT_EQ(to_hex(expected, 8), to_hex(out, 8)) << "ecb, enc " << enc;
            // The word interface gets the same block as two loaded words, and the expected bytes
            // are loaded the same way, so one reference answer serves both interfaces.
            uint32_t pair[2] = {kestrel::load_word(block.data()), kestrel::load_word(&block[4])};
            (enc ? BF_encrypt : BF_decrypt)(pair, &schedule);
            EXPECT_EQ(kestrel::load_word(expected), pair[0]);
            EXPECT_EQ(kestrel::load_word(expected + 4), pair[1]);
        }
    }
}

TEST_P(Engine, CbcEqualsTheReferenceAtEveryLengthAndOffset)
{
    std::mt19937 random(13);
    const BF_KEY_SCHEDULE schedule = reference::schedule(random_bytes(random, 16));
    const bytes iv = random_bytes(random, 8);
    for (const std::size_t length : checked_lengths()) {
        const bytes message = random_bytes(random, length);
        const bytes cipher = reference::cbc(schedule, message, iv, true);
        // The reference pads with zeros to whole blocks, so this is length rounded up to a
        // multiple of 8: 13 gives 16 and 0 stays 0. Buffers are sized by it because encryption
        // writes the last block in full.
        const std::size_t whole = cipher.size();
        // One counter covers all pairs of input and output offsets from 0 to 7; 19, for example,
        // is input offset 2 and output offset 3.
        for (std::size_t offsets = 0; offsets < 64; ++offsets) {
            const std::size_t in_offset = offsets / 8;
            const std::size_t out_offset = offsets % 8;
            const std::string where = "length " + std::to_string(length) + ", offsets " +
                                      std::to_string(in_offset) + "/" + std::to_string(out_offset);
            bytes in(in_offset + whole);
            copy_bytes(in.data() + in_offset, message.data(), length);
            bytes out(out_offset + whole);
            bytes ivec = iv;
            BF_cbc_encrypt(in.data() + in_offset, out.data() + out_offset,
                           static_cast<long>(length), &schedule, ivec.data(), 1);
            EXPECT_TRUE(same_bytes(out.data() + out_offset, cipher.data(), whole)) << where;

            bytes cipher_in(in_offset + whole);
            copy_bytes(cipher_in.data() + in_offset, cipher.data(), whole);
            // Filled with a value other than zero, so that bytes the call leaves unwritten do not
            // pass for zeros. The comparison covers the message alone: for length 13, bytes 13 to
            // 15 of the last block are left out.
            bytes plain(out_offset + whole, 0xEE);
            // The encrypting call received ivec as writable memory, so decryption must start from
            // a fresh copy of iv.
            ivec = iv;
            BF_cbc_encrypt(cipher_in.data() + in_offset, plain.data() + out_offset,
                           static_cast<long>(length), &schedule, ivec.data(), 0);
            EXPECT_TRUE(same_bytes(plain.data() + out_offset, message.data(), length)) << where;
        }
        // In place, both directions.
        bytes buffer = message;
        // Encryption in place turns a 13-byte message into 16 bytes of ciphertext, so the buffer
        // needs the padded size before the call.
        buffer.resize(whole, 0);
        bytes ivec = iv;
        BF_cbc_encrypt(buffer.data(), buffer.data(), static_cast<long>(length), &schedule,
                       ivec.data(), 1);
        EXPECT_EQ(cipher, buffer) << "in place, length " << length;
        ivec = iv;
        BF_cbc_encrypt(buffer.data(), buffer.data(), static_cast<long>(length), &schedule,
                       ivec.data(), 0);
        EXPECT_TRUE(same_bytes(buffer.data(), message.data(), length))
            << "in place decrypt, length " << length;
    }
}

// One way of calling the stream functions. feedback selects CFB-64 over OFB-64; enc has an effect
// only with feedback, where it tells which side holds the ciphertext.
struct stream_case {
    const char *name;
    bool feedback;
    bool enc;
};

// OFB-64 has a single row because its keystream does not depend on the data: encrypting and
// decrypting are the same XOR.
const stream_case STREAM_CASES[] = {
    {"cfb64 encrypt", true, true},
    {"cfb64 decrypt", true, false},
    {"ofb64", false, true},
};

void run_stream(const stream_case &mode, const unsigned char *in, unsigned char *out, long length,
                const BF_KEY_SCHEDULE &schedule, unsigned char *ivec, int *num)
{
    if (mode.feedback) {
        BF_cfb64_encrypt(in, out, length, &schedule, ivec, num, mode.enc ? 1 : 0);
    } else {
        BF_ofb64_encrypt(in, out, length, &schedule, ivec, num);
    }
}

TEST_P(Engine, StreamModesEqualTheReferenceAtEveryLengthAndOffset)
{
    std::mt19937 random(14);
    const BF_KEY_SCHEDULE schedule = reference::schedule(random_bytes(random, 16));
    const bytes iv = random_bytes(random, 8);
    for (const auto &mode : STREAM_CASES) {
        for (const std::size_t length : checked_lengths()) {
            const bytes message = random_bytes(random, length);
            const bytes expected =
                reference::stream(schedule, message, iv, mode.feedback, mode.enc);
            for (std::size_t offsets = 0; offsets < 64; ++offsets) {
                const std::size_t in_offset = offsets / 8;
                const std::size_t out_offset = offsets % 8;
                bytes in(in_offset + length);
                copy_bytes(in.data() + in_offset, message.data(), length);
                bytes out(out_offset + length);
                bytes ivec = iv;
                int num = 0;
                run_stream(mode, in.data() + in_offset, out.data() + out_offset,
                           static_cast<long>(length), schedule, ivec.data(), &num);
                EXPECT_TRUE(same_bytes(out.data() + out_offset, expected.data(), length))
                    << mode.name << ", length " << length << ", offsets " << in_offset << "/"
                    << out_offset;
                // num is the position inside the current keystream block. Starting from 0, a
                // 205-byte message must leave it at 5 and whole blocks must leave it at 0; a
                // following call continues from that value.
                EXPECT_EQ(static_cast<int>(length % 8), num);
            }
            bytes buffer = message;
            bytes ivec = iv;
            int num = 0;
            run_stream(mode, buffer.data(), buffer.data(), static_cast<long>(length), schedule,
                       ivec.data(), &num);
            EXPECT_EQ(expected, buffer) << mode.name << ", in place, length " << length;
        }
    }
}

// Two pieces cut every `step` bytes, and three pieces: a short one inside the first block, then
// a cut every `second_step` bytes.
void check_cuts(const bytes &message, long step, long second_step, std::mt19937 &random)
{
    const BF_KEY_SCHEDULE schedule = reference::schedule(random_bytes(random, 16));
    const bytes iv = random_bytes(random, 8);
    const long length = static_cast<long>(message.size());
    for (const auto &mode : STREAM_CASES) {
        const bytes expected = reference::stream(schedule, message, iv, mode.feedback, mode.enc);
        // A cut at 0 makes the first piece empty, and a cut at length, when step reaches it, the
        // second. An empty piece must not disturb the stream.
        for (long cut = 0; cut <= length; cut += step) {
            bytes out(message.size());
            bytes ivec = iv;
            int num = 0;
            run_stream(mode, message.data(), out.data(), cut, schedule, ivec.data(), &num);
            // The same ivec and num go into the second call, which has to carry on in mid-block:
            // after a cut at 5, num is 5 and three keystream bytes are still unused.
            run_stream(mode, message.data() + cut, out.data() + cut, length - cut, schedule,
                       ivec.data(), &num);
            EXPECT_EQ(expected, out) << mode.name << ", cut at " << cut;
        }
        // The second cut starts at 3, which makes the middle piece empty. With a step of 7 it
        // moves on to 10, 17 and so on. The steps in use, 7 and 97, are odd, so the cuts pass
        // through every position within an 8-byte block.
        for (long second = 3; second <= length; second += second_step) {
            bytes out(message.size());
            bytes ivec = iv;
            int num = 0;
            run_stream(mode, message.data(), out.data(), 3, schedule, ivec.data(), &num);
            run_stream(mode, message.data() + 3, out.data() + 3, second - 3, schedule, ivec.data(),
                       &num);
            run_stream(mode, message.data() + second, out.data() + second, length - second,
                       schedule, ivec.data(), &num);
            EXPECT_EQ(expected, out) << mode.name << ", cuts at 3 and " << second;
        }
    }
}

TEST_P(Engine, StreamModesCutAtEveryPointEqualTheReference)
{
    std::mt19937 random(15);
    check_cuts(random_bytes(random, LONGEST), 1, 7, random);
}

TEST_P(Engine, LongStreamsCutAnywhereEqualTheReference)
{
    std::mt19937 random(16);
    // The message has 2061 bytes, so wherever a single cut falls, one of the two pieces has at
    // least 1031. Steps of 29 and 97 keep the number of runs low while still varying the position
    // within a block.
    check_cuts(random_bytes(random, 128 * BLOCK * 2 + 13), 29, 97, random);
}

} // namespace

// SPDX-License-Identifier: MIT
// The header's promises on where state lives: a schedule is plain data wherever it is copied,
// a stream is its vector and position wherever they are kept, and a long call is the same
// stream as shorter ones. Expected values are the published answers or come from single
// blocks, never from the kind of call they check.
#include "hex.h"
#include "kestrel32/blowfish.h"
#include "sections/vectors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// OFB has one entry because the same operation encrypts and decrypts; CBC and CFB need the
// direction spelled out.
enum class mode { CBC_ENCRYPT, CBC_DECRYPT, CFB64_ENCRYPT, CFB64_DECRYPT, OFB64 };

struct chaining_function {
    const char *name;
    mode function;
};

// The order matters: answers::chained is indexed by position in this table, and
// published_chaining_answers fills its entries by literal number. Moving a row here means moving
// it there too.
const chaining_function CHAINING_FUNCTIONS[] = {
    {"BF_cbc_encrypt encrypting", mode::CBC_ENCRYPT},
    {"BF_cbc_encrypt decrypting", mode::CBC_DECRYPT},
    {"BF_cfb64_encrypt encrypting", mode::CFB64_ENCRYPT},
    {"BF_cfb64_encrypt decrypting", mode::CFB64_DECRYPT},
    {"BF_ofb64_encrypt", mode::OFB64},
};
// Sizes answers::chained and bounds the loops over the table, so it must change together with the
// number of rows.
constexpr int CHAINING_FUNCTION_COUNT = 5;

// Separates the functions that can be continued only at a block boundary from the streams, which
// can be cut at any byte.
bool is_cbc(mode function)
{
    return function == mode::CBC_ENCRYPT || function == mode::CBC_DECRYPT;
}

// Adding one less than a block before the division rounds up: with 8-byte blocks, 37 becomes 44 /
// 8 * 8 = 40, while 40 stays 40 and 0 stays 0.
std::size_t whole_blocks(std::size_t length)
{
    return (length + BLOCK_BYTES - 1) / BLOCK_BYTES * BLOCK_BYTES;
}

// CBC ignores `num`.
void call(mode function, const unsigned char *in, unsigned char *out, long length,
          const BF_KEY_SCHEDULE *schedule, unsigned char *ivec, int *num)
{
    switch (function) {
    case mode::CBC_ENCRYPT:
        BF_cbc_encrypt(in, out, length, schedule, ivec, 1);
        break;
    case mode::CBC_DECRYPT:
        BF_cbc_encrypt(in, out, length, schedule, ivec, 0);
        break;
    case mode::CFB64_ENCRYPT:
        BF_cfb64_encrypt(in, out, length, schedule, ivec, num, 1);
        break;
    case mode::CFB64_DECRYPT:
        BF_cfb64_encrypt(in, out, length, schedule, ivec, num, 0);
        break;
    case mode::OFB64:
        BF_ofb64_encrypt(in, out, length, schedule, ivec, num);
        break;
    }
}

// The function's output over `length` bytes from `iv`, made a block at a time with
// BF_ecb_encrypt under a schedule set at its own address. CBC encryption's output and CBC
// decryption's input are `length` rounded up to whole blocks.
bytes from_single_blocks(mode function, const BF_KEY_SCHEDULE &schedule, const unsigned char *in,
                         std::size_t length, const unsigned char *iv)
{
    // Rounded up even for the stream modes, because the loop writes a full block of result each
    // time, also for a short tail.
    bytes out(whole_blocks(length));
    unsigned char chain[BLOCK_BYTES];
    std::memcpy(chain, iv, BLOCK_BYTES);
    for (std::size_t offset = 0; offset < length; offset += BLOCK_BYTES) {
        const std::size_t count = std::min<std::size_t>(BLOCK_BYTES, length - offset);
        unsigned char block[BLOCK_BYTES] = {};
        // CBC decryption needs the whole last ciphertext block even when fewer plain bytes are
        // wanted, so `in` must be readable up to the rounded length. The other modes read just
        // `count` bytes and leave the rest of the block zero, which is the padding CBC encryption
        // is expected to apply.
        std::memcpy(block, in + offset, function == mode::CBC_DECRYPT ? BLOCK_BYTES : count);
        unsigned char *result = out.data() + offset;
        switch (function) {
        case mode::CBC_ENCRYPT:
            for (int i = 0; i < BLOCK_BYTES; ++i) {
                chain[i] ^= block[i];
            }
            BF_ecb_encrypt(chain, chain, &schedule, 1);
            std::memcpy(result, chain, BLOCK_BYTES);
            break;
        case mode::CBC_DECRYPT:
            BF_ecb_encrypt(block, result, &schedule, 0);
            for (int i = 0; i < BLOCK_BYTES; ++i) {
                result[i] ^= chain[i];
            }
            // The next block is XORed with this block's ciphertext, so the chain takes the input,
            // not the decrypted result, and does so after the old chain has been used.
            std::memcpy(chain, block, BLOCK_BYTES);
            break;
        case mode::CFB64_ENCRYPT:
        case mode::CFB64_DECRYPT:
            BF_ecb_encrypt(chain, chain, &schedule, 1);
            for (int i = 0; i < BLOCK_BYTES; ++i) {
                result[i] = static_cast<unsigned char>(block[i] ^ chain[i]);
            }
            // The ciphertext is fed back: the output encrypting, the input decrypting.
            std::memcpy(chain, function == mode::CFB64_ENCRYPT ? result : block, BLOCK_BYTES);
            break;
        // Only the encrypted vector is fed back. It never depends on the message, which is why one
        // case serves both directions.
        case mode::OFB64:
            BF_ecb_encrypt(chain, chain, &schedule, 1);
            for (int i = 0; i < BLOCK_BYTES; ++i) {
                result[i] = static_cast<unsigned char>(block[i] ^ chain[i]);
            }
            break;
        }
    }
    // Drops the bytes past the message that a short last block produced. CBC encryption keeps
    // them, since its padded last block is real output.
    if (function != mode::CBC_ENCRYPT) {
        out.resize(length);
    }
    return out;
}

// Reads four bytes with the first as the most significant, so 01 23 45 67 gives 0x01234567, the
// word order BF_encrypt and BF_decrypt are checked in. Each byte is widened before the shift
// because a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t word_at(const unsigned char *block)
{
    return uint32_t{block[0]} << 24 | uint32_t{block[1]} << 16 | uint32_t{block[2]} << 8 |
           uint32_t{block[3]};
}

const unsigned char *chain_message()
{
    return reinterpret_cast<const unsigned char *>(chain_text);
}

std::size_t message_length()
{
    return static_cast<std::size_t>(chaining_length());
}

// The published inputs: the message for the encrypting functions, its published ciphertext
// for the decrypting ones, 32 bytes for CBC so that the last block is whole.
const unsigned char *input_of(mode function)
{
    switch (function) {
    case mode::CBC_DECRYPT:
        return cbc_expected;
    case mode::CFB64_DECRYPT:
        return cfb64_expected;
    default:
        return chain_message();
    }
}

// What every function must give under one key: a block and its encryption, and each chaining
// function's output over the published input from the chaining vector.
struct answers {
    unsigned char plain_block[BLOCK_BYTES];
    unsigned char cipher_block[BLOCK_BYTES];
    // Indexed like CHAINING_FUNCTIONS. The lengths differ: CBC encryption's entry is whole blocks,
    // the others are exactly the message length, and each comparison takes its size from the
    // entry.
    bytes chained[CHAINING_FUNCTION_COUNT];
};

// Under the chaining key every answer is published: the first CBC block is the encryption of
// the vector XORed with the first message block.
answers published_chaining_answers()
{
    answers a;
    for (int i = 0; i < BLOCK_BYTES; ++i) {
        a.plain_block[i] = static_cast<unsigned char>(chain_iv[i] ^ chain_message()[i]);
    }
    std::memcpy(a.cipher_block, cbc_expected, BLOCK_BYTES);
    const std::size_t length = message_length();
    a.chained[0] = bytes(cbc_expected, cbc_expected + CBC_EXPECTED_BYTES);
    a.chained[1] = bytes(chain_message(), chain_message() + length);
    a.chained[2] = bytes(cfb64_expected, cfb64_expected + length);
    // Both decrypting functions must return the message itself, so entry 3 repeats entry 1.
    a.chained[3] = a.chained[1];
    a.chained[4] = bytes(ofb64_expected, ofb64_expected + length);
    return a;
}

// Under an ECB vector's key: the row's published block, the chaining outputs from single
// blocks.
answers ecb_row_answers(int row)
{
    // A separate schedule from the one under test, so the expected bytes do not depend on the
    // storage being checked.
    BF_KEY_SCHEDULE schedule;
    BF_set_key(&schedule, BLOCK_BYTES, ecb_key_table[row]);
    answers a;
    std::memcpy(a.plain_block, ecb_plain_table[row], BLOCK_BYTES);
    std::memcpy(a.cipher_block, ecb_cipher_table[row], BLOCK_BYTES);
    for (int f = 0; f < CHAINING_FUNCTION_COUNT; ++f) {
        const mode function = CHAINING_FUNCTIONS[f].function;
        // The decrypting functions still get the ciphertext published for the chaining key. Under
        // this row's key the result is not the message, which does not matter: the expected and
        // the tested output both come from the same input.
        a.chained[f] =
            from_single_blocks(function, schedule, input_of(function), message_length(), chain_iv);
    }
    return a;
}

// Every function once under `schedule`, each stream restarted from the chaining vector.
void expect_every_function(const std::string &label, const BF_KEY_SCHEDULE *schedule,
                           const answers &expected)
{
    const std::string cipher_hex = to_hex(expected.cipher_block, BLOCK_BYTES);
    const std::string plain_hex = to_hex(expected.plain_block, BLOCK_BYTES);
    unsigned char block[BLOCK_BYTES];
    BF_ecb_encrypt(expected.plain_block, block, schedule, 1);
    expect_bytes(label + ", BF_ecb_encrypt encrypting", cipher_hex, block, BLOCK_BYTES);
    BF_ecb_encrypt(expected.cipher_block, block, schedule, 0);
    expect_bytes(label + ", BF_ecb_encrypt decrypting", plain_hex, block, BLOCK_BYTES);

    // BF_encrypt and BF_decrypt work in place on two words, so the block is loaded as its first
    // and last four bytes.
    uint32_t pair[2] = {word_at(expected.plain_block), word_at(expected.plain_block + 4)};
    BF_encrypt(pair, schedule);
    EXPECT_EQ(word_at(expected.cipher_block), pair[0]) << label << ", BF_encrypt";
    EXPECT_EQ(word_at(expected.cipher_block + 4), pair[1]) << label << ", BF_encrypt";
    // Reloaded from the expected ciphertext instead of decrypting what BF_encrypt left, so a
    // mistake that the inverse would undo cannot hide.
    pair[0] = word_at(expected.cipher_block);
    pair[1] = word_at(expected.cipher_block + 4);
    BF_decrypt(pair, schedule);
    EXPECT_EQ(word_at(expected.plain_block), pair[0]) << label << ", BF_decrypt";
    EXPECT_EQ(word_at(expected.plain_block + 4), pair[1]) << label << ", BF_decrypt";

    for (int f = 0; f < CHAINING_FUNCTION_COUNT; ++f) {
        const mode function = CHAINING_FUNCTIONS[f].function;
        unsigned char out[CHAIN_BUFFER_BYTES] = {};
        unsigned char ivec[BLOCK_BYTES];
        // A fresh copy for each function, because the call moves the vector on; the position
        // likewise restarts at 0.
        std::memcpy(ivec, chain_iv, BLOCK_BYTES);
        int num = 0;
        call(function, input_of(function), out, static_cast<long>(message_length()), schedule, ivec,
             &num);
        // For CBC encryption this is longer than the message, so the padded tail is compared as
        // well.
        const bytes &want = expected.chained[f];
        expect_bytes(label + ", " + CHAINING_FUNCTIONS[f].name, to_hex(want.data(), want.size()),
                     out, want.size());
    }
}

// Row indexes into the ECB tables, which therefore need at least 28 rows. Each row supplies a key
// of one block and a published plain and cipher block.
const int OTHER_ROWS[] = {7, 8, 27};

// Checks the reference before others lean on it: ecb_row_answers uses from_single_blocks for keys
// that have no published chaining answers, so here it is compared with the published ones under
// the chaining key.
TEST(ScheduleIsPlainData, TheBuilderOfAnswersAgreesWithThePublishedOnes)
{
    BF_KEY_SCHEDULE schedule;
    BF_set_key(&schedule, CHAIN_KEY_BYTES, chain_key);
    const answers published = published_chaining_answers();
    for (int f = 0; f < CHAINING_FUNCTION_COUNT; ++f) {
        const mode function = CHAINING_FUNCTIONS[f].function;
        const bytes built =
            from_single_blocks(function, schedule, input_of(function), message_length(), chain_iv);
        EXPECT_EQ(published.chained[f], built) << CHAINING_FUNCTIONS[f].name;
    }
}

// The copies sit in different kinds of storage: a static original, a local made by assignment, and
// the middle element of a static array filled by memcpy. A schedule that held pointers into itself
// or was known by its address would give different answers in at least one of them.
TEST(ScheduleIsPlainData, ACopyAtAnotherAddressIsTheSameSchedule)
{
    const answers expected = published_chaining_answers();
    static BF_KEY_SCHEDULE original;
    BF_set_key(&original, CHAIN_KEY_BYTES, chain_key);
    expect_every_function("set at its own address", &original, expected);

    const BF_KEY_SCHEDULE assigned = original;
    expect_every_function("copied by assignment", &assigned, expected);

    static BF_KEY_SCHEDULE elsewhere[3];
    std::memcpy(&elsewhere[1], &original, sizeof original);
    expect_every_function("copied by memcpy", &elsewhere[1], expected);

    // Run last, to show that making and using the copies left the source as it was.
    expect_every_function("the original after its copies", &original, expected);
}

// The target is used under its first key before it is overwritten. Anything remembered for that
// address from the earlier use would then show up as the old key's answers. Assignment and memcpy
// are each tried, with the row's key set again in between.
TEST(ScheduleIsPlainData, AScheduleCopiedOverAnotherReplacesIt)
{
    const answers chaining_key = published_chaining_answers();
    BF_KEY_SCHEDULE chaining_schedule;
    BF_set_key(&chaining_schedule, CHAIN_KEY_BYTES, chain_key);
    for (const int row : OTHER_ROWS) {
        const answers other_key = ecb_row_answers(row);
        const std::string label = "ECB row " + std::to_string(row) + "'s key";
        BF_KEY_SCHEDULE target;
        BF_set_key(&target, BLOCK_BYTES, ecb_key_table[row]);
        expect_every_function(label + " set", &target, other_key);
        target = chaining_schedule;
        expect_every_function("the chaining key assigned over " + label, &target, chaining_key);

        BF_set_key(&target, BLOCK_BYTES, ecb_key_table[row]);
        expect_every_function(label + " set again", &target, other_key);
        std::memcpy(&target, &chaining_schedule, sizeof target);
        expect_every_function("the chaining key copied by memcpy over " + label, &target,
                              chaining_key);

        BF_KEY_SCHEDULE other_schedule;
        BF_set_key(&other_schedule, BLOCK_BYTES, ecb_key_table[row]);
        // The target holds the chaining key here, left by the memcpy above, so this replaces in
        // the opposite direction.
        target = other_schedule;
        expect_every_function(label + " assigned over the chaining key", &target, other_key);
    }
}

// The same storage goes back and forth between the chaining key and each row's key through
// BF_set_key alone, with every function run after each change. Anything left over from the
// previous key, in the schedule or kept for its address, would make a run fail.
TEST(ScheduleIsPlainData, StorageSetAgainHoldsTheNewKeysSchedule)
{
    // Every stream restarts from the same vector, so only the key tells the runs apart.
    const answers chaining_key = published_chaining_answers();
    BF_KEY_SCHEDULE storage;
    BF_set_key(&storage, CHAIN_KEY_BYTES, chain_key);
    expect_every_function("the chaining key", &storage, chaining_key);
    for (const int row : OTHER_ROWS) {
        const std::string label = "ECB row " + std::to_string(row) + "'s key";
        BF_set_key(&storage, BLOCK_BYTES, ecb_key_table[row]);
        expect_every_function(label + " over the chaining key", &storage, ecb_row_answers(row));
        BF_set_key(&storage, CHAIN_KEY_BYTES, chain_key);
        expect_every_function("the chaining key over " + label, &storage, chaining_key);
    }
}

// A stream's state where a caller might keep it.
struct stream_state {
    unsigned char ivec[BLOCK_BYTES];
    // Bytes already used of the current block, 0 to 7; the CBC functions leave it alone.
    int num;
};

// Runs `others` other streams in `state`'s storage, from other vectors and positions, with
// every chaining function in turn: more than any small cache of streams holds.
void run_other_streams(stream_state &state, const BF_KEY_SCHEDULE *schedule, int others)
{
    unsigned char out[CHAIN_BUFFER_BYTES];
    for (int s = 0; s < others; ++s) {
        for (int i = 0; i < BLOCK_BYTES; ++i) {
            // Multiplication binds tighter than XOR, so byte i is changed by (s + 1) * (i + 3).
            // Over the 17 streams of the longest run, byte 0 is XORed with 3, 6 and so on up to
            // 51, so no stream starts from chain_iv and no two share a vector.
            state.ivec[i] = static_cast<unsigned char>(chain_iv[i] ^ (s + 1) * (i + 3));
        }
        state.num = s % BLOCK_BYTES;
        const mode function = CHAINING_FUNCTIONS[s % CHAINING_FUNCTION_COUNT].function;
        // Lengths run from 3 to 19 bytes over 17 streams, so many stop inside a block. The output
        // is discarded: what matters is that the vector and position in `state` are overwritten.
        call(function, input_of(function), out, 3 + s % 19, schedule, state.ivec, &state.num);
    }
}

// What happens between the two calls of a cut stream: nothing, a move of the state to another
// address, a reuse of its storage, or a change of schedule address.
enum class carrying { IN_PLACE, COPIED_ELSEWHERE, SAVED_AND_RESTORED, UNDER_A_SCHEDULE_COPY };

struct carrying_case {
    const char *name;
    carrying how;
};

const carrying_case CARRYINGS[] = {
    {"continued in place", carrying::IN_PLACE},
    {"copied elsewhere", carrying::COPIED_ELSEWHERE},
    {"saved, 17 other streams run, restored", carrying::SAVED_AND_RESTORED},
    {"continued under a copy of the schedule", carrying::UNDER_A_SCHEDULE_COPY},
};

// Cuts the published message at each allowed point, carries the state over in each of the four
// ways, and compares the joined output of both calls with the published answer. The second call
// can succeed only if the vector, the position and the schedule's contents are all it needs.
TEST(StreamStateIsTheVectorAndPosition, TheStreamGoesOnExactlyWherever)
{
    const answers expected = published_chaining_answers();
    static BF_KEY_SCHEDULE schedule;
    BF_set_key(&schedule, CHAIN_KEY_BYTES, chain_key);
    const long length = static_cast<long>(message_length());
    for (int f = 0; f < CHAINING_FUNCTION_COUNT; ++f) {
        const mode function = CHAINING_FUNCTIONS[f].function;
        const unsigned char *in = input_of(function);
        // Runs from 1 to one less than the length, so neither call is empty.
        for (long cut = 1; cut < length; ++cut) {
            // A CBC call that ends inside a block pads it and closes the chain, so only cuts such
            // as 8, 16 and 24 leave a message that can be continued.
            if (is_cbc(function) && cut % BLOCK_BYTES != 0) {
                continue;
            }
            for (const auto &carried : CARRYINGS) {
                const std::string label = std::string(CHAINING_FUNCTIONS[f].name) + " cut at " +
                                          std::to_string(cut) + ", " + carried.name;
                unsigned char out[CHAIN_BUFFER_BYTES] = {};
                // The braces zero the position, so each stream starts at the beginning of a block.
                stream_state first{};
                std::memcpy(first.ivec, chain_iv, BLOCK_BYTES);
                call(function, in, out, cut, &schedule, first.ivec, &first.num);

                // Both on the heap, apart from the first call's state and schedule.
                std::vector<stream_state> elsewhere(3);
                std::vector<BF_KEY_SCHEDULE> schedule_copy(2);
                stream_state *state = &first;
                const BF_KEY_SCHEDULE *second_schedule = &schedule;
                switch (carried.how) {
                case carrying::IN_PLACE:
                    break;
                case carrying::COPIED_ELSEWHERE:
                    std::memcpy(elsewhere[1].ivec, first.ivec, BLOCK_BYTES);
                    elsewhere[1].num = first.num;
                    // Set before the old place is reused below, so the second call reads the copy
                    // while `first` holds an unrelated stream.
                    state = &elsewhere[1];
                    // The old place goes on with another stream.
                    run_other_streams(first, &schedule, 1);
                    break;
                case carrying::SAVED_AND_RESTORED: {
                    // A plain struct copy is the whole save. The restore puts it back at the same
                    // address, where 17 other streams have run since, so a state remembered by
                    // address would be out of date.
                    const stream_state saved = first;
                    run_other_streams(first, &schedule, 17);
                    first = saved;
                    break;
                }
                case carrying::UNDER_A_SCHEDULE_COPY:
                    // Copied after the first call has used the original, so the stream changes
                    // schedule address halfway through.
                    schedule_copy[1] = schedule;
                    second_schedule = &schedule_copy[1];
                    break;
                }
                call(function, in + cut, out + cut, length - cut, second_schedule, state->ivec,
                     &state->num);
                const bytes &want = expected.chained[f];
                expect_bytes(label, to_hex(want.data(), want.size()), out, want.size());
                // The position counts from the start of the stream, not of the second call, so it
                // must match the full length whatever the cut.
                if (!is_cbc(function)) {
                    EXPECT_EQ(length % BLOCK_BYTES, state->num) << label;
                }
            }
        }
    }
}

// Past 4 MiB, with a tail that leaves a partial block.
constexpr std::size_t LONG_CALL_BYTES = (std::size_t{4} << 20) + 15;

// Cut points that start and end calls inside blocks, and calls from a byte to past 1 MiB.
const long STREAM_CALL_LENGTHS[] = {1, 7, 4099, 13, 65541, 8, (1L << 20) + 3, 2, 262139};
// Each is a multiple of 8, so a CBC chain can go on after every call but the last, which the loop
// shortens to what remains.
const long CBC_CALL_LENGTHS[] = {8, 4096, 16, 65544, (1L << 20) + 8, 24, 262136};

// CBC's vector holds the last ciphertext block; a stream's position is its length modulo 8.
void expect_end_state(const chaining_function &entry, const stream_state &state, const bytes &in,
                      const bytes &expected, const char *calls)
{
    const std::string label = std::string(entry.name) + ", " + calls;
    // Start of the final block: 4194319 bytes round up to 4194320, so it begins at 4194312.
    const std::size_t last = whole_blocks(LONG_CALL_BYTES) - BLOCK_BYTES;
    switch (entry.function) {
    case mode::CBC_ENCRYPT:
        expect_bytes(label, to_hex(expected.data() + last, BLOCK_BYTES), state.ivec, BLOCK_BYTES);
        break;
    case mode::CBC_DECRYPT:
        // When decrypting, the ciphertext is the input, so the vector is compared with `in`. The
        // block is whole there because the input buffer is rounded up.
        expect_bytes(label, to_hex(in.data() + last, BLOCK_BYTES), state.ivec, BLOCK_BYTES);
        break;
    default:
        // 4194304 is a multiple of 8 and 15 leaves 7, so the stream must stop one byte short of a
        // block's end.
        EXPECT_EQ(static_cast<int>(LONG_CALL_BYTES % BLOCK_BYTES), state.num) << label;
        break;
    }
}

// For each function, the reference is built from single blocks, then compared with one call over
// the whole input and with a run of shorter calls. Both runs must also leave the same vector or
// position behind, so the stream could be continued from either.
TEST(LongCallsAreTheSameStream, OneCallAndShorterCallsGiveTheSameBytes)
{
    BF_KEY_SCHEDULE schedule;
    BF_set_key(&schedule, CHAIN_KEY_BYTES, chain_key);
    // A fixed seed makes the input the same on each run, so a failure can be repeated.
    std::mt19937 random(31);
    // Rounded up because CBC decryption reads the whole last block although LONG_CALL_BYTES ends
    // inside it.
    bytes in(whole_blocks(LONG_CALL_BYTES));
    for (auto &byte : in) {
        byte = static_cast<unsigned char>(random());
    }
    bytes out(whole_blocks(LONG_CALL_BYTES));
    for (const auto &entry : CHAINING_FUNCTIONS) {
        const mode function = entry.function;
        const bytes expected =
            from_single_blocks(function, schedule, in.data(), LONG_CALL_BYTES, chain_iv);
        // Captures `out` by reference, so it describes the buffer as it is when a check fails.
        // When nothing differs it would report the expected size.
        const auto first_difference = [&] {
            const auto mismatch = std::mismatch(expected.begin(), expected.end(), out.begin());
            return "first difference at byte " + std::to_string(mismatch.first - expected.begin());
        };

        stream_state state{};
        std::memcpy(state.ivec, chain_iv, BLOCK_BYTES);
        // Cleared before each run, so bytes left by the previous function or the previous run
        // cannot pass for this one's output.
        std::fill(out.begin(), out.end(), 0);
        call(function, in.data(), out.data(), static_cast<long>(LONG_CALL_BYTES), &schedule,
             state.ivec, &state.num);
        // Compared as a single truth value, because a failed vector comparison would try to print
        // megabytes. The range is the expected output's, which is one byte shorter than `out`
        // except when CBC encrypts.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()))
            << entry.name << ", one call of " << LONG_CALL_BYTES << " bytes, "
            << first_difference();
        expect_end_state(entry, state, in, expected, "one call");

        std::memcpy(state.ivec, chain_iv, BLOCK_BYTES);
        state.num = 0;
        std::fill(out.begin(), out.end(), 0);
        const long *lengths = is_cbc(function) ? CBC_CALL_LENGTHS : STREAM_CALL_LENGTHS;
        const std::size_t count =
            is_cbc(function) ? std::size(CBC_CALL_LENGTHS) : std::size(STREAM_CALL_LENGTHS);
        std::size_t offset = 0;
        // Goes through the list again and again until the input is used up, with the vector and
        // position carried from call to call.
        for (std::size_t c = 0; offset < LONG_CALL_BYTES; ++c) {
            // The last call takes what is left. For CBC one pass of the list is 1380408 bytes;
            // after three passes and the calls of 8, 4096 and 16, 48975 bytes remain, so the 65544
            // is cut to that and ends in a partial block.
            const std::size_t length =
                std::min(static_cast<std::size_t>(lengths[c % count]), LONG_CALL_BYTES - offset);
            call(function, in.data() + offset, out.data() + offset, static_cast<long>(length),
                 &schedule, state.ivec, &state.num);
            offset += length;
        }
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()))
            << entry.name << ", the same stream in shorter calls, " << first_difference();
        expect_end_state(entry, state, in, expected, "shorter calls");
    }
}

} // namespace

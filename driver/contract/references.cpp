// SPDX-License-Identifier: MIT
#include "contract/references.h"

#include "contract/page_layout.h"
#include "frame/call_tracking.h"

#include <cstdint>
#include <cstring>

// Builds the expected output of the chaining modes from single-block encryptions and hands it out
// as pointers into one static object. build_references comes first: it fills the message and the
// start of each ciphertext, and saves the schedule and extent from which extend_references goes
// on. message_sides and message_ciphertext then pick what a call should read and give, making a
// fresh CBC tail where a length ends inside a block. chain_encrypt does the encrypting for all of
// these, while the two chain decryptions and the word pair conversions work on their arguments
// alone.
reference_data references;

namespace {

const BF_KEY_SCHEDULE *schedule_of(const block_schedules &keys, long at)
{
    // `at` is a byte offset, so with 8-byte blocks offset 24 looks up entry 3 of `of_block`.
    return keys.of_block == nullptr ? keys.schedules[0]
                                    : keys.schedules[keys.of_block[at / BLOCK_BYTES]];
}

// The block at `at`, its bytes past `length` zero.
void block_at(const unsigned char *bytes, long at, long length, unsigned char block[BLOCK_BYTES])
{
    for (long i = 0; i < BLOCK_BYTES; ++i) {
        // The bound is tested before the read, so nothing past `length` is touched: at 8 with
        // length 13, five bytes are copied and three are zeros.
        block[i] = at + i < length ? bytes[at + i] : 0;
    }
}

} // namespace

namespace {

// The XOR of two blocks into a third, as whole words: the blocks may overlap no other way.
void xor_blocks(const unsigned char *a, const unsigned char *b, unsigned char *out)
{
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    // Both inputs are loaded before the store, so `out` may be `a` or `b` itself; memcpy also
    // allows unaligned pointers.
    std::memcpy(&x, a, BLOCK_BYTES);
    std::memcpy(&y, b, BLOCK_BYTES);
    x ^= y;
    std::memcpy(out, &x, BLOCK_BYTES);
}

// One block of a chain: `chain` holds the vector and is left holding the next.
void chain_step(function_id function, unsigned char chain[BLOCK_BYTES], const unsigned char *in,
                unsigned char *out, const BF_KEY_SCHEDULE *schedule)
{
    unsigned char block[BLOCK_BYTES];
    if (function == CBC) {
        xor_blocks(in, chain, block);
        // The ciphertext goes into `chain` first because it is both this block's output and the
        // next block's vector.
        BF_ecb_encrypt(block, chain, schedule, 1);
        std::memcpy(out, chain, BLOCK_BYTES);
    } else if (function == CFB64) {
        BF_ecb_encrypt(chain, block, schedule, 1);
        xor_blocks(in, block, chain);
        std::memcpy(out, chain, BLOCK_BYTES);
    } else if (function == OFB64) {
        BF_ecb_encrypt(chain, block, schedule, 1);
        // The keystream block itself, not the ciphertext, is the next vector, so the data never
        // enters the chain.
        std::memcpy(chain, block, BLOCK_BYTES);
        xor_blocks(in, block, out);
    } else {
        BF_ecb_encrypt(in, out, schedule, 1);
    }
}

} // namespace

void chain_encrypt(const chain_job *jobs, int count, long length, const block_schedules &keys)
{
    unsigned char chains[MOST_CHAINS][BLOCK_BYTES];
    for (int j = 0; j < count; ++j) {
        // Working on copies leaves the callers' vectors unchanged. An ECB job never uses its
        // vector, but the pointer must still be readable here.
        std::memcpy(chains[j], jobs[j].vector, BLOCK_BYTES);
    }
    // chain_step calls BF_ecb_encrypt directly, so this one stretch covers all the jobs and
    // carries ECB's name whatever their modes.
    start_library_call(FUNCTION_NAMES[ECB]);
    for (long at = 0; at < length; at += BLOCK_BYTES) {
        const BF_KEY_SCHEDULE *schedule = schedule_of(keys, at);
        for (int j = 0; j < count; ++j) {
            // Whole blocks straight from the plaintext; only a partial last one is copied.
            const unsigned char *in = jobs[j].plain + at;
            unsigned char last[BLOCK_BYTES];
            // With length 13 the block at 8 is partial; its output is still 8 bytes, so `cipher`
            // needs room for 16.
            if (at + BLOCK_BYTES > length) {
                block_at(jobs[j].plain, at, length, last);
                in = last;
            }
            chain_step(jobs[j].function, chains[j], in, jobs[j].cipher + at, schedule);
        }
    }
    finish_library_call();
}

void chain_cfb64_decrypt(const unsigned char *vector, const unsigned char *cipher,
                         unsigned char *plain, long length, const block_schedules &keys)
{
    // The chain is a pointer into `cipher`, not a copy, so `plain` must not overlay it: the next
    // block still reads the previous ciphertext.
    const unsigned char *chain = vector;
    unsigned char block[BLOCK_BYTES];
    start_library_call(FUNCTION_NAMES[ECB]);
    for (long at = 0; at < length; at += BLOCK_BYTES) {
        BF_ecb_encrypt(chain, block, schedule_of(keys, at), 1);
        for (int i = 0; i < BLOCK_BYTES; ++i) {
            plain[at + i] = static_cast<unsigned char>(cipher[at + i] ^ block[i]);
        }
        chain = cipher + at;
    }
    finish_library_call();
}

bool chain_cbc_decrypt(const unsigned char *vector, const unsigned char *cipher,
                       unsigned char *plain, long length, const block_schedules &keys)
{
    const unsigned char *chain = vector;
    for (long at = 0; at < length; at += BLOCK_BYTES) {
        const BF_KEY_SCHEDULE *schedule = schedule_of(keys, at);
        unsigned char block[BLOCK_BYTES];
        unsigned char back[BLOCK_BYTES];
        ecb_encrypt(cipher + at, block, schedule, 0);
        ecb_encrypt(block, back, schedule, 1);
        // Under one key no two blocks encrypt to the same ciphertext, so a match proves the
        // decrypted block by encryption alone. On a mismatch the earlier blocks of `plain` are
        // already written.
        if (!same_bytes(back, cipher + at, BLOCK_BYTES)) {
            return false;
        }
        for (int i = 0; i < BLOCK_BYTES; ++i) {
            plain[at + i] = static_cast<unsigned char>(block[i] ^ chain[i]);
        }
        chain = cipher + at;
    }
    return true;
}

namespace {

unsigned char *reference_of(function_id function)
{
    switch (function) {
    case CBC:
        return references.cbc;
    case CFB64:
        return references.cfb64;
    default:
        // Everything but CBC and CFB64 ends here, so callers must pass only a chaining mode.
        return references.ofb64;
    }
}

} // namespace

const unsigned char *mode_ciphertext(function_id function)
{
    return reference_of(function);
}

namespace {

// The schedule the references were built with, kept for their extension, and how far they reach.
BF_KEY_SCHEDULE reference_schedule;
long references_end;

} // namespace

void build_references(const BF_KEY_SCHEDULE *schedule)
{
    reference_data &r = references;
    // The message is filled to its long extent at once, so the extension has its plaintext ready.
    for (long i = 0; i < LONG_REFERENCE_BYTES; ++i) {
        r.message[i] = static_cast<unsigned char>(i & 0xFF);
    }
    // A copy, so the caller may set its schedule to another key before the references are
    // extended.
    std::memcpy(&reference_schedule, schedule, sizeof(BF_KEY_SCHEDULE));
    references_end = REFERENCE_BYTES;
    const chain_job jobs[] = {
        {CBC, chain_iv, r.message, r.cbc},
        {CFB64, chain_iv, r.message, r.cfb64},
        {OFB64, chain_iv, r.message, r.ofb64},
    };
    chain_encrypt(jobs, 3, REFERENCE_BYTES, {{schedule, schedule}, nullptr});
}

void extend_references()
{
    reference_data &r = references;
    const long from = references_end;
    if (from == LONG_REFERENCE_BYTES) {
        return;
    }
    // CBC and CFB-64 go on from their last ciphertext block, OFB-64 from its last keystream one.
    const long last = from - BLOCK_BYTES;
    unsigned char keystream[BLOCK_BYTES];
    for (long i = 0; i < BLOCK_BYTES; ++i) {
        // OFB-64's chain state is not stored, but ciphertext XOR message gives back the keystream
        // block that the next one is made from.
        keystream[i] = static_cast<unsigned char>(r.ofb64[last + i] ^ r.message[last + i]);
    }
    const chain_job jobs[] = {
        {CBC, r.cbc + last, r.message + from, r.cbc + from},
        {CFB64, r.cfb64 + last, r.message + from, r.cfb64 + from},
        {OFB64, keystream, r.message + from, r.ofb64 + from},
    };
    chain_encrypt(jobs, 3, LONG_REFERENCE_BYTES - from,
                  {{&reference_schedule, &reference_schedule}, nullptr});
    references_end = LONG_REFERENCE_BYTES;
}

const unsigned char *message_ciphertext(function_id function, long length,
                                        const BF_KEY_SCHEDULE *schedule)
{
    const unsigned char *cipher = mode_ciphertext(function);
    if (function != CBC || length % BLOCK_BYTES == 0) {
        return cipher;
    }
    // For length 13 `last` is 8: the first block comes from the reference and the 5 bytes after it
    // are encrypted anew. For length 5 it is 0, and the chain starts from chain_iv.
    const long last = whole_blocks_extent(length) - BLOCK_BYTES;
    std::memcpy(references.expected, cipher, static_cast<std::size_t>(last));
    const unsigned char *chain = last == 0 ? chain_iv : cipher + last - BLOCK_BYTES;
    const chain_job job{CBC, chain, references.message + last, references.expected + last};
    chain_encrypt(&job, 1, length - last, {{schedule, schedule}, nullptr});
    // The buffer is shared, so the next partial CBC length overwrites this result.
    return references.expected;
}

reference_sides message_sides(function_id function, int enc, long length,
                              const BF_KEY_SCHEDULE *schedule)
{
    if (enc != 0) {
        return {references.message, message_ciphertext(function, length, schedule)};
    }
    // No tail is needed here: the reference's blocks were encrypted from whole message blocks, so
    // even the one `length` ends in decrypts to the message.
    return {mode_ciphertext(function), references.message};
}

void load_pair(const unsigned char *block, uint32_t pair[2])
{
    for (int word = 0; word < 2; ++word) {
        const unsigned char *bytes = block + 4L * word;
        // Each byte is widened to unsigned before its shift, as a byte of 0x80 or more shifted by
        // 24 would overflow int. Bytes 01 02 03 04 give 0x01020304 on any machine.
        pair[word] = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                     (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
    }
}

void store_pair(const uint32_t pair[2], unsigned char *block)
{
    for (int word = 0; word < 2; ++word) {
        for (int i = 0; i < 4; ++i) {
            block[4 * word + i] = static_cast<unsigned char>(pair[word] >> (24 - 8 * i));
        }
    }
}

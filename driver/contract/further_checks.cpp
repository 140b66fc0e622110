// SPDX-License-Identifier: MIT
// The further checks: after the six sections, what they cannot see. Longer keys, a key buffer
// set again after a change, and the chaining modes over many lengths, in place, at odd
// addresses and split across calls, with every buffer watched: guard bytes around the output,
// the input and the schedule compared after each call, inputs, keys and the schedule ending
// right before an inaccessible page; after the walk, two or three streams in calls taken in
// turn and long calls right after an inaccessible page. Only what every correct build of the
// header shares is asked; every expected value comes from the vector tables or from
// single-block calls, which the sections have proved by then.
#include "frame/call_tracking.h"
#include "contract/contract_walk.h"
#include "contract/guarded_call.h"
#include "contract/key_checks.h"
#include "frame/output.h"
#include "contract/repeat_checks.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// Block counts: every count up past any grouping an implementation may use, and a few large
// ones; 512 blocks are the 4096 bytes of the long-message answers, and 4097 (32773 bytes)
// reach past any 16 KiB chunk an implementation may work in.
constexpr long SWEPT_BLOCKS = 160;
constexpr long LARGE_BLOCKS[] = {257, 512, 1031, 2048, 4097};
// Rows of the ECB tables for the single-block calls with the buffers watched: every seventh
// from the fourth, spread over the published set, whose rows modulo 8 place the outputs at five
// different offsets (the in-place decryptions, three offsets on, at five as well).
constexpr int ECB_ROW_OUTPUT_AT_3 = 3;
constexpr int ECB_ROW_OUTPUT_AT_2 = 10;
constexpr int ECB_ROW_OUTPUT_AT_1 = 17;
constexpr int ECB_ROW_OUTPUT_AT_0 = 24;
constexpr int ECB_ROW_OUTPUT_AT_7 = 31;
constexpr int WATCHED_BLOCK_ROWS[] = {ECB_ROW_OUTPUT_AT_3, ECB_ROW_OUTPUT_AT_2, ECB_ROW_OUTPUT_AT_1,
                                      ECB_ROW_OUTPUT_AT_0, ECB_ROW_OUTPUT_AT_7};
// The read-only schedule's case for the chaining modes.
constexpr long READ_ONLY_BLOCKS = 9;
// The calls of interleaved streams, each starting and ending inside a block, so that each call
// but the first of a stream starts mid-block right after the other streams' calls.
constexpr long INTERLEAVED_BYTES = 63;
constexpr long INTERLEAVED_ROOM = 64;
constexpr int INTERLEAVED_CALLS = 6;
constexpr int MOST_STREAMS = 3;
constexpr long STREAM_CUTS[MOST_STREAMS][INTERLEAVED_CALLS] = {
    {3, 12, 7, 21, 9, 11},
    {5, 9, 13, 3, 19, 14},
    {6, 11, 4, 17, 9, 16},
};
// The other streams' vectors, and where each stream's vector and position sit.
constexpr unsigned char SECOND_IV[BLOCK_BYTES] = {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78};
constexpr unsigned char THIRD_IV[BLOCK_BYTES] = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};
constexpr int VECTOR_OFFSETS[MOST_STREAMS] = {0, 32, 16};
// The long calls with a buffer right after an inaccessible page: 1031 blocks, the last partial.
constexpr long PAGE_START_LENGTH = 1031 * BLOCK_BYTES - 3;

enum page_start_buffer { NO_PAGE_START, INPUT_AT_PAGE_START, OUTPUT_AT_PAGE_START };

// One call, or two for a split run, of a data function.
struct data_call {
    function_id function;
    int enc;
    long length;
    bool in_place;
    // Addresses modulo 8; an in-place buffer's is the output's.
    int input_offset;
    int output_offset;
    // The input's last byte read sits right before an inaccessible page.
    bool input_at_page_end;
    // The first call's length in a split run, 0 for one call.
    long first_call;
    bool read_only_schedule;
    // The buffer that starts right after an inaccessible page; then the offsets are 0.
    page_start_buffer page_start;
};

// CBC encryption writes its zero-filled last block whole; every other call exactly `length`.
long written_bytes(const data_call &call)
{
    return call.function == CBC && call.enc != 0 ? whole_blocks_extent(call.length) : call.length;
}

// CBC decryption reads its last block whole; every other call exactly `length`.
long read_bytes(const data_call &call)
{
    return call.function == CBC && call.enc == 0 ? whole_blocks_extent(call.length) : call.length;
}

void describe(const data_call &call, description &text)
{
    char place[48] = "";
    if (call.in_place && call.output_offset != 0) {
        static_cast<void>(
            std::snprintf(place, sizeof place, " in place at offset %d", call.output_offset));
    } else if (call.in_place) {
        static_cast<void>(std::snprintf(place, sizeof place, " in place"));
    } else if (call.input_offset != 0 || call.output_offset != 0) {
        static_cast<void>(std::snprintf(place, sizeof place, " from offset %d to offset %d",
                                        call.input_offset, call.output_offset));
    }
    char split[64] = "";
    if (call.first_call != 0) {
        static_cast<void>(std::snprintf(split, sizeof split, " in calls of %ld and %ld bytes",
                                        call.first_call, call.length - call.first_call));
    }
    const char *edge = "";
    if (call.page_start != NO_PAGE_START) {
        edge = call.in_place                            ? " at a page start"
               : call.page_start == INPUT_AT_PAGE_START ? " with the input at a page start"
                                                        : " with the output at a page start";
    }
    static_cast<void>(
        std::snprintf(text, sizeof text, "%s %ld bytes%s%s%s%s",
                      call.enc != 0 ? "encrypting" : "decrypting", call.length, place, edge, split,
                      call.read_only_schedule ? " with the key schedule read-only" : ""));
}

// A const schedule that changed is reported and put back, so later cases start sound.
void check_schedule(further_run &run, function_id function, const char *what)
{
    if (std::memcmp(run.schedule, &run.storage.schedule, sizeof(BF_KEY_SCHEDULE)) != 0) {
        report(run, function, CHANGED_SCHEDULE, "changed the key schedule", what);
        std::memcpy(run.schedule, &run.storage.schedule, sizeof(BF_KEY_SCHEDULE));
    }
}

// Runs one case from `source` and compares the output with `expected` (written_bytes of it),
// the bytes around the output, the vector and the position with what they held before, the
// input with `source`, CBC's vector with the last ciphertext block, the stream position with
// the length, and the schedule with the program's.
void run_data_call(further_run &run, const data_call &call, const unsigned char *source,
                   const unsigned char *expected)
{
    const long reads = read_bytes(call);
    const long writes = written_bytes(call);
    const long window = GUARD_BYTES + call.output_offset + writes + GUARD_BYTES;
    unsigned char *area = run.output.start;
    fill_pattern(area, window, 0x25);
    unsigned char *out = call.page_start == NO_PAGE_START || call.page_start == INPUT_AT_PAGE_START
                             ? area + GUARD_BYTES + call.output_offset
                             : area;
    unsigned char *in = out;
    if (call.page_start == INPUT_AT_PAGE_START && !call.in_place) {
        in = run.input.start;
    } else if (!call.in_place) {
        unsigned char *input_end = run.input.start + run.input.size;
        in = call.input_at_page_end
                 ? input_end - reads
                 : input_end - whole_blocks_extent(reads) - GUARD_BYTES + call.input_offset;
    }
    std::memcpy(in, source, static_cast<std::size_t>(reads));
    watched_bytes around_output;
    watch_around(around_output, run.output, out, writes);

    description what;
    describe(call, what);
    set_running_case(what);
    unsigned char *ivec = state_vector(run, 0);
    int *num = state_position(run, 0);
    std::memcpy(ivec, chain_iv, BLOCK_BYTES);
    *num = 0;
    watched_bytes around_vector;
    watched_bytes around_position;
    watch_around(around_vector, run.state, ivec, BLOCK_BYTES);
    watch_around(around_position, run.state, reinterpret_cast<unsigned char *>(num), sizeof *num);
    const bool stream = call.function == CFB64 || call.function == OFB64;
    bool position_right = true;
    if (call.first_call != 0) {
        // The schedule is checked between the calls too, so that the second one starts from a
        // sound schedule and a changed schedule is not reported as a wrong result as well.
        call_data_function(call.function, call.enc, in, out, call.first_call, run.schedule, ivec,
                           num);
        check_schedule(run, call.function, what);
        position_right = !stream || *num == call.first_call % BLOCK_BYTES;
        call_data_function(call.function, call.enc, in + call.first_call, out + call.first_call,
                           call.length - call.first_call, run.schedule, ivec, num);
    } else {
        call_data_function(call.function, call.enc, in, out, call.length, run.schedule, ivec, num);
    }

    if (!same_bytes(out, expected, writes)) {
        report(run, call.function, WRONG_RESULT, "error", what);
    }
    if (call.function == CBC) {
        const unsigned char *last =
            call.enc != 0 ? expected + writes - BLOCK_BYTES : source + reads - BLOCK_BYTES;
        if (!same_bytes(ivec, last, BLOCK_BYTES)) {
            report(run, CBC, WRONG_VECTOR, "left the wrong vector", what);
        }
    }
    if (stream && (!position_right || *num != call.length % BLOCK_BYTES)) {
        report(run, call.function, WRONG_POSITION, "left the wrong position", what);
    }
    if (!kept_around(around_output)) {
        report(run, call.function, WROTE_OUTSIDE, "wrote outside the output", what);
    }
    if (!kept_around(around_vector)) {
        report(run, call.function, WROTE_OUTSIDE_VECTOR, "wrote outside the vector", what);
    }
    if (!kept_around(around_position)) {
        report(run, call.function, WROTE_OUTSIDE_POSITION, "wrote outside the position", what);
    }
    if (!call.in_place && !same_bytes(in, source, reads)) {
        report(run, call.function, CHANGED_INPUT, "changed its input", what);
    }
    check_schedule(run, call.function, what);
    clear_running_case();
}

// BF_encrypt on the word pair of `plain`, then BF_decrypt on that of `cipher`.
void check_pair_functions(further_run &run, const unsigned char *plain, const unsigned char *cipher,
                          bool read_only)
{
    struct pair_call {
        function_id function;
        void (*call)(uint32_t *, const BF_KEY_SCHEDULE *);
        const unsigned char *from;
        const unsigned char *to;
        const char *what;
        const char *what_read_only;
    };
    const pair_call calls[] = {
        {ENCRYPT, BF_encrypt, plain, cipher, "encrypting 8 bytes",
         "encrypting 8 bytes with the key schedule read-only"},
        {DECRYPT, BF_decrypt, cipher, plain, "decrypting 8 bytes",
         "decrypting 8 bytes with the key schedule read-only"},
    };
    for (const pair_call &c : calls) {
        if (read_only && run.reported[c.function][CHANGED_SCHEDULE]) {
            continue;
        }
        const char *what = read_only ? c.what_read_only : c.what;
        uint32_t *pair = state_pair(run, 0);
        load_pair(c.from, pair);
        watched_bytes around_pair;
        watch_around(around_pair, run.state, reinterpret_cast<unsigned char *>(pair),
                     2 * sizeof *pair);
        set_running_case(what);
        start_library_call(FUNCTION_NAMES[c.function]);
        c.call(pair, run.schedule);
        finish_library_call();
        clear_running_case();
        uint32_t expected[2];
        load_pair(c.to, expected);
        if (pair[0] != expected[0] || pair[1] != expected[1]) {
            report(run, c.function, WRONG_RESULT, "error", what);
        }
        if (!kept_around(around_pair)) {
            report(run, c.function, WROTE_OUTSIDE, "wrote outside the output", what);
        }
        if (!read_only) {
            check_schedule(run, c.function, what);
        }
    }
}

void check_block_functions(further_run &run)
{
    for (const int i : WATCHED_BLOCK_ROWS) {
        set_key(&run.storage.schedule, BLOCK_BYTES, ecb_key_table[i]);
        std::memcpy(run.schedule, &run.storage.schedule, sizeof(BF_KEY_SCHEDULE));
        data_call encrypting{ECB,  1, BLOCK_BYTES, false,        0, i % BLOCK_BYTES,
                             true, 0, false,       NO_PAGE_START};
        run_data_call(run, encrypting, ecb_plain_table[i], ecb_cipher_table[i]);
        data_call decrypting{ECB,   0, BLOCK_BYTES, true,         0, (i + 3) % BLOCK_BYTES,
                             false, 0, false,       NO_PAGE_START};
        run_data_call(run, decrypting, ecb_cipher_table[i], ecb_plain_table[i]);
        check_pair_functions(run, ecb_plain_table[i], ecb_cipher_table[i], false);
    }
}

// The chained single-block results over the whole message, byte i of which is i mod 256, in
// one tracked stretch of single-block calls.
void compute_references(further_run &run)
{
    reference_data &r = references;
    for (long i = 0; i < REFERENCE_BYTES; ++i) {
        r.message[i] = static_cast<unsigned char>(i & 0xFF);
    }
    const BF_KEY_SCHEDULE *schedule = &run.storage.schedule;
    unsigned char block[BLOCK_BYTES];
    unsigned char cbc_chain[BLOCK_BYTES];
    unsigned char cfb64_chain[BLOCK_BYTES];
    unsigned char ofb64_chain[BLOCK_BYTES];
    std::memcpy(cbc_chain, chain_iv, BLOCK_BYTES);
    std::memcpy(cfb64_chain, chain_iv, BLOCK_BYTES);
    std::memcpy(ofb64_chain, chain_iv, BLOCK_BYTES);
    start_library_call("BF_ecb_encrypt");
    for (long at = 0; at < REFERENCE_BYTES; at += BLOCK_BYTES) {
        for (int i = 0; i < BLOCK_BYTES; ++i) {
            block[i] = static_cast<unsigned char>(r.message[at + i] ^ cbc_chain[i]);
        }
        BF_ecb_encrypt(block, cbc_chain, schedule, 1);
        std::memcpy(r.cbc + at, cbc_chain, BLOCK_BYTES);

        BF_ecb_encrypt(cfb64_chain, block, schedule, 1);
        for (int i = 0; i < BLOCK_BYTES; ++i) {
            cfb64_chain[i] = static_cast<unsigned char>(r.message[at + i] ^ block[i]);
        }
        std::memcpy(r.cfb64 + at, cfb64_chain, BLOCK_BYTES);

        BF_ecb_encrypt(ofb64_chain, block, schedule, 1);
        std::memcpy(ofb64_chain, block, BLOCK_BYTES);
        for (int i = 0; i < BLOCK_BYTES; ++i) {
            r.ofb64[at + i] = static_cast<unsigned char>(r.message[at + i] ^ block[i]);
        }
    }
    finish_library_call();
}

const unsigned char *long_message_last(function_id function)
{
    switch (function) {
    case CBC:
        return long_message_cbc_last;
    case CFB64:
        return long_message_cfb64_last;
    default:
        return long_message_ofb64_last;
    }
}

// The expected output of encrypting `length` bytes of the message: the reference, but for
// CBC's partial last block, which is the zero-filled tail encrypted under the chain.
const unsigned char *expected_ciphertext(further_run &run, function_id function, long length)
{
    const unsigned char *cipher = mode_ciphertext(function);
    if (function != CBC || length % BLOCK_BYTES == 0) {
        return cipher;
    }
    const long last = whole_blocks_extent(length) - BLOCK_BYTES;
    std::memcpy(references.expected, cipher, static_cast<std::size_t>(last));
    const unsigned char *chain = last == 0 ? chain_iv : cipher + last - BLOCK_BYTES;
    unsigned char block[BLOCK_BYTES];
    for (long i = 0; i < BLOCK_BYTES; ++i) {
        const unsigned char byte = last + i < length ? references.message[last + i] : 0;
        block[i] = static_cast<unsigned char>(byte ^ chain[i]);
    }
    ecb_encrypt(block, references.expected + last, &run.storage.schedule, 1);
    return references.expected;
}

// The case for `blocks` blocks: odd counts end in a partial block; the count picks how the
// call is made, and the offsets move on every fourth count, so that each way meets every
// offset and both short and long runs.
data_call sweep_call(function_id function, int enc, long blocks)
{
    const long partial = blocks % 2 == 1 ? (3 * blocks) % BLOCK_BYTES : 0;
    const long length = blocks * BLOCK_BYTES - partial;
    const int step = static_cast<int>(blocks / 4);
    data_call call{function,           enc,  length, false, 0,
                   step % BLOCK_BYTES, true, 0,      false, NO_PAGE_START};
    switch (blocks % 4) {
    case 1:
        call.in_place = true;
        call.input_at_page_end = false;
        break;
    case 2:
        call.input_at_page_end = false;
        call.input_offset = step % 7 + 1;
        call.output_offset = (step + 3) % BLOCK_BYTES;
        break;
    case 3:
        call.output_offset = (step + 5) % BLOCK_BYTES;
        call.first_call = function == CBC ? blocks / 2 * BLOCK_BYTES : 5 * length / 8 + blocks % 7;
        break;
    default:
        break;
    }
    if (call.input_at_page_end) {
        const long reads = read_bytes(call);
        call.input_offset = static_cast<int>((BLOCK_BYTES - reads % BLOCK_BYTES) % BLOCK_BYTES);
    }
    return call;
}

void run_mode_call(further_run &run, const data_call &call)
{
    const unsigned char *message = references.message;
    if (call.enc != 0) {
        const unsigned char *expected = expected_ciphertext(run, call.function, call.length);
        run_data_call(run, call, message, expected);
        if (call.length == LONG_MESSAGE_BYTES &&
            !same_bytes(run.output.start + GUARD_BYTES + call.output_offset + LONG_MESSAGE_BYTES -
                            BLOCK_BYTES,
                        long_message_last(call.function), BLOCK_BYTES)) {
            description what;
            describe(call, what);
            report(run, call.function, WRONG_RESULT, "error", what);
        }
    } else {
        run_data_call(run, call, mode_ciphertext(call.function), message);
    }
}

void sweep_mode(further_run &run, function_id function)
{
    auto both_directions = [&](long blocks) {
        run_mode_call(run, sweep_call(function, 1, blocks));
        run_mode_call(run, sweep_call(function, 0, blocks));
    };
    for (long blocks = 1; blocks <= SWEPT_BLOCKS; ++blocks) {
        both_directions(blocks);
    }
    for (const long blocks : LARGE_BLOCKS) {
        both_directions(blocks);
    }
}

// One call of each function that takes the schedule const, from a read-only page; a write
// to it ends in the crash report naming the call. A function already found changing the
// schedule is left out, as its crash would say nothing new.
void check_read_only_schedule(further_run &run)
{
    std::memcpy(run.schedule, &run.storage.schedule, sizeof(BF_KEY_SCHEDULE));
    if (!set_pages_writable(run.schedule_pages, false)) {
        return;
    }
    unsigned char cipher_block[BLOCK_BYTES];
    for (int i = 0; i < BLOCK_BYTES; ++i) {
        cipher_block[i] = static_cast<unsigned char>(references.ofb64[i] ^ references.message[i]);
    }
    check_pair_functions(run, chain_iv, cipher_block, true);
    for (const int enc : {1, 0}) {
        if (!run.reported[ECB][CHANGED_SCHEDULE]) {
            data_call call{ECB, enc, BLOCK_BYTES, false, 0, 0, true, 0, true, NO_PAGE_START};
            run_data_call(run, call, enc != 0 ? chain_iv : cipher_block,
                          enc != 0 ? cipher_block : chain_iv);
        }
    }
    for (const function_id function : {CBC, CFB64, OFB64}) {
        if (run.reported[function][CHANGED_SCHEDULE]) {
            continue;
        }
        for (const int enc : {1, 0}) {
            data_call call = sweep_call(function, enc, READ_ONLY_BLOCKS);
            call.read_only_schedule = true;
            run_mode_call(run, call);
        }
    }
    static_cast<void>(set_pages_writable(run.schedule_pages, true));
}

// Each stream's data: its vector, its message and the chained single-block encryptions of it.
struct stream_data {
    const unsigned char *vector;
    const unsigned char *message;
    const unsigned char *cfb64;
    const unsigned char *ofb64;
};

struct stream_kind {
    function_id function;
    int enc;
};

// Two or three streams, each with the vector, the message and the calls of its place.
struct interleaved_case {
    int count;
    stream_kind streams[MOST_STREAMS];
};

// One of the streams run in turn over the same schedule.
struct interleaved_stream {
    stream_kind kind;
    const long *cuts;
    const unsigned char *source;
    const unsigned char *expected;
    const unsigned char *in;
    unsigned char *out;
    unsigned char *ivec;
    int *num;
    description what;
};

// What the other streams of the case are, as far as they differ from this one.
const char *other_streams(const interleaved_case &c, int which)
{
    if (c.count > 2) {
        return "two other streams";
    }
    const stream_kind &own = c.streams[which];
    const stream_kind &other = c.streams[1 - which];
    if (other.function != own.function) {
        return other.function == OFB64 ? "an OFB-64 stream" : "a CFB-64 stream";
    }
    if (other.enc != own.enc) {
        return other.enc != 0 ? "an encrypting stream" : "a decrypting stream";
    }
    return "another stream";
}

void describe_interleaved(const interleaved_case &c, int which, description &text)
{
    const long *cuts = STREAM_CUTS[which];
    char list[64] = "";
    for (int k = 0; k < INTERLEAVED_CALLS; ++k) {
        const char *separator = k == 0 ? "" : k == INTERLEAVED_CALLS - 1 ? " and " : ", ";
        const std::size_t used = std::strlen(list);
        static_cast<void>(
            std::snprintf(list + used, sizeof list - used, "%s%ld", separator, cuts[k]));
    }
    static_cast<void>(std::snprintf(text, sizeof text,
                                    "%s %ld bytes in calls of %s bytes interleaved with %s",
                                    c.streams[which].enc != 0 ? "encrypting" : "decrypting",
                                    INTERLEAVED_BYTES, list, other_streams(c, which)));
}

// The chained single-block CFB-64 and OFB-64 encryptions of `message` from `iv`, the last
// block's tail taken as zero.
void chain_stream_references(const further_run &run, const unsigned char *message,
                             const unsigned char *iv, unsigned char *cfb64, unsigned char *ofb64)
{
    unsigned char cfb64_chain[BLOCK_BYTES];
    unsigned char ofb64_chain[BLOCK_BYTES];
    std::memcpy(cfb64_chain, iv, BLOCK_BYTES);
    std::memcpy(ofb64_chain, iv, BLOCK_BYTES);
    for (long at = 0; at < INTERLEAVED_BYTES; at += BLOCK_BYTES) {
        unsigned char block[BLOCK_BYTES];
        ecb_encrypt(cfb64_chain, block, &run.storage.schedule, 1);
        for (long i = 0; i < BLOCK_BYTES; ++i) {
            const unsigned char byte = at + i < INTERLEAVED_BYTES ? message[at + i] : 0;
            cfb64_chain[i] = static_cast<unsigned char>(byte ^ block[i]);
        }
        std::memcpy(cfb64 + at, cfb64_chain, BLOCK_BYTES);
        ecb_encrypt(ofb64_chain, block, &run.storage.schedule, 1);
        std::memcpy(ofb64_chain, block, BLOCK_BYTES);
        for (long i = 0; i < BLOCK_BYTES; ++i) {
            const unsigned char byte = at + i < INTERLEAVED_BYTES ? message[at + i] : 0;
            ofb64[at + i] = static_cast<unsigned char>(byte ^ block[i]);
        }
    }
}

// CFB-64 and OFB-64 keep a stream's state in its vector and position alone: streams, each from
// its vector and *num = 0, in calls taken in turn that start and end inside a block, must each
// give what the stream gives run alone, whatever the other streams' direction or mode and
// however many there are. The other streams' messages and vectors differ from the first's;
// their expected values come from single-block calls.
void check_interleaved_streams(further_run &run)
{
    unsigned char second_message[INTERLEAVED_BYTES];
    unsigned char third_message[INTERLEAVED_BYTES];
    fill_pattern(second_message, INTERLEAVED_BYTES, 0x51);
    fill_pattern(third_message, INTERLEAVED_BYTES, 0x17);
    unsigned char second_cfb64[INTERLEAVED_ROOM];
    unsigned char second_ofb64[INTERLEAVED_ROOM];
    unsigned char third_cfb64[INTERLEAVED_ROOM];
    unsigned char third_ofb64[INTERLEAVED_ROOM];
    chain_stream_references(run, second_message, SECOND_IV, second_cfb64, second_ofb64);
    chain_stream_references(run, third_message, THIRD_IV, third_cfb64, third_ofb64);
    const stream_data data[MOST_STREAMS] = {
        {chain_iv, references.message, references.cfb64, references.ofb64},
        {SECOND_IV, second_message, second_cfb64, second_ofb64},
        {THIRD_IV, third_message, third_cfb64, third_ofb64},
    };
    // One function and direction; then the two directions, the two modes; then three streams.
    const interleaved_case cases[] = {
        {2, {{CFB64, 1}, {CFB64, 1}}},
        {2, {{CFB64, 0}, {CFB64, 0}}},
        {2, {{OFB64, 1}, {OFB64, 1}}},
        {2, {{OFB64, 0}, {OFB64, 0}}},
        {2, {{CFB64, 1}, {CFB64, 0}}},
        {2, {{CFB64, 1}, {OFB64, 1}}},
        {2, {{CFB64, 0}, {OFB64, 0}}},
        {3, {{CFB64, 1}, {CFB64, 1}, {CFB64, 1}}},
        {3, {{CFB64, 0}, {CFB64, 0}, {CFB64, 0}}},
        {3, {{OFB64, 1}, {OFB64, 1}, {OFB64, 1}}},
        {3, {{OFB64, 0}, {OFB64, 0}, {OFB64, 0}}},
    };
    for (const interleaved_case &c : cases) {
        bool skipped = false;
        for (int which = 0; which < c.count; ++which) {
            skipped = skipped || has_finding(run, c.streams[which].function);
        }
        if (skipped) {
            continue;
        }
        interleaved_stream streams[MOST_STREAMS] = {};
        for (int which = 0; which < c.count; ++which) {
            interleaved_stream &s = streams[which];
            s.kind = c.streams[which];
            const stream_data &d = data[which];
            const unsigned char *cipher = s.kind.function == CFB64 ? d.cfb64 : d.ofb64;
            s.cuts = STREAM_CUTS[which];
            s.source = s.kind.enc != 0 ? d.message : cipher;
            s.expected = s.kind.enc != 0 ? cipher : d.message;
            s.in = run.input.start + (1 + 3 * which) * GUARD_BYTES;
            s.out = run.output.start + (1 + 3 * which) * GUARD_BYTES;
            s.ivec = state_vector(run, VECTOR_OFFSETS[which]);
            s.num = state_position(run, VECTOR_OFFSETS[which]);
            describe_interleaved(c, which, s.what);
            std::memcpy(s.ivec, d.vector, BLOCK_BYTES);
            std::memcpy(const_cast<unsigned char *>(s.in), s.source,
                        static_cast<std::size_t>(INTERLEAVED_BYTES));
            fill_pattern(s.out, INTERLEAVED_BYTES, 0x2A);
            *s.num = 0;
        }
        long done[MOST_STREAMS] = {};
        bool position_right[MOST_STREAMS] = {true, true, true};
        for (int k = 0; k < INTERLEAVED_CALLS; ++k) {
            for (int which = 0; which < c.count; ++which) {
                interleaved_stream &s = streams[which];
                set_running_case(s.what);
                call_data_function(s.kind.function, s.kind.enc, s.in + done[which],
                                   s.out + done[which], s.cuts[k], run.schedule, s.ivec, s.num);
                done[which] += s.cuts[k];
                position_right[which] =
                    position_right[which] && *s.num == done[which] % BLOCK_BYTES;
                // Checked after every call, so that a changed schedule is blamed on the
                // function that changed it and the next call starts from a sound one.
                check_schedule(run, s.kind.function, s.what);
            }
        }
        clear_running_case();
        for (int which = 0; which < c.count; ++which) {
            const interleaved_stream &s = streams[which];
            if (!same_bytes(s.out, s.expected, INTERLEAVED_BYTES)) {
                report(run, s.kind.function, WRONG_RESULT, "error", s.what);
            }
            if (!position_right[which]) {
                report(run, s.kind.function, WRONG_POSITION, "left the wrong position", s.what);
            }
        }
    }
}

// A long call of each chaining mode and direction with its input, then its output, then its one
// buffer right after an inaccessible page: a library that reads or writes before a buffer only
// on long calls crashes in the call, and the crash report names it.
void check_long_calls_at_page_start(further_run &run)
{
    for (const function_id function : {CBC, CFB64, OFB64}) {
        for (const int enc : {1, 0}) {
            for (const page_start_buffer buffer : {INPUT_AT_PAGE_START, OUTPUT_AT_PAGE_START}) {
                for (const bool in_place : {false, true}) {
                    if (in_place && buffer == INPUT_AT_PAGE_START) {
                        continue;
                    }
                    if (has_finding(run, function)) {
                        continue;
                    }
                    data_call call{function, enc,   PAGE_START_LENGTH, in_place, 0, 0, false, 0,
                                   false,    buffer};
                    run_mode_call(run, call);
                }
            }
        }
    }
}

bool map_pages(further_run &run)
{
    if (!map_guarded_pages(WALK_AREA_BYTES, run.input) ||
        !map_guarded_pages(WALK_AREA_BYTES, run.output)) {
        return false;
    }
    // The system picks which run lies higher; the output goes below the input on every
    // platform, so the fixed cases meet the same order everywhere (the walk swaps them).
    if (run.output.start > run.input.start) {
        std::swap(run.input, run.output);
    }
    return map_guarded_pages(KEY_AREA_BYTES, run.key) &&
           map_guarded_pages(SCHEDULE_AREA_BYTES, run.schedule_pages) &&
           map_guarded_pages(STATE_AREA_BYTES, run.state);
}

} // namespace

void run_further_checks(check_storage &storage)
{
    further_run run{storage, {}, {}, {}, {}, {}, nullptr, false, 0, {}};
    pending_heading.store(FURTHER_HEADING, std::memory_order_relaxed);
    report_schedule_overruns(run);
    if (storage.error_flag == 0) {
        if (!map_pages(run)) {
            storage.error_flag = 1;
            print_heading(run);
            print_output("cannot map pages for the further checks\n");
        } else {
            fill_pattern(run.state.start, static_cast<long>(run.state.size), 0x3C);
            // Ending at the inaccessible page: reading or writing past it faults in the call.
            run.schedule = reinterpret_cast<BF_KEY_SCHEDULE *>(
                run.schedule_pages.start + run.schedule_pages.size - sizeof(BF_KEY_SCHEDULE));
            check_long_keys(run);
            check_reused_key_buffer(run);
            clear_running_case();
            check_block_functions(run);
            set_key(&storage.schedule, CHAIN_KEY_BYTES, chain_key);
            std::memcpy(run.schedule, &storage.schedule, sizeof(BF_KEY_SCHEDULE));
            compute_references(run);
            for (const function_id function : {CBC, CFB64, OFB64}) {
                sweep_mode(run, function);
            }
            check_read_only_schedule(run);
            check_key_edges(run);
            check_distinct_keys(run);
            clear_running_case();
            run_contract_walk(run);
            check_many_calls(run);
            // The walk and the key checks have set other keys since the references.
            set_key(&storage.schedule, CHAIN_KEY_BYTES, chain_key);
            std::memcpy(run.schedule, &storage.schedule, sizeof(BF_KEY_SCHEDULE));
            check_interleaved_streams(run);
            check_long_calls_at_page_start(run);
            report_schedule_overruns(run);
        }
    }
    pending_heading.store(nullptr, std::memory_order_relaxed);
}

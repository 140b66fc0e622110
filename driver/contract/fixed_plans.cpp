// SPDX-License-Identifier: MIT
// Every expected value comes from the vector tables or from the references, chained
// single-block calls that the sections have proved by then.
#include "contract/fixed_plans.h"

#include "contract/case_runner.h"
#include "frame/call_tracking.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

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
static_assert(LARGE_BLOCKS[4] * BLOCK_BYTES <= REFERENCE_BYTES &&
                  PAGE_START_LENGTH <= REFERENCE_BYTES,
              "the fixed cases' calls are prefixes of the references");
// The fixed cases' output pattern.
constexpr unsigned FIXED_PATTERN = 0x25;

// One call of `length` bytes in the fixed areas under the program's schedule, the input at the
// end of its pages.
check_case fixed_case(function_id function, int enc, long length)
{
    check_case c{};
    c.mode = function_mode(function, enc);
    c.calls = 1;
    c.lengths[0] = length;
    c.moved_from = 1;
    c.edges.input = BEFORE_PAGE;
    c.placement = FIXED_AREAS;
    c.use = PROGRAM_COPY;
    return c;
}

// The case in two calls, the first of `first` bytes.
void split(check_case &c, long first)
{
    c.calls = 2;
    c.lengths[1] = c.lengths[0] - first;
    c.lengths[0] = first;
    c.moved_from = 2;
}

void describe_fixed(const check_case &c, description &text)
{
    char where[48] = "";
    // The word pair has no buffers to name.
    const bool buffers = !is_pair(c.mode);
    if (buffers && c.in_place && c.output_offset != 0) {
        static_cast<void>(
            std::snprintf(where, sizeof where, " in place at offset %d", c.output_offset));
    } else if (buffers && c.in_place) {
        static_cast<void>(std::snprintf(where, sizeof where, " in place"));
    } else if (buffers && (c.input_offset != 0 || c.output_offset != 0)) {
        static_cast<void>(std::snprintf(where, sizeof where, " from offset %d to offset %d",
                                        c.input_offset, c.output_offset));
    }
    char split_text[64] = "";
    if (c.calls > 1) {
        static_cast<void>(std::snprintf(split_text, sizeof split_text,
                                        " in calls of %ld and %ld bytes", c.lengths[0],
                                        c.lengths[1]));
    }
    const char *edge = "";
    if (c.edges.input == AFTER_PAGE) {
        edge = " with the input at a page start";
    } else if (c.edges.output == AFTER_PAGE) {
        edge = c.in_place ? " at a page start" : " with the output at a page start";
    }
    static_cast<void>(std::snprintf(
        text, sizeof text, "%s %ld bytes%s%s%s%s", direction(c.mode), total_length(c), where, edge,
        split_text, c.read_only_schedule ? " with the key schedule read-only" : ""));
}

void run_fixed_case(further_run &run, const check_case &c, const unsigned char *source,
                    const unsigned char *expected)
{
    case_engine &e = engine_for(run);
    const case_layout l = lay_out_case(e, c);
    description what;
    describe_fixed(c, what);
    set_running_case(what);
    fill_case_buffers(c, l, source, chain_iv, FIXED_PATTERN);
    make_case_calls(e, c, l, {source, expected, nullptr}, FIXED_RULES, what);
    clear_running_case();
}

// BF_encrypt on the word pair of `plain`, then BF_decrypt on that of `cipher`. A function
// already found changing the schedule is left out from a read-only one, as its crash would say
// nothing new.
void check_pair_functions(further_run &run, const unsigned char *plain, const unsigned char *cipher,
                          bool read_only)
{
    for (const function_id function : {ENCRYPT, DECRYPT}) {
        if (read_only && run.reported[function][CHANGED_SCHEDULE]) {
            continue;
        }
        check_case c = fixed_case(function, function == ENCRYPT ? 1 : 0, BLOCK_BYTES);
        c.edges.input = AWAY_FROM_EDGES;
        c.read_only_schedule = read_only;
        run_fixed_case(run, c, function == ENCRYPT ? plain : cipher,
                       function == ENCRYPT ? cipher : plain);
    }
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

// A case over the message from its start; encrypting the long messages' length, its last block
// against the published answer too.
void run_mode_case(further_run &run, const check_case &c)
{
    const function_id function = mode_function(c.mode);
    const int enc = c.mode % 2 == 0 ? 1 : 0;
    const long length = total_length(c);
    const reference_sides sides = message_sides(function, enc, length, &run.storage.schedule);
    run_fixed_case(run, c, sides.source, sides.expected);
    if (enc != 0 && length == LONG_MESSAGE_BYTES &&
        !same_bytes(run.output.start + GUARD_BYTES + c.output_offset + LONG_MESSAGE_BYTES -
                        BLOCK_BYTES,
                    long_message_last(function), BLOCK_BYTES)) {
        description what;
        describe_fixed(c, what);
        report(run, function, WRONG_RESULT, what);
    }
}

// The case for `blocks` blocks: odd counts end in a partial block; the count picks how the
// call is made, and the offsets move on every fourth count, so that each way meets every
// offset and both short and long runs.
check_case sweep_case(function_id function, int enc, long blocks)
{
    const long partial = blocks % 2 == 1 ? (3 * blocks) % BLOCK_BYTES : 0;
    const int step = static_cast<int>(blocks / 4);
    check_case c = fixed_case(function, enc, blocks * BLOCK_BYTES - partial);
    c.output_offset = step % BLOCK_BYTES;
    switch (blocks % 4) {
    case 1:
        c.in_place = true;
        c.edges.input = AWAY_FROM_EDGES;
        break;
    case 2:
        c.edges.input = AWAY_FROM_EDGES;
        c.input_offset = step % 7 + 1;
        c.output_offset = (step + 3) % BLOCK_BYTES;
        break;
    case 3:
        c.output_offset = (step + 5) % BLOCK_BYTES;
        split(c, function == CBC ? blocks / 2 * BLOCK_BYTES : 5 * total_length(c) / 8 + blocks % 7);
        break;
    default:
        break;
    }
    if (c.edges.input == BEFORE_PAGE) {
        // Named by where the input lies, flush with its pages' end.
        const long reads = read_extent(c, total_length(c));
        c.input_offset = static_cast<int>((BLOCK_BYTES - reads % BLOCK_BYTES) % BLOCK_BYTES);
    }
    return c;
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

// One function and direction; then the two directions, the two modes; then three streams.
constexpr interleaved_case INTERLEAVED_CASES[] = {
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

void lay_out_streams(further_run &run, const interleaved_case &c, const stream_data *data,
                     interleaved_stream *streams)
{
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
}

void run_interleaved_case(further_run &run, const interleaved_case &c, const stream_data *data)
{
    interleaved_stream streams[MOST_STREAMS] = {};
    lay_out_streams(run, c, data, streams);
    case_engine &e = engine_for(run);
    e.tested[0] = run.schedule;
    std::memcpy(&e.saved[0], &run.storage.schedule, sizeof(BF_KEY_SCHEDULE));
    long done[MOST_STREAMS] = {};
    bool position_right[MOST_STREAMS] = {true, true, true};
    for (int k = 0; k < INTERLEAVED_CALLS; ++k) {
        for (int which = 0; which < c.count; ++which) {
            interleaved_stream &s = streams[which];
            // The stream of each call, as the streams' calls alternate.
            set_running_case(s.what);
            call_data_function(s.kind.function, s.kind.enc, s.in + done[which], s.out + done[which],
                               s.cuts[k], run.schedule, s.ivec, s.num);
            done[which] += s.cuts[k];
            position_right[which] = position_right[which] && *s.num == done[which] % BLOCK_BYTES;
            // Checked after every call, so that a changed schedule is blamed on the function
            // that changed it and the next call starts from a sound one.
            if (!keep_schedule(e, 0)) {
                report(run, s.kind.function, CHANGED_SCHEDULE, s.what);
            }
        }
    }
    clear_running_case();
    for (int which = 0; which < c.count; ++which) {
        const interleaved_stream &s = streams[which];
        if (!same_bytes(s.out, s.expected, INTERLEAVED_BYTES)) {
            report(run, s.kind.function, WRONG_RESULT, s.what);
        }
        if (!position_right[which]) {
            report(run, s.kind.function, WRONG_POSITION, s.what);
        }
    }
}

} // namespace

void check_block_functions(further_run &run)
{
    for (const int i : WATCHED_BLOCK_ROWS) {
        set_key(&run.storage.schedule, BLOCK_BYTES, ecb_key_table[i]);
        std::memcpy(run.schedule, &run.storage.schedule, sizeof(BF_KEY_SCHEDULE));
        check_case encrypting = fixed_case(ECB, 1, BLOCK_BYTES);
        encrypting.output_offset = i % BLOCK_BYTES;
        run_fixed_case(run, encrypting, ecb_plain_table[i], ecb_cipher_table[i]);
        check_case decrypting = fixed_case(ECB, 0, BLOCK_BYTES);
        decrypting.in_place = true;
        decrypting.edges.input = AWAY_FROM_EDGES;
        decrypting.output_offset = (i + 3) % BLOCK_BYTES;
        run_fixed_case(run, decrypting, ecb_cipher_table[i], ecb_plain_table[i]);
        check_pair_functions(run, ecb_plain_table[i], ecb_cipher_table[i], false);
    }
}

void check_mode_sweeps(further_run &run)
{
    for (const function_id function : {CBC, CFB64, OFB64}) {
        auto both_directions = [&](long blocks) {
            run_mode_case(run, sweep_case(function, 1, blocks));
            run_mode_case(run, sweep_case(function, 0, blocks));
        };
        for (long blocks = 1; blocks <= SWEPT_BLOCKS; ++blocks) {
            both_directions(blocks);
        }
        for (const long blocks : LARGE_BLOCKS) {
            both_directions(blocks);
        }
    }
}

// A write to the schedule ends in the crash report naming the call. A function already found
// changing the schedule is left out, as its crash would say nothing new.
void check_read_only_schedule(further_run &run)
{
    std::memcpy(run.schedule, &run.storage.schedule, sizeof(BF_KEY_SCHEDULE));
    unsigned char cipher_block[BLOCK_BYTES];
    for (int i = 0; i < BLOCK_BYTES; ++i) {
        cipher_block[i] = static_cast<unsigned char>(references.ofb64[i] ^ references.message[i]);
    }
    check_pair_functions(run, chain_iv, cipher_block, true);
    for (const int enc : {1, 0}) {
        if (!run.reported[ECB][CHANGED_SCHEDULE]) {
            check_case c = fixed_case(ECB, enc, BLOCK_BYTES);
            c.read_only_schedule = true;
            run_fixed_case(run, c, enc != 0 ? chain_iv : cipher_block,
                           enc != 0 ? cipher_block : chain_iv);
        }
    }
    for (const function_id function : {CBC, CFB64, OFB64}) {
        if (run.reported[function][CHANGED_SCHEDULE]) {
            continue;
        }
        for (const int enc : {1, 0}) {
            check_case c = sweep_case(function, enc, READ_ONLY_BLOCKS);
            c.read_only_schedule = true;
            run_mode_case(run, c);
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
    unsigned char second_cfb64[INTERLEAVED_ROOM] = {};
    unsigned char second_ofb64[INTERLEAVED_ROOM] = {};
    unsigned char third_cfb64[INTERLEAVED_ROOM] = {};
    unsigned char third_ofb64[INTERLEAVED_ROOM] = {};
    const block_schedules keys{{&run.storage.schedule, &run.storage.schedule}, nullptr};
    const chain_job jobs[] = {
        {CFB64, SECOND_IV, second_message, second_cfb64},
        {OFB64, SECOND_IV, second_message, second_ofb64},
        {CFB64, THIRD_IV, third_message, third_cfb64},
        {OFB64, THIRD_IV, third_message, third_ofb64},
    };
    chain_encrypt(jobs, 4, INTERLEAVED_BYTES, keys);
    const stream_data data[MOST_STREAMS] = {
        {chain_iv, references.message, references.cfb64, references.ofb64},
        {SECOND_IV, second_message, second_cfb64, second_ofb64},
        {THIRD_IV, third_message, third_cfb64, third_ofb64},
    };
    for (const interleaved_case &c : INTERLEAVED_CASES) {
        bool skipped = false;
        for (int which = 0; which < c.count; ++which) {
            skipped = skipped || has_finding(run, c.streams[which].function);
        }
        if (!skipped) {
            run_interleaved_case(run, c, data);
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
            for (const edge_class edge : {INPUT_AFTER_PAGE, OUTPUT_AFTER_PAGE}) {
                for (const bool in_place : {false, true}) {
                    if ((in_place && edge == INPUT_AFTER_PAGE) || has_finding(run, function)) {
                        continue;
                    }
                    check_case c = fixed_case(function, enc, PAGE_START_LENGTH);
                    c.edges = edges_of(edge);
                    c.in_place = in_place;
                    run_mode_case(run, c);
                }
            }
        }
    }
}

// SPDX-License-Identifier: MIT
// The walk: every class of every dimension below taken at least once in its first cases, then
// classes drawn by SplitMix64 from a fixed seed, for a fixed number of cases. Integers only, so
// the page size, the width of `long` and the C++ library change nothing. Every expected value
// comes from single-block calls under a schedule set at the program's own address from a key
// buffer never given before, which the sections and the key checks have proved by then.
#include "contract/contract_walk.h"

#include "contract/case_runner.h"
#include "contract/splitmix64.h"
#include "frame/call_tracking.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

enum cut_class { INSIDE_BLOCK, ACROSS_BOUNDARY, TO_BOUNDARY, LONGER_THAN_BLOCK };

// The first cases take every class; the rest are drawn.
constexpr int COVERING_CASES = 160;
constexpr int COVERING_ROUNDS = 16;
constexpr int WALK_CASES = 200;
constexpr std::uint64_t WALK_SEED = 0x243F6A8885A308D3ULL;
constexpr long MAX_CALL_BYTES = 456;
// The large calls: past 1 KiB and 4 KiB, below the long calls' sizes.
constexpr long LARGE_CALL_BYTES = 5000;
// The edge sweep's longer calls.
constexpr long SWEEP_MEDIUM_BYTES = 4096;
constexpr long SWEEP_LONG_BYTES = 65536;
static_assert(MAX_CALLS * MAX_CALL_BYTES + SWEEP_LONG_BYTES + 2L * BLOCK_BYTES <= WALK_MAX_BYTES,
              "the walk's buffers hold a sweep's run of calls");
static_assert(MAX_CALLS * LARGE_CALL_BYTES + 2L * BLOCK_BYTES <= WALK_MAX_BYTES,
              "the walk's buffers hold a run of large calls");
// The most classes a dimension has: the key lengths.
constexpr int MAX_CLASSES = LONG_KEY_BYTES;
// Past 64 KiB and 128 KiB, not powers of two, neither a whole number of blocks.
constexpr long LONG_MESSAGES[] = {65547, LONGEST_MESSAGE_BYTES};
constexpr int LONG_MESSAGE_CASES = 6;
// Each chaining mode takes every size class: past 4 KiB, 64 KiB, 256 KiB and 1 MiB by up to
// 64 bytes.
constexpr long LONG_WALK_SIZES[] = {4096, 65536, 262144, LONG_CALL_BYTES};
// Each long call is compared with a prefix of the references: up to 63 bytes past a size.
static_assert(LONG_CALL_BYTES + 8L * BLOCK_BYTES - 1 <= REFERENCE_BYTES,
              "the references reach past the longest long call");
constexpr int LONG_WALK_SIZE_COUNT = 4;
constexpr int LONG_WALK_MODES = 6;
// Four rounds past each size, then two at sizes exactly (each mode two of the four).
constexpr int LONG_WALK_ROUNDS = 6;
constexpr int EXACT_ROUNDS = 2;
constexpr int LONG_WALK_CASES = LONG_WALK_ROUNDS * LONG_WALK_MODES;

// The number the walk's last case left for the plans after it.
int next_case_number = 0;

struct walk_state {
    case_engine &engine;
    splitmix64 generator;
    unsigned char permutation[DIMENSION_COUNT][MAX_CLASSES];
    // For the dimensions of up to 16 classes, each mode's class in each covering round.
    unsigned char rounds[DIMENSION_COUNT][MODE_COUNT][COVERING_ROUNDS];
    unsigned char vector[BLOCK_BYTES];
    unsigned char plain[WALK_MAX_BYTES];
    unsigned char cipher[WALK_MAX_BYTES];
};

// A function already reported is left out: its later cases, with buffers on read-only pages
// and against inaccessible ones, would add only a crash to what the run has said.
bool already_reported(const further_run &run, case_mode mode)
{
    return has_finding(run, mode_function(mode));
}

// The case's class in dimension `d`: in the covering cases the classes of each dimension in a
// shuffled order, those of up to 16 classes per mode, each dimension in an order of its own so
// that no two go in step; later, drawn.
int pick(walk_state &w, int number, walk_dimension d, int round_offset = 0)
{
    const int classes = WALK_DIMENSIONS[d].classes;
    if (number < COVERING_CASES && classes > COVERING_ROUNDS) {
        return w.permutation[d][number % classes];
    }
    if (number < COVERING_CASES) {
        const int round = (number / MODE_COUNT + round_offset) % COVERING_ROUNDS;
        return w.rounds[d][number % MODE_COUNT][round];
    }
    return w.generator.below(classes);
}

void shuffle(splitmix64 &generator, unsigned char *classes, int count)
{
    for (int i = 0; i < count; ++i) {
        classes[i] = static_cast<unsigned char>(i);
    }
    for (int i = count - 1; i > 0; --i) {
        const int j = generator.below(i + 1);
        const unsigned char swap = classes[i];
        classes[i] = classes[j];
        classes[j] = swap;
    }
}

// Every class in each run of as many rounds as there are classes, in a fresh order each run.
void plan_rounds(walk_state &w)
{
    for (int d = 0; d < DRAWN_DIMENSION_COUNT; ++d) {
        const int classes = WALK_DIMENSIONS[d].classes;
        if (classes > COVERING_ROUNDS) {
            continue;
        }
        for (int mode = 0; mode < MODE_COUNT; ++mode) {
            for (int start = 0; start < COVERING_ROUNDS; start += classes) {
                unsigned char order[COVERING_ROUNDS];
                shuffle(w.generator, order, classes);
                for (int i = 0; i < classes && start + i < COVERING_ROUNDS; ++i) {
                    w.rounds[d][mode][start + i] = order[i];
                }
            }
        }
    }
}

long draw_length(walk_state &w, long low, long high)
{
    return low + w.generator.below(static_cast<int>(high - low + 1));
}

// A key's bytes: drawn; a shorter stretch repeated; a quarter of them zero; all 0x80 and up.
void draw_key_bytes(walk_state &w, case_key &key, int kind)
{
    const int period = key.length > 1 ? 1 + w.generator.below(key.length - 1) : 1;
    for (int i = 0; i < LONG_KEY_BYTES; ++i) {
        const std::uint64_t value = w.generator.next();
        auto byte = static_cast<unsigned char>(value >> 8);
        if (kind == 1 && i >= period) {
            byte = key.bytes[i - period];
        } else if (kind == 2 && value % 4 == 0) {
            byte = 0;
        } else if (kind == 3) {
            byte = static_cast<unsigned char>(byte | 0x80);
        }
        key.bytes[i] = byte;
    }
}

// The buffers: separate or one, and their offsets.
void plan_buffers(walk_state &w, int number, check_case &c)
{
    const int buffers = pick(w, number, IN_PLACE);
    c.in_place = buffers >= 4;
    c.input_offset = pick(w, number, INPUT_OFFSET);
    c.output_offset = pick(w, number, OUTPUT_OFFSET);
    switch (c.in_place ? 0 : buffers) {
    case 1:
        c.output_offset = c.input_offset;
        break;
    case 2:
        c.output_offset = (c.input_offset + 8 * (1 + w.generator.below(7))) % 64;
        break;
    case 3:
        c.input_offset = c.input_offset / 16 * 16;
        c.output_offset = c.output_offset / 16 * 16;
        break;
    default:
        break;
    }
}

// The places of the stream state, the pair, the schedule and the key, the page edge, the
// schedule's use and access, the keys and the data.
void plan_places(walk_state &w, int number, check_case &c)
{
    c.vector_offset = pick(w, number, VECTOR_OFFSET);
    c.position_offset = 4 * pick(w, number, POSITION_OFFSET);
    c.pair_offset = 4 * pick(w, number, PAIR_OFFSET);
    c.schedule_offset = 4 * pick(w, number, SCHEDULE_OFFSET);
    c.key_offset = pick(w, number, KEY_OFFSET);
    c.edges = edges_of(static_cast<edge_class>(pick(w, number, PAGE_EDGE)));
    // Counted per case, not per mode, so that most cases of each round place their schedule.
    c.use = static_cast<schedule_use>(
        number < COVERING_CASES ? w.permutation[SCHEDULE_USE][number % 4] : w.generator.below(4));
    c.read_only_schedule = pick(w, number, SCHEDULE_ACCESS) == 1;
    c.key.length = pick(w, number, WALK_KEY) + 1;
    c.second_key.length = static_cast<int>(draw_length(w, 1, LONG_KEY_BYTES));
    const int key_bytes = pick(w, number, KEY_BYTES);
    for (case_key *key : {&c.key, &c.second_key}) {
        draw_key_bytes(w, *key, key_bytes);
    }
    c.data = static_cast<data_class>(pick(w, number, DATA_CONTENT));
    c.vector_class = pick(w, number, VECTOR_CONTENT);
    c.swap_buffers = pick(w, number, BUFFER_ORDER) == 1;
    if (c.edges.schedule != AWAY_FROM_EDGES || c.edges.key != AWAY_FROM_EDGES) {
        if (c.use == KEPT) {
            c.use = SET_FOR_CASE;
        }
    }
}

// A stream's calls: each call's cut class, a key changing only where the stream is at a block
// boundary.
void plan_stream_lengths(walk_state &w, int number, check_case &c, long longest)
{
    const bool key_changes = c.use == NEW_KEY_BETWEEN_CALLS || c.use == TWO_IN_TURN;
    long position = 0;
    for (int k = 0; k < c.calls; ++k) {
        auto cut = static_cast<cut_class>(pick(w, number, CALL_CUT, k));
        // A key changes only where the stream is at a block boundary.
        if (key_changes && k == 0) {
            cut = TO_BOUNDARY;
        }
        if (cut == INSIDE_BLOCK && position == BLOCK_BYTES - 1) {
            cut = ACROSS_BOUNDARY;
        }
        long length = 0;
        switch (cut) {
        case INSIDE_BLOCK:
            length = draw_length(w, 1, BLOCK_BYTES - 1 - position);
            break;
        case ACROSS_BOUNDARY:
            length = BLOCK_BYTES - position + draw_length(w, 1, BLOCK_BYTES - 1);
            break;
        case TO_BOUNDARY:
            length = BLOCK_BYTES - position + BLOCK_BYTES * draw_length(w, 0, longest / 9);
            break;
        default:
            length = draw_length(w, BLOCK_BYTES + 1, longest);
            break;
        }
        c.lengths[k] = length;
        position = (position + length) % BLOCK_BYTES;
    }
}

check_case plan_case(walk_state &w, int number)
{
    check_case c{};
    c.number = number;
    c.mode = static_cast<case_mode>(number < COVERING_CASES ? number % MODE_COUNT
                                                            : w.generator.below(MODE_COUNT));
    const int size = pick(w, number, SIZE);
    const bool short_calls = size == 0;
    const long longest = short_calls ? 64 : size == 1 ? MAX_CALL_BYTES : LARGE_CALL_BYTES;
    plan_buffers(w, number, c);
    plan_places(w, number, c);
    if (!is_chaining(c.mode)) {
        c.calls = 1;
        c.lengths[0] = BLOCK_BYTES;
        c.moved_from = 1;
        if (c.use == NEW_KEY_BETWEEN_CALLS || c.use == TWO_IN_TURN) {
            c.use = SET_FOR_CASE;
        }
        return c;
    }
    c.calls = pick(w, number, CALL_COUNT) + 1;
    const bool key_changes = c.use == NEW_KEY_BETWEEN_CALLS || c.use == TWO_IN_TURN;
    if (key_changes && c.calls == 1) {
        c.calls = 2;
    }
    const bool moved = pick(w, number, CONTINUATION) == 1 && c.calls > 1;
    c.moved_from = moved ? 1 + w.generator.below(c.calls - 1) : c.calls;
    if (mode_function(c.mode) == CBC) {
        for (int k = 0; k < c.calls; ++k) {
            c.lengths[k] = BLOCK_BYTES * draw_length(w, 1, longest / BLOCK_BYTES);
        }
        const long tail = pick(w, number, CBC_TAIL);
        if (tail != 0) {
            c.lengths[c.calls - 1] -= BLOCK_BYTES - tail;
        }
        return c;
    }
    plan_stream_lengths(w, number, c, longest);
    return c;
}

void append(char *text, std::size_t size, const char *part)
{
    const std::size_t used = std::strlen(text);
    if (used + std::strlen(part) + 2 < size) {
        std::memcpy(text + used, part, std::strlen(part) + 1);
    }
}

// Each buffer at an edge, as ", the input at a page start" and so on.
void describe_edges(const check_case &c, char *text)
{
    struct named_side {
        page_side side;
        const char *name;
    };
    const named_side sides[] = {
        {c.edges.input, c.in_place ? "the buffer" : "the input"},
        {c.edges.output, "the output"},
        {c.edges.vector, "the vector"},
        {c.edges.position, "the position"},
        {c.edges.schedule, "the schedule"},
        {c.edges.key, "the key"},
    };
    constexpr const char *SIDE_TEXTS[] = {"", "at a page start", "at a page end",
                                          "across two pages"};
    for (const named_side &s : sides) {
        if (s.side != AWAY_FROM_EDGES) {
            char part[64];
            static_cast<void>(
                std::snprintf(part, sizeof part, ", %s %s", s.name, SIDE_TEXTS[s.side]));
            append(text, CASE_NAME_BYTES, part);
        }
    }
}

// The case's function, length, buffers and calls.
void describe_calls(const check_case &c, const case_layout &l, char *head)
{
    const long total = total_length(c);
    char part[64];
    static_cast<void>(
        std::snprintf(head, CASE_NAME_BYTES, "%s %ld bytes", direction(c.mode), total));
    if (is_pair(c.mode)) {
        static_cast<void>(std::snprintf(part, sizeof part, " at offset %d", offset_of(l.pair)));
    } else if (c.in_place) {
        static_cast<void>(
            std::snprintf(part, sizeof part, " in place at offset %d", offset_of(l.out[0])));
    } else {
        static_cast<void>(std::snprintf(part, sizeof part, " from offset %d to offset %d",
                                        offset_of(l.in[0]), offset_of(l.out[0])));
    }
    append(head, CASE_NAME_BYTES, part);
    if (c.calls > 1) {
        append(head, CASE_NAME_BYTES, " in calls of");
        for (int k = 0; k < c.calls; ++k) {
            static_cast<void>(std::snprintf(part, sizeof part, "%s%ld",
                                            k == 0            ? " "
                                            : k + 1 < c.calls ? ", "
                                                              : " and ",
                                            c.lengths[k]));
            append(head, CASE_NAME_BYTES, part);
        }
        append(head, CASE_NAME_BYTES, " bytes");
    }
}

// The rest, each part starting ", ".
void describe_extra(const check_case &c, const case_layout &l, const BF_KEY_SCHEDULE *schedule,
                    char *extra)
{
    char part[64];
    if (c.plan_class != nullptr) {
        static_cast<void>(std::snprintf(part, sizeof part, ", %s", c.plan_class));
        append(extra, CASE_NAME_BYTES, part);
    }
    constexpr const char *DATA_TEXTS[] = {"", ", every other block zero", ", every byte 0xFF",
                                          ", drawn bytes"};
    append(extra, CASE_NAME_BYTES, DATA_TEXTS[c.data]);
    if (is_chaining(c.mode)) {
        constexpr const char *VECTOR_TEXTS[] = {"", ", a zero vector", ", a vector of 0xFF",
                                                ", a drawn vector"};
        append(extra, CASE_NAME_BYTES, VECTOR_TEXTS[c.vector_class]);
    }
    if (!c.in_place && l.out[0] > l.in[0] && !is_pair(c.mode)) {
        append(extra, CASE_NAME_BYTES, ", the output above the input");
    }
    if (c.moved_from < c.calls) {
        static_cast<void>(
            std::snprintf(part, sizeof part, ", calls from %d in other buffers", c.moved_from + 1));
        append(extra, CASE_NAME_BYTES, part);
    }
    if (c.state_moved_from > 0) {
        static_cast<void>(std::snprintf(part, sizeof part, ", the state moved before call %d",
                                        c.state_moved_from + 1));
        append(extra, CASE_NAME_BYTES, part);
    }
    describe_edges(c, extra);
    if (c.use == NEW_KEY_BETWEEN_CALLS) {
        append(extra, CASE_NAME_BYTES, ", a new key between calls");
    } else if (c.use == TWO_IN_TURN) {
        append(extra, CASE_NAME_BYTES, ", two schedules in turn");
    } else if (c.use == KEPT) {
        append(extra, CASE_NAME_BYTES, ", the schedule kept");
    }
    if (c.read_only_schedule) {
        append(extra, CASE_NAME_BYTES, ", the schedule read-only");
    }
    if (is_chaining(c.mode)) {
        static_cast<void>(std::snprintf(part, sizeof part, ", vector at %d", offset_of(l.vector)));
        append(extra, CASE_NAME_BYTES, part);
    }
    if (is_stream(c.mode)) {
        static_cast<void>(
            std::snprintf(part, sizeof part, ", position at %d", offset_of(l.position)));
        append(extra, CASE_NAME_BYTES, part);
    }
    static_cast<void>(std::snprintf(part, sizeof part, ", schedule at %d", offset_of(schedule)));
    append(extra, CASE_NAME_BYTES, part);
    static_cast<void>(std::snprintf(part, sizeof part, ", a key of %d bytes", c.key.length));
    append(extra, CASE_NAME_BYTES, part);
}

} // namespace

void describe_case(const check_case &c, const case_layout &l, const BF_KEY_SCHEDULE *schedule,
                   description &what)
{
    char head[CASE_NAME_BYTES];
    describe_calls(c, l, head);
    // The rest in brackets, as much as fits: the case's number always.
    char extra[CASE_NAME_BYTES] = "";
    describe_extra(c, l, schedule, extra);
    char number[24];
    static_cast<void>(std::snprintf(number, sizeof number, " (walk case %d", c.number + 1));
    const std::size_t room = sizeof what - std::strlen(head) - std::strlen(number) - 4;
    if (std::strlen(extra) > room) {
        extra[room] = '\0';
        char *cut = std::strrchr(extra, ',');
        if (cut != nullptr) {
            *cut = '\0';
        }
    }
    what[0] = '\0';
    append(what, sizeof what, head);
    append(what, sizeof what, number);
    append(what, sizeof what, extra);
    append(what, sizeof what, ")");
}

namespace {

void fill_data(const check_case &c, splitmix64 &drawn, unsigned char *data, long length)
{
    const unsigned char *message = references.message + c.number % 256;
    for (long i = 0; i < length; ++i) {
        switch (c.data) {
        case ZERO_BLOCKS:
            data[i] = i / BLOCK_BYTES % 2 == 0 ? 0 : message[i];
            break;
        case ALL_ONES:
            data[i] = 0xFF;
            break;
        case DRAWN: {
            const std::uint64_t value = drawn.next();
            data[i] = value % 4 == 0 ? 0 : static_cast<unsigned char>(value >> 8);
            break;
        }
        default:
            data[i] = message[i];
            break;
        }
    }
}

// The case's schedules, set where the layout placed them from the case's keys, each against a
// reference set from a buffer of its own; false when a setting was found wanting.
bool set_case_schedules(walk_state &w, const check_case &c, const case_layout &l, bool placed,
                        const char *what)
{
    case_engine &e = w.engine;
    const case_key first_key = c.use == KEPT ? e.tested_key : c.key;
    set_reference_schedules(e, first_key, c.second_key,
                            c.use == NEW_KEY_BETWEEN_CALLS || c.use == TWO_IN_TURN);
    if (placed && !set_tested_schedule(e, c.number, 0, first_key, 0, l, what)) {
        e.tested[0] = nullptr;
        return false;
    }
    e.tested_key = first_key;
    if (c.use == TWO_IN_TURN && !set_tested_schedule(e, c.number, 1, c.second_key, 1, l, what)) {
        e.tested[0] = nullptr;
        return false;
    }
    return true;
}

// The key in force for each block: that of the call the block starts in, a change coming only
// at a call boundary on a block boundary.
void assign_block_keys(case_engine &e, const check_case &c)
{
    int which = 0;
    int key_now = 0;
    long done = 0;
    for (int k = 0; k < c.calls; ++k) {
        for (long at = (done + BLOCK_BYTES - 1) / BLOCK_BYTES * BLOCK_BYTES;
             at < done + c.lengths[k]; at += BLOCK_BYTES) {
            e.block_key[at / BLOCK_BYTES] = static_cast<signed char>(key_now);
        }
        done += c.lengths[k];
        const bool boundary = done % BLOCK_BYTES == 0 && k + 1 < c.calls;
        if (boundary && c.use == NEW_KEY_BETWEEN_CALLS && k == 0) {
            key_now = 1;
        } else if (boundary && c.use == TWO_IN_TURN) {
            which = 1 - which;
            key_now = which;
        }
    }
}

// The case's vector, data and expected values, from single blocks under the reference
// schedules; false where a reference decryption fails, which is ECB's own cases' finding.
bool build_case_sides(walk_state &w, const check_case &c, case_sides &sides)
{
    case_engine &e = w.engine;
    const long total = total_length(c);
    splitmix64 drawn{WALK_SEED ^ static_cast<std::uint64_t>(c.number)};
    constexpr unsigned char VECTOR_BYTES[] = {0, 0x00, 0xFF};
    for (int i = 0; i < BLOCK_BYTES; ++i) {
        w.vector[i] = c.vector_class == 0   ? chain_iv[i]
                      : c.vector_class == 3 ? static_cast<unsigned char>(drawn.next())
                                            : VECTOR_BYTES[c.vector_class];
    }
    // Where only the input can be chosen freely, the data is the input.
    const bool data_is_input = c.data != COUNTING && c.mode % 2 == 1;
    const bool data_is_cipher = data_is_input && c.mode != OFB64_DECRYPTING;
    unsigned char *data = data_is_cipher ? w.cipher : w.plain;
    fill_data(c, drawn, data, total);
    std::memset(data + total, 0, static_cast<std::size_t>(whole_blocks_extent(total) - total));
    const block_schedules keys{{&e.references[0], &e.references[1]}, e.block_key};
    sides.back = &e.references[e.block_key[0]];
    if (!data_is_cipher) {
        const chain_job job{mode_function(c.mode), w.vector, w.plain, w.cipher};
        chain_encrypt(&job, 1, total, keys);
        // OFB-64 is its own inverse: data as input is the plaintext's place.
        const bool encrypting = c.mode % 2 == 0 || data_is_input;
        sides.source = encrypting ? w.plain : w.cipher;
        sides.expected = encrypting ? w.cipher : w.plain;
        return true;
    }
    // CFB-64's plaintext follows from the ciphertext by encryption alone; a single block's
    // decryption is checked by encrypting the result back.
    sides.source = w.cipher;
    sides.expected = nullptr;
    if (c.mode == CFB64_DECRYPTING) {
        chain_cfb64_decrypt(w.vector, w.cipher, w.plain, total, keys);
        sides.expected = w.plain;
    } else if (c.mode == CBC_DECRYPTING) {
        if (!chain_cbc_decrypt(w.vector, w.cipher, w.plain, total, keys)) {
            return false;
        }
        sides.expected = w.plain;
    }
    return true;
}

void run_case(walk_state &w, const check_case &c)
{
    case_engine &e = w.engine;
    const bool placed = c.use != KEPT || e.tested[0] == nullptr;
    const case_layout l = lay_out_case(e, c);
    description what;
    describe_case(c, l, e.tested[0], what);
    // Until the caller clears it: the case's schedules are set in its name too.
    set_running_case(what);
    if (!set_case_schedules(w, c, l, placed, what)) {
        return;
    }
    assign_block_keys(e, c);
    case_sides sides{};
    if (!build_case_sides(w, c, sides)) {
        return;
    }
    fill_case_buffers(c, l, sides.source, w.vector, static_cast<unsigned>(c.number));
    make_case_calls(e, c, l, sides, WALK_RULES, what);
    // A changed schedule is not used again.
    if (e.schedule_changed) {
        e.tested[0] = nullptr;
    }
}

// A long case: the message's stream from its start, from the chaining vector and *num = 0,
// under the schedule the long calls keep, which is put back where a call changed it.
void run_long_case(walk_state &w, const check_case &c, const case_layout &l, const char *what)
{
    case_engine &e = w.engine;
    const reference_sides r = message_sides(mode_function(c.mode), c.mode % 2 == 0 ? 1 : 0,
                                            total_length(c), &e.run.storage.schedule);
    set_running_case(what);
    fill_case_buffers(c, l, r.source, chain_iv, static_cast<unsigned>(c.number));
    make_case_calls(e, c, l, {r.source, r.expected, nullptr}, WALK_RULES, what);
    clear_running_case();
}

// Each chaining mode over both long messages, one each way, once in place and once not, under
// the chaining key set at the walk's schedule address; the expected values are the fixed
// cases' references, CBC's zero-filled last block encrypted under the chain.
void run_long_messages(walk_state &w)
{
    case_engine &e = w.engine;
    further_run &run = e.run;
    unsigned char *key = run.key.start + run.key.size - CHAIN_KEY_BYTES;
    std::memcpy(key, chain_key, CHAIN_KEY_BYTES);
    w.engine.tested[0] = reinterpret_cast<BF_KEY_SCHEDULE *>(run.schedule_pages.start + 1024 + 16);
    set_key(w.engine.tested[0], CHAIN_KEY_BYTES, key);
    std::memcpy(&w.engine.saved[0], w.engine.tested[0], sizeof(BF_KEY_SCHEDULE));
    // The key checks have set other keys at the program's schedule since the references.
    set_key(&run.storage.schedule, CHAIN_KEY_BYTES, chain_key);
    int number = WALK_CASES;
    for (int mode = CBC_ENCRYPTING; mode <= OFB64_DECRYPTING; ++mode) {
        const long length = LONG_MESSAGES[(mode / 2 + mode) % 2];
        check_case c{};
        c.number = number++;
        c.mode = static_cast<case_mode>(mode);
        if (already_reported(run, c.mode)) {
            continue;
        }
        c.calls = 1;
        c.lengths[0] = length;
        c.moved_from = 1;
        c.in_place = mode % 2 == 0;
        case_layout l{};
        l.in_pages = &run.input;
        l.out_pages = &run.output;
        l.out[0] =
            place(run.output, whole_blocks_extent(length), 8 * (mode + 1), false, false, false);
        l.in[0] = c.in_place
                      ? l.out[0]
                      : place(run.input, read_extent(c, length), mode + 1, false, false, false);
        l.vector = state_vector(run, 8);
        l.position = state_position(run, 8);
        l.pair = state_pair(run, 0);
        description what;
        if (c.in_place) {
            static_cast<void>(std::snprintf(what, sizeof what,
                                            "%s %ld bytes in place at offset %d (long message)",
                                            direction(c.mode), length, offset_of(l.out[0])));
        } else {
            static_cast<void>(std::snprintf(
                what, sizeof what, "%s %ld bytes from offset %d to offset %d (long message)",
                direction(c.mode), length, offset_of(l.in[0]), offset_of(l.out[0])));
        }
        run_long_case(w, c, l, what);
    }
}

// Long calls, each mode's stream from its start as in the long messages, varied as the walk
// varies the short ones: the length's size class and the bytes past it, a short call first
// (so that the long one starts mid-block) or a cut at a drawn point, in place or not, the
// offsets and the vector's offset.
bool long_in_place(int round, int mode)
{
    return (round + (round * LONG_WALK_MODES + mode) / 3) % 2 == 0;
}

void run_long_walk(walk_state &w)
{
    further_run &run = w.engine.run;
    splitmix64 drawn{WALK_SEED + 1};
    for (int number = 0; number < LONG_WALK_CASES; ++number) {
        check_case c{};
        c.number = WALK_CASES + LONG_MESSAGE_CASES + number;
        c.mode = static_cast<case_mode>(number % LONG_WALK_MODES);
        if (already_reported(run, c.mode)) {
            continue;
        }
        const int round = number / LONG_WALK_MODES;
        // The last rounds take sizes exactly, in one call: a whole number of chunks.
        const bool exact = round >= LONG_WALK_ROUNDS - EXACT_ROUNDS;
        const long total = LONG_WALK_SIZES[(round + number) % LONG_WALK_SIZE_COUNT] +
                           (exact ? 0 : 1 + drawn.below(BLOCK_BYTES * BLOCK_BYTES - 1));
        const function_id function = mode_function(c.mode);
        const int lead = exact ? 0 : (round + number / 2) % 3;
        if (lead == 0) {
            c.calls = 1;
            c.lengths[0] = total;
        } else {
            c.calls = 2;
            c.lengths[0] = lead == 1 ? 1 + drawn.below(BLOCK_BYTES - 1)
                                     : BLOCK_BYTES + drawn.below(static_cast<int>(total / 2));
            if (function == CBC) {
                c.lengths[0] = whole_blocks_extent(c.lengths[0]);
            }
            c.lengths[1] = total - c.lengths[0];
        }
        c.moved_from = c.calls;
        c.in_place = long_in_place(round, c.mode);
        if (exact) {
            // The other way from the same size's call in the first rounds.
            const int size = (round + number) % LONG_WALK_SIZE_COUNT;
            for (int first = 0; first < LONG_WALK_SIZE_COUNT; ++first) {
                if ((first * (LONG_WALK_MODES + 1) + c.mode) % LONG_WALK_SIZE_COUNT == size) {
                    c.in_place = !long_in_place(first, c.mode);
                }
            }
        }
        c.input_offset = drawn.below(64);
        c.output_offset = round % 3 == 1 ? c.input_offset : drawn.below(64);
        c.key.length = CHAIN_KEY_BYTES;

        case_layout l{};
        c.swap_buffers = number / 2 % 2 == 1;
        l.in_pages = c.swap_buffers ? &run.output : &run.input;
        l.out_pages = c.swap_buffers ? &run.input : &run.output;
        l.out[0] =
            place(*l.out_pages, whole_blocks_extent(total), c.output_offset, false, false, false);
        l.in[0] = c.in_place ? l.out[0]
                             : place(*l.in_pages, read_extent(c, total), c.input_offset, false,
                                     false, false);
        l.vector = state_vector(run, drawn.below(64));
        l.position = state_position(run, 4 * drawn.below(16));
        description what;
        describe_case(c, l, w.engine.tested[0], what);
        run_long_case(w, c, l, what);
    }
}

// One case of the sweep under the schedule kept, or set where there is none; numbered on.
void run_sweep_case(walk_state &w, check_case &c)
{
    if (already_reported(w.engine.run, c.mode)) {
        return;
    }
    // A schedule at a page edge is set there; the next case keeps it.
    const bool schedule_edge = c.edges.schedule != AWAY_FROM_EDGES;
    c.use = w.engine.tested[0] == nullptr || schedule_edge ? SET_FOR_CASE : KEPT;
    c.input_offset = w.generator.below(64);
    c.output_offset = w.generator.below(64);
    run_case(w, c);
    clear_running_case();
    ++c.number;
    // A schedule at a page edge is not kept, so that no later case meets the edge unnamed.
    if (schedule_edge) {
        w.engine.tested[0] = nullptr;
    }
}

// Every chaining mode against the page edges at every length's residue modulo 8, short and past
// 4 KiB: the input, the output and the one buffer ending right before an inaccessible page, and
// for the stream modes starting right after one at every position inside a block (a first call
// of 1 to 7 bytes elsewhere; CBC's of a block); each of those once past 64 KiB; and the
// vector, the position and the schedule at each edge past 4 KiB and past 64 KiB. Under one
// schedule kept, but where the schedule is at the edge.
void run_edge_sweep(walk_state &w)
{
    // The long calls' schedule holds the chaining key: the sweep sets its own.
    w.engine.tested[0] = nullptr;
    check_case c{};
    c.number = WALK_CASES + LONG_MESSAGE_CASES + LONG_WALK_CASES;
    c.key.length = 16;
    for (int i = 0; i < LONG_KEY_BYTES; ++i) {
        c.key.bytes[i] = static_cast<unsigned char>(w.generator.next());
    }
    c.second_key = c.key;
    const edge_class ends[] = {INPUT_BEFORE_PAGE, OUTPUT_BEFORE_PAGE, OUTPUT_BEFORE_PAGE};
    const edge_class starts[] = {INPUT_AFTER_PAGE, OUTPUT_AFTER_PAGE, OUTPUT_AFTER_PAGE};
    for (int mode = CBC_ENCRYPTING; mode <= OFB64_DECRYPTING; ++mode) {
        c.mode = static_cast<case_mode>(mode);
        for (const long size : {16L, SWEEP_MEDIUM_BYTES}) {
            for (int buffer = 0; buffer < 3; ++buffer) {
                c.in_place = buffer == 2;
                c.edges = edges_of(ends[buffer]);
                c.calls = 1;
                c.moved_from = 1;
                for (int residue = 1; residue <= BLOCK_BYTES; ++residue) {
                    c.lengths[0] = size + residue;
                    run_sweep_case(w, c);
                }
                c.edges = edges_of(starts[buffer]);
                c.calls = 2;
                c.moved_from = 1;
                const int last_position = is_stream(c.mode) ? BLOCK_BYTES - 1 : 1;
                for (int position = 1; position <= last_position; ++position) {
                    c.lengths[0] = is_stream(c.mode) ? position : BLOCK_BYTES;
                    c.lengths[1] = size + 3;
                    run_sweep_case(w, c);
                }
            }
        }
        // Past 64 KiB: each buffer once at its end and once at its start inside a block.
        for (int buffer = 0; buffer < 3; ++buffer) {
            c.in_place = buffer == 2;
            c.edges = edges_of(ends[buffer]);
            c.calls = 1;
            c.moved_from = 1;
            c.lengths[0] = SWEEP_LONG_BYTES + 3;
            run_sweep_case(w, c);
            c.edges = edges_of(starts[buffer]);
            c.calls = 2;
            c.lengths[0] = is_stream(c.mode) ? 5 : BLOCK_BYTES;
            c.lengths[1] = SWEEP_LONG_BYTES + 3;
            run_sweep_case(w, c);
        }
        // The vector, the position and the schedule at each edge, in long calls.
        const edge_class state_edges[] = {VECTOR_AFTER_PAGE,   VECTOR_BEFORE_PAGE,
                                          POSITION_AFTER_PAGE, POSITION_BEFORE_PAGE,
                                          SCHEDULE_AFTER_PAGE, SCHEDULE_BEFORE_PAGE};
        for (const long size : {SWEEP_MEDIUM_BYTES, SWEEP_LONG_BYTES}) {
            for (const edge_class edge : state_edges) {
                if (!is_stream(c.mode) &&
                    (edge == POSITION_AFTER_PAGE || edge == POSITION_BEFORE_PAGE)) {
                    continue;
                }
                c.in_place = false;
                c.edges = edges_of(edge);
                c.calls = 1;
                c.moved_from = 1;
                c.lengths[0] = size + 3;
                run_sweep_case(w, c);
            }
        }
    }
    next_case_number = c.number;
}

} // namespace

int next_walk_case_number()
{
    return next_case_number;
}

void run_contract_walk(further_run &run)
{
    static walk_state state{engine_for(run), {WALK_SEED}, {}, {}, {}, {}, {}};
    walk_state &w = state;
    // The fixed cases' schedule is the program's copy: the walk places its own.
    w.engine.tested[0] = nullptr;
    for (int d = 0; d < DRAWN_DIMENSION_COUNT; ++d) {
        shuffle(w.generator, w.permutation[d], WALK_DIMENSIONS[d].classes);
    }
    plan_rounds(w);
    for (int number = 0; number < WALK_CASES; ++number) {
        const check_case c = plan_case(w, number);
        if (already_reported(run, c.mode)) {
            continue;
        }
        if (w.engine.tested[0] == nullptr && c.use == KEPT) {
            check_case placed = c;
            placed.use = SET_FOR_CASE;
            run_case(w, placed);
        } else {
            run_case(w, c);
        }
        clear_running_case();
    }
    run_long_messages(w);
    run_long_walk(w);
    run_edge_sweep(w);
}

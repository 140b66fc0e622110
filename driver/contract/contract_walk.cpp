// SPDX-License-Identifier: MIT
// The walk: every class of every dimension below taken at least once in its first cases, then
// classes drawn by SplitMix64 from a fixed seed, for a fixed number of cases. Integers only, so
// the page size, the width of `long` and the C++ library change nothing. Every expected value
// comes from single-block calls under a schedule set at the program's own address from a key
// buffer never given before, which the sections and the key checks have proved by then.
#include "contract/contract_walk.h"

#include "frame/call_tracking.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

const dimension_entry WALK_DIMENSIONS[DIMENSION_COUNT] = {
    {"function and direction", 10, "CBC, CFB-64, OFB-64 and ECB each way; BF_encrypt; BF_decrypt"},
    {"calls in a run", 4, "1, 2, 3, 4"},
    {"each call's cut (stream modes)", 4,
     "inside a block; from mid-block across a boundary to mid-block; ending on a boundary; "
     "longer than a block"},
    {"CBC tail", 8, "0 to 7 bytes in the last call's last block"},
    {"size", 3,
     "short (calls of up to 64 bytes); medium (up to 456 bytes); large (up to 5000 bytes)"},
    {"buffers", 6,
     "separate, offsets drawn apart; separate, the same offset; separate, offsets equal modulo "
     "8, not equal; separate, both on a 16-byte boundary; one buffer (two classes)"},
    {"continuation", 2,
     "each call right after the last; one call and those after it in other "
     "buffers"},
    {"input offset", 64, "address modulo 64"},
    {"output offset", 64, "address modulo 64"},
    {"vector offset", 64, "address modulo 64"},
    {"position offset", 16, "address modulo 64, multiples of 4"},
    {"word pair offset", 16, "address modulo 64, multiples of 4"},
    {"schedule offset", 16, "address modulo 64, multiples of 4"},
    {"key offset", 64, "address modulo 64"},
    {"page edge", 15,
     "none; the input, output, vector, position, schedule or key right after an inaccessible "
     "page, or ending right before one at its stated extent; the vector or the key across the "
     "boundary of two accessible pages"},
    {"schedule use", 4,
     "set for the case; kept from the case before; given a new key between calls; two "
     "schedules in turn"},
    {"schedule access", 2, "writable; read-only"},
    {"key", 72, "1 to 72 bytes"},
    {"key bytes", 4,
     "drawn; a shorter stretch of them repeated; a quarter of them zero; all 0x80 and above"},
    {"data", 4,
     "bytes counting up; every other block zero; every byte 0xFF; drawn bytes, many of them "
     "zero (the input where decrypting, else the plaintext)"},
    {"vector", 4, "the chaining vector; zero; every byte 0xFF; drawn"},
    {"buffer order", 2, "the input's pages and the output's as mapped; the two swapped"},
};

namespace {

enum walk_mode {
    CBC_ENCRYPTING,
    CBC_DECRYPTING,
    CFB64_ENCRYPTING,
    CFB64_DECRYPTING,
    OFB64_ENCRYPTING,
    OFB64_DECRYPTING,
    ECB_ENCRYPTING,
    ECB_DECRYPTING,
    PAIR_ENCRYPTING,
    PAIR_DECRYPTING,
    MODE_COUNT
};

enum cut_class { INSIDE_BLOCK, ACROSS_BOUNDARY, TO_BOUNDARY, LONGER_THAN_BLOCK };

enum edge_class {
    NO_EDGE,
    INPUT_AFTER_PAGE,
    INPUT_BEFORE_PAGE,
    OUTPUT_AFTER_PAGE,
    OUTPUT_BEFORE_PAGE,
    VECTOR_AFTER_PAGE,
    VECTOR_BEFORE_PAGE,
    POSITION_AFTER_PAGE,
    POSITION_BEFORE_PAGE,
    SCHEDULE_AFTER_PAGE,
    SCHEDULE_BEFORE_PAGE,
    KEY_AFTER_PAGE,
    KEY_BEFORE_PAGE,
    VECTOR_ACROSS_PAGES,
    KEY_ACROSS_PAGES,
};

enum schedule_use { SET_FOR_CASE, KEPT, NEW_KEY_BETWEEN_CALLS, TWO_IN_TURN };

// The first cases take every class; the rest are drawn.
constexpr int COVERING_CASES = 160;
constexpr int COVERING_ROUNDS = 16;
constexpr int WALK_CASES = 200;
constexpr std::uint64_t WALK_SEED = 0x243F6A8885A308D3ULL;
constexpr int MAX_CALLS = 4;
constexpr long MAX_CALL_BYTES = 456;
// The large calls: past 1 KiB and 4 KiB, below the long calls' sizes.
constexpr long LARGE_CALL_BYTES = 5000;
// The edge sweep's longer calls.
constexpr long SWEEP_MEDIUM_BYTES = 4096;
constexpr long SWEEP_LONG_BYTES = 65536;
constexpr long WALK_MAX_BYTES = MAX_CALLS * MAX_CALL_BYTES + SWEEP_LONG_BYTES + 2L * BLOCK_BYTES;
static_assert(MAX_CALLS * LARGE_CALL_BYTES + 2L * BLOCK_BYTES <= WALK_MAX_BYTES,
              "the walk's buffers hold a run of large calls");
// The most classes a dimension has: the key lengths.
constexpr int MAX_CLASSES = LONG_KEY_BYTES;
enum data_class { COUNTING, ZERO_BLOCKS, ALL_ONES, DRAWN };
// Past 64 KiB and 128 KiB, not powers of two, neither a whole number of blocks.
constexpr long LONG_MESSAGES[] = {65547, LONGEST_MESSAGE_BYTES};
constexpr int LONG_MESSAGE_CASES = 6;
// Each chaining mode takes every size class: past 4 KiB, 64 KiB, 256 KiB and 1 MiB by up to
// 64 bytes.
constexpr long LONG_WALK_SIZES[] = {4096, 65536, 262144, LONG_CALL_BYTES};
constexpr int LONG_WALK_SIZE_COUNT = 4;
constexpr int LONG_WALK_MODES = 6;
// Four rounds past each size, then two at sizes exactly (each mode two of the four).
constexpr int LONG_WALK_ROUNDS = 6;
constexpr int EXACT_ROUNDS = 2;
constexpr int LONG_WALK_CASES = LONG_WALK_ROUNDS * LONG_WALK_MODES;

struct walk_key {
    int length;
    unsigned char bytes[LONG_KEY_BYTES];
};

struct walk_case {
    int number;
    walk_mode mode;
    int calls;
    long lengths[MAX_CALLS];
    // The first call made in the other buffers, or `calls` for none.
    int moved_from;
    bool in_place;
    int input_offset;
    int output_offset;
    int vector_offset;
    int position_offset;
    int pair_offset;
    int schedule_offset;
    int key_offset;
    edge_class edge;
    schedule_use use;
    bool read_only_schedule;
    walk_key key;
    walk_key second_key;
    data_class data;
    int vector_class;
    bool swap_buffers;
};

struct walk_state {
    further_run &run;
    splitmix64 generator;
    unsigned char permutation[DIMENSION_COUNT][MAX_CLASSES];
    // For the dimensions of up to 16 classes, each mode's class in each covering round.
    unsigned char rounds[DIMENSION_COUNT][MODE_COUNT][COVERING_ROUNDS];
    // The case's first and second key, each set from a buffer of its own, and the keys they
    // were set from.
    BF_KEY_SCHEDULE references[2];
    walk_key reference_keys[2];
    bool reference_set[2];
    // The schedules under test and what each held when set.
    BF_KEY_SCHEDULE *tested[2];
    BF_KEY_SCHEDULE saved[2];
    walk_key tested_key;
    unsigned char vector[BLOCK_BYTES];
    unsigned char plain[WALK_MAX_BYTES];
    unsigned char cipher[WALK_MAX_BYTES];
    // The key in force at each block: 0 for the first, 1 for the second.
    signed char block_key[WALK_MAX_BYTES / BLOCK_BYTES + 1];
};

const char *direction(walk_mode mode)
{
    return mode % 2 == 0 ? "encrypting" : "decrypting";
}

function_id mode_function(walk_mode mode)
{
    constexpr function_id FUNCTIONS[MODE_COUNT] = {CBC,   CBC, CFB64, CFB64,   OFB64,
                                                   OFB64, ECB, ECB,   ENCRYPT, DECRYPT};
    return FUNCTIONS[mode];
}

bool is_stream(walk_mode mode)
{
    return mode >= CFB64_ENCRYPTING && mode <= OFB64_DECRYPTING;
}

bool is_chaining(walk_mode mode)
{
    return mode <= OFB64_DECRYPTING;
}

// A function already reported is left out: its later cases, with buffers on read-only pages
// and against inaccessible ones, would add only a crash to what the run has said.
bool already_reported(const further_run &run, walk_mode mode)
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
    for (int d = 0; d < DIMENSION_COUNT; ++d) {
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
void draw_key_bytes(walk_state &w, walk_key &key, int kind)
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

walk_case plan_case(walk_state &w, int number)
{
    walk_case c{};
    c.number = number;
    c.mode = static_cast<walk_mode>(number < COVERING_CASES ? number % MODE_COUNT
                                                            : w.generator.below(MODE_COUNT));
    const int size = pick(w, number, SIZE);
    const bool short_calls = size == 0;
    const long longest = short_calls ? 64 : size == 1 ? MAX_CALL_BYTES : LARGE_CALL_BYTES;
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
    c.vector_offset = pick(w, number, VECTOR_OFFSET);
    c.position_offset = 4 * pick(w, number, POSITION_OFFSET);
    c.pair_offset = 4 * pick(w, number, PAIR_OFFSET);
    c.schedule_offset = 4 * pick(w, number, SCHEDULE_OFFSET);
    c.key_offset = pick(w, number, KEY_OFFSET);
    c.edge = static_cast<edge_class>(pick(w, number, PAGE_EDGE));
    // Counted per case, not per mode, so that most cases of each round place their schedule.
    c.use = static_cast<schedule_use>(
        number < COVERING_CASES ? w.permutation[SCHEDULE_USE][number % 4] : w.generator.below(4));
    c.read_only_schedule = pick(w, number, SCHEDULE_ACCESS) == 1;
    c.key.length = pick(w, number, WALK_KEY) + 1;
    c.second_key.length = static_cast<int>(draw_length(w, 1, LONG_KEY_BYTES));
    const int key_bytes = pick(w, number, KEY_BYTES);
    for (walk_key *key : {&c.key, &c.second_key}) {
        draw_key_bytes(w, *key, key_bytes);
    }
    c.data = static_cast<data_class>(pick(w, number, DATA_CONTENT));
    c.vector_class = pick(w, number, VECTOR_CONTENT);
    c.swap_buffers = pick(w, number, BUFFER_ORDER) == 1;
    if (c.edge == SCHEDULE_AFTER_PAGE || c.edge == SCHEDULE_BEFORE_PAGE ||
        c.edge == KEY_AFTER_PAGE || c.edge == KEY_BEFORE_PAGE || c.edge == KEY_ACROSS_PAGES) {
        if (c.use == KEPT) {
            c.use = SET_FOR_CASE;
        }
    }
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
    return c;
}

long total_length(const walk_case &c)
{
    long total = 0;
    for (int k = 0; k < c.calls; ++k) {
        total += c.lengths[k];
    }
    return total;
}

// Byte extents: CBC reads (decrypting) or writes (encrypting) its partial last block whole.
long read_extent(const walk_case &c, long length)
{
    return c.mode == CBC_DECRYPTING ? whole_blocks_extent(length) : length;
}

long write_extent(const walk_case &c, long length)
{
    return c.mode == CBC_ENCRYPTING ? whole_blocks_extent(length) : length;
}

void append(char *text, std::size_t size, const char *part)
{
    const std::size_t used = std::strlen(text);
    if (used + std::strlen(part) + 2 < size) {
        std::memcpy(text + used, part, std::strlen(part) + 1);
    }
}

const char *edge_text(const walk_case &c)
{
    switch (c.edge) {
    case INPUT_AFTER_PAGE:
        return c.in_place ? "the buffer at a page start" : "the input at a page start";
    case INPUT_BEFORE_PAGE:
        return c.in_place ? "the buffer at a page end" : "the input at a page end";
    case OUTPUT_AFTER_PAGE:
        return "the output at a page start";
    case OUTPUT_BEFORE_PAGE:
        return "the output at a page end";
    case VECTOR_AFTER_PAGE:
        return "the vector at a page start";
    case VECTOR_BEFORE_PAGE:
        return "the vector at a page end";
    case POSITION_AFTER_PAGE:
        return "the position at a page start";
    case POSITION_BEFORE_PAGE:
        return "the position at a page end";
    case SCHEDULE_AFTER_PAGE:
        return "the schedule at a page start";
    case SCHEDULE_BEFORE_PAGE:
        return "the schedule at a page end";
    case KEY_AFTER_PAGE:
        return "the key at a page start";
    case KEY_BEFORE_PAGE:
        return "the key at a page end";
    case VECTOR_ACROSS_PAGES:
        return "the vector across two pages";
    case KEY_ACROSS_PAGES:
        return "the key across two pages";
    default:
        return nullptr;
    }
}

struct case_layout {
    // The pages the input and the output lie in: either run's, so that the output lies above
    // the input in some cases and below it in others.
    const page_run *in_pages;
    const page_run *out_pages;
    unsigned char *in[2];
    unsigned char *out[2];
    unsigned char *vector;
    int *position;
    uint32_t *pair;
    unsigned char *key;
    // The key ends right before the inaccessible page, whatever its length.
    bool key_at_end;
};

int offset_of(const void *address)
{
    return static_cast<int>(reinterpret_cast<std::uintptr_t>(address) % 64);
}

void describe_case(const walk_case &c, const case_layout &l, const BF_KEY_SCHEDULE *schedule,
                   description &what)
{
    const long total = total_length(c);
    char head[CASE_NAME_BYTES];
    char part[64];
    static_cast<void>(std::snprintf(head, sizeof head, "%s %ld bytes", direction(c.mode), total));
    const bool pair = c.mode == PAIR_ENCRYPTING || c.mode == PAIR_DECRYPTING;
    if (pair) {
        static_cast<void>(std::snprintf(part, sizeof part, " at offset %d", offset_of(l.pair)));
    } else if (c.in_place) {
        static_cast<void>(
            std::snprintf(part, sizeof part, " in place at offset %d", offset_of(l.out[0])));
    } else {
        static_cast<void>(std::snprintf(part, sizeof part, " from offset %d to offset %d",
                                        offset_of(l.in[0]), offset_of(l.out[0])));
    }
    append(head, sizeof head, part);
    if (c.calls > 1) {
        append(head, sizeof head, " in calls of");
        for (int k = 0; k < c.calls; ++k) {
            static_cast<void>(std::snprintf(part, sizeof part, "%s%ld",
                                            k == 0            ? " "
                                            : k + 1 < c.calls ? ", "
                                                              : " and ",
                                            c.lengths[k]));
            append(head, sizeof head, part);
        }
        append(head, sizeof head, " bytes");
    }
    // The rest in brackets, as much as fits: the case's number always.
    char extra[CASE_NAME_BYTES] = "";
    constexpr const char *DATA_TEXTS[] = {"", ", every other block zero", ", every byte 0xFF",
                                          ", drawn bytes"};
    append(extra, sizeof extra, DATA_TEXTS[c.data]);
    if (is_chaining(c.mode)) {
        constexpr const char *VECTOR_TEXTS[] = {"", ", a zero vector", ", a vector of 0xFF",
                                                ", a drawn vector"};
        append(extra, sizeof extra, VECTOR_TEXTS[c.vector_class]);
    }
    if (!c.in_place && l.out[0] > l.in[0] && !pair) {
        append(extra, sizeof extra, ", the output above the input");
    }
    if (c.moved_from < c.calls) {
        static_cast<void>(
            std::snprintf(part, sizeof part, ", calls from %d in other buffers", c.moved_from + 1));
        append(extra, sizeof extra, part);
    }
    if (const char *edge = edge_text(c)) {
        static_cast<void>(std::snprintf(part, sizeof part, ", %s", edge));
        append(extra, sizeof extra, part);
    }
    if (c.use == NEW_KEY_BETWEEN_CALLS) {
        append(extra, sizeof extra, ", a new key between calls");
    } else if (c.use == TWO_IN_TURN) {
        append(extra, sizeof extra, ", two schedules in turn");
    } else if (c.use == KEPT) {
        append(extra, sizeof extra, ", the schedule kept");
    }
    if (c.read_only_schedule) {
        append(extra, sizeof extra, ", the schedule read-only");
    }
    if (is_chaining(c.mode)) {
        static_cast<void>(std::snprintf(part, sizeof part, ", vector at %d", offset_of(l.vector)));
        append(extra, sizeof extra, part);
    }
    if (is_stream(c.mode)) {
        static_cast<void>(
            std::snprintf(part, sizeof part, ", position at %d", offset_of(l.position)));
        append(extra, sizeof extra, part);
    }
    static_cast<void>(std::snprintf(part, sizeof part, ", schedule at %d", offset_of(schedule)));
    append(extra, sizeof extra, part);
    static_cast<void>(std::snprintf(part, sizeof part, ", a key of %d bytes", c.key.length));
    append(extra, sizeof extra, part);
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

// Where a buffer of `extent` bytes goes in `pages`: flush with the start, flush with the end,
// or `offset` past a 64-byte boundary with room on both sides; `second` is the area at the far
// end, for calls made in other buffers.
unsigned char *place(const page_run &pages, long extent, int offset, bool at_start, bool at_end,
                     bool second)
{
    unsigned char *end = pages.start + pages.size;
    if (at_start) {
        return pages.start;
    }
    if (at_end) {
        return end - extent;
    }
    if (second) {
        return end - 3 * GUARD_BYTES - (extent + 63) / 64 * 64 + offset;
    }
    return pages.start + 2 * GUARD_BYTES + offset;
}

// Each reference from a buffer of its own, never the tested key's, and as the 72 bytes the
// schedule takes: the key repeated, which every correct build sets to the same schedule, so
// that no fault that depends on the key's bytes or length alone can make both sides agree.
void set_reference_schedules(walk_state &w, const walk_key &first, const walk_key &second,
                             bool second_used)
{
    static unsigned char fresh[2][LONG_KEY_BYTES];
    const walk_key *keys[2] = {&first, &second};
    for (int k = 0; k < (second_used ? 2 : 1); ++k) {
        if (w.reference_set[k] &&
            std::memcmp(&w.reference_keys[k], keys[k], sizeof(walk_key)) == 0) {
            continue;
        }
        w.reference_keys[k] = *keys[k];
        w.reference_set[k] = true;
        for (int i = 0; i < LONG_KEY_BYTES; ++i) {
            fresh[k][i] = keys[k]->bytes[i % keys[k]->length];
        }
        set_key(&w.references[k], LONG_KEY_BYTES, fresh[k]);
    }
}

// The expected ciphertext of w.plain under the block keys, whole blocks, in one tracked stretch
// of single-block calls.
void compute_expected(walk_state &w, walk_mode mode, long length)
{
    const function_id function = mode_function(mode);
    unsigned char chain[BLOCK_BYTES];
    unsigned char block[BLOCK_BYTES];
    std::memcpy(chain, w.vector, BLOCK_BYTES);
    start_library_call("BF_ecb_encrypt");
    for (long at = 0; at < whole_blocks_extent(length); at += BLOCK_BYTES) {
        const BF_KEY_SCHEDULE *schedule = &w.references[w.block_key[at / BLOCK_BYTES]];
        const unsigned char *plain = w.plain + at;
        unsigned char *cipher = w.cipher + at;
        if (function == CBC) {
            for (int i = 0; i < BLOCK_BYTES; ++i) {
                block[i] = static_cast<unsigned char>(plain[i] ^ chain[i]);
            }
            BF_ecb_encrypt(block, chain, schedule, 1);
            std::memcpy(cipher, chain, BLOCK_BYTES);
        } else if (function == CFB64) {
            BF_ecb_encrypt(chain, block, schedule, 1);
            for (int i = 0; i < BLOCK_BYTES; ++i) {
                chain[i] = static_cast<unsigned char>(plain[i] ^ block[i]);
            }
            std::memcpy(cipher, chain, BLOCK_BYTES);
        } else if (function == OFB64) {
            BF_ecb_encrypt(chain, block, schedule, 1);
            std::memcpy(chain, block, BLOCK_BYTES);
            for (int i = 0; i < BLOCK_BYTES; ++i) {
                cipher[i] = static_cast<unsigned char>(plain[i] ^ block[i]);
            }
        } else {
            BF_ecb_encrypt(plain, cipher, schedule, 1);
        }
    }
    finish_library_call();
}

// The plaintext of w.cipher as CFB-64 decrypts it, whole blocks.
void compute_cfb64_plain(walk_state &w, long length)
{
    const unsigned char *chain = w.vector;
    unsigned char block[BLOCK_BYTES];
    start_library_call("BF_ecb_encrypt");
    for (long at = 0; at < whole_blocks_extent(length); at += BLOCK_BYTES) {
        BF_ecb_encrypt(chain, block, &w.references[w.block_key[at / BLOCK_BYTES]], 1);
        for (int i = 0; i < BLOCK_BYTES; ++i) {
            w.plain[at + i] = static_cast<unsigned char>(w.cipher[at + i] ^ block[i]);
        }
        chain = w.cipher + at;
    }
    finish_library_call();
}

// The plaintext of w.cipher as CBC decrypts it, from each block's ECB decryption, which must
// encrypt back to the block; false where one does not.
bool compute_cbc_plain(walk_state &w, long length)
{
    const unsigned char *chain = w.vector;
    for (long at = 0; at < whole_blocks_extent(length); at += BLOCK_BYTES) {
        const BF_KEY_SCHEDULE *schedule = &w.references[w.block_key[at / BLOCK_BYTES]];
        unsigned char block[BLOCK_BYTES];
        unsigned char back[BLOCK_BYTES];
        ecb_encrypt(w.cipher + at, block, schedule, 0);
        ecb_encrypt(block, back, schedule, 1);
        if (!same_bytes(back, w.cipher + at, BLOCK_BYTES)) {
            return false;
        }
        for (int i = 0; i < BLOCK_BYTES; ++i) {
            w.plain[at + i] = static_cast<unsigned char>(block[i] ^ chain[i]);
        }
        chain = w.cipher + at;
    }
    return true;
}

void fill_data(const walk_case &c, splitmix64 &drawn, unsigned char *data, long length)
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

// Sets schedule `which` at its address from the key in the key pages, read-only for the call,
// and watches the schedule's surroundings and the key.
bool set_tested_schedule(walk_state &w, int number, int which, const walk_key &key, int reference,
                         const case_layout &l, const char *what)
{
    further_run &run = w.run;
    const int length = key.length;
    unsigned char *key_bytes = l.key_at_end ? run.key.start + run.key.size - length : l.key;
    std::memcpy(key_bytes, key.bytes, static_cast<std::size_t>(length));
    watched_bytes around;
    watch_around(around, run.schedule_pages, reinterpret_cast<unsigned char *>(w.tested[which]),
                 sizeof(BF_KEY_SCHEDULE));
    const bool read_only = set_pages_writable(run.key, false);
    set_key(w.tested[which], length, key_bytes);
    if (read_only) {
        static_cast<void>(set_pages_writable(run.key, true));
    }
    std::memcpy(&w.saved[which], w.tested[which], sizeof(BF_KEY_SCHEDULE));
    bool sound = true;
    if (!same_bytes(key_bytes, key.bytes, length)) {
        report(run, SET_KEY, CHANGED_KEY, "changed its key", what);
        sound = false;
    }
    if (!kept_around(around)) {
        report(run, SET_KEY, WROTE_OUTSIDE_SCHEDULE, "wrote outside the key schedule", what);
        sound = false;
    }
    // Against the same bytes set from a buffer of their own: a schedule remembered for the
    // key's address or length shows here, as the key setup's fault.
    unsigned char tested_block[BLOCK_BYTES];
    unsigned char reference_block[BLOCK_BYTES];
    ecb_encrypt(set_key_block, tested_block, w.tested[which], 1);
    ecb_encrypt(set_key_block, reference_block, &w.references[reference], 1);
    if (sound && !same_bytes(tested_block, reference_block, BLOCK_BYTES)) {
        if (has_finding(run, SET_KEY)) {
            return false;
        }
        // The same bytes at the tested length once more, from a buffer of their own: where
        // they differ from the tested schedule, that one is wrong; else either length may be.
        static unsigned char fresh[LONG_KEY_BYTES];
        static BF_KEY_SCHEDULE again;
        std::memcpy(fresh, key.bytes, static_cast<std::size_t>(length));
        set_key(&again, length, fresh);
        unsigned char again_block[BLOCK_BYTES];
        ecb_encrypt(set_key_block, again_block, &again, 1);
        const bool tested_wrong = !same_bytes(again_block, tested_block, BLOCK_BYTES);
        description key_case;
        static_cast<void>(std::snprintf(
            key_case, sizeof key_case, "setting a key of %d bytes%s (walk case %d)", length,
            tested_wrong ? "" : " or its repetition to 72 bytes", number + 1));
        report(run, SET_KEY, STALE_KEY, "error", key_case);
        sound = false;
    }
    return sound;
}

// Call k's buffers, `done` bytes into the run.
void call_buffers(const walk_case &c, const case_layout &l, int k, long done,
                  const unsigned char *&in, unsigned char *&out)
{
    const int area = k >= c.moved_from ? 1 : 0;
    long area_start = 0;
    for (int j = 0; area == 1 && j < c.moved_from; ++j) {
        area_start += c.lengths[j];
    }
    out = l.out[area] + (done - area_start);
    in = c.in_place ? out : l.in[area] + (done - area_start);
}

void store_pair(const uint32_t pair[2], unsigned char *block)
{
    for (int word = 0; word < 2; ++word) {
        for (int i = 0; i < 4; ++i) {
            block[4 * word + i] = static_cast<unsigned char>(pair[word] >> (24 - 8 * i));
        }
    }
}

// Whether `result` decrypts `source`, by encrypting it back under the reference schedule.
bool encrypts_back(walk_state &w, const unsigned char *result, const unsigned char *source)
{
    unsigned char block[BLOCK_BYTES];
    ecb_encrypt(result, block, &w.references[w.block_key[0]], 1);
    return same_bytes(block, source, BLOCK_BYTES);
}

// One call of the case, checked whole; false when something was reported. No `expected`: the
// result is checked by encrypting it back.
bool run_call(walk_state &w, const walk_case &c, const case_layout &l, int k, long done,
              const unsigned char *source, const unsigned char *expected,
              const BF_KEY_SCHEDULE *schedule, int which, const char *what)
{
    further_run &run = w.run;
    const function_id function = mode_function(c.mode);
    const long length = c.lengths[k];
    const bool last = k + 1 == c.calls;
    const long reads = last ? read_extent(c, length) : length;
    const long writes = last ? write_extent(c, length) : length;
    const unsigned char *in = nullptr;
    unsigned char *out = nullptr;
    call_buffers(c, l, k, done, in, out);
    watched_bytes around_output;
    watched_bytes around_vector;
    watched_bytes around_position;
    watched_bytes around_schedule;
    watch_around(around_output, *l.out_pages, out, writes);
    watch_around(around_schedule, run.schedule_pages,
                 reinterpret_cast<unsigned char *>(const_cast<BF_KEY_SCHEDULE *>(schedule)),
                 sizeof(BF_KEY_SCHEDULE));
    bool sound = true;
    if (function == ENCRYPT || function == DECRYPT) {
        watch_around(around_output, run.state, reinterpret_cast<unsigned char *>(l.pair), 8);
        load_pair(source, l.pair);
        start_library_call(FUNCTION_NAMES[function]);
        if (function == ENCRYPT) {
            BF_encrypt(l.pair, schedule);
        } else {
            BF_decrypt(l.pair, schedule);
        }
        finish_library_call();
        unsigned char result[BLOCK_BYTES];
        store_pair(l.pair, result);
        if (expected == nullptr ? !encrypts_back(w, result, source)
                                : !same_bytes(result, expected, BLOCK_BYTES)) {
            report(run, function, WRONG_RESULT, "error", what);
            sound = false;
        }
    } else {
        watch_around(around_vector, run.state, l.vector, BLOCK_BYTES);
        watch_around(around_position, run.state, reinterpret_cast<unsigned char *>(l.position),
                     sizeof(int));
        call_data_function(function, c.mode % 2 == 0 ? 1 : 0, in, out, length, schedule, l.vector,
                           l.position);
        if (expected == nullptr ? !encrypts_back(w, out, source)
                                : !same_bytes(out, expected + done, writes)) {
            report(run, function, WRONG_RESULT, "error", what);
            sound = false;
        }
        if (function == CBC) {
            const unsigned char *cipher = c.mode == CBC_ENCRYPTING ? expected : source;
            const long end = whole_blocks_extent(done + length);
            if (!same_bytes(l.vector, cipher + end - BLOCK_BYTES, BLOCK_BYTES)) {
                report(run, CBC, WRONG_VECTOR, "left the wrong vector", what);
                sound = false;
            }
        }
        if (is_stream(c.mode) && *l.position != (done + length) % BLOCK_BYTES) {
            report(run, function, WRONG_POSITION, "left the wrong position", what);
            sound = false;
        }
        if (!kept_around(around_vector)) {
            report(run, function, WROTE_OUTSIDE_VECTOR, "wrote outside the vector", what);
            sound = false;
        }
        if (!kept_around(around_position)) {
            report(run, function, WROTE_OUTSIDE_POSITION, "wrote outside the position", what);
            sound = false;
        }
        if (!c.in_place && !same_bytes(in, source + done, reads)) {
            report(run, function, CHANGED_INPUT, "changed its input", what);
            sound = false;
        }
    }
    if (!kept_around(around_output)) {
        report(run, function, WROTE_OUTSIDE, "wrote outside the output", what);
        sound = false;
    }
    if (!same_bytes(schedule, &w.saved[which], sizeof(BF_KEY_SCHEDULE))) {
        report(run, function, CHANGED_SCHEDULE, "changed the key schedule", what);
        sound = false;
    }
    if (!kept_around(around_schedule)) {
        report(run, function, WROTE_OUTSIDE_SCHEDULE, "wrote outside the key schedule", what);
        sound = false;
    }
    return sound;
}

void run_case(walk_state &w, const walk_case &c)
{
    further_run &run = w.run;
    const long total = total_length(c);
    const long extent = whole_blocks_extent(total);
    // Each area's bytes, at the stated extents.
    long area_bytes[2] = {0, 0};
    for (int k = 0; k < c.calls; ++k) {
        area_bytes[k >= c.moved_from ? 1 : 0] += c.lengths[k];
    }
    const int last_area = c.moved_from < c.calls ? 1 : 0;
    long read_bytes[2] = {area_bytes[0], area_bytes[1]};
    long write_bytes[2] = {area_bytes[0], area_bytes[1]};
    read_bytes[last_area] = read_extent(c, area_bytes[last_area]);
    write_bytes[last_area] = write_extent(c, area_bytes[last_area]);

    edge_class edge = c.edge;
    if (c.in_place && (edge == INPUT_AFTER_PAGE || edge == INPUT_BEFORE_PAGE)) {
        edge = edge == INPUT_AFTER_PAGE ? OUTPUT_AFTER_PAGE : OUTPUT_BEFORE_PAGE;
    }
    // Where calls move to other buffers, the later ones start the page, so that a call that
    // starts inside a block meets it; the first area then goes to the far end.
    const int start_area = c.moved_from < c.calls ? 1 : 0;
    const bool start_edge = edge == INPUT_AFTER_PAGE || edge == OUTPUT_AFTER_PAGE;
    case_layout l{};
    l.in_pages = c.swap_buffers ? &run.output : &run.input;
    l.out_pages = c.swap_buffers ? &run.input : &run.output;
    for (int area = 0; area < 2; ++area) {
        const bool far_end = start_edge && start_area == 1 ? area == 0 : area == 1;
        const bool input_at_start = !c.in_place && edge == INPUT_AFTER_PAGE && area == start_area;
        const bool input_at_end = !c.in_place && edge == INPUT_BEFORE_PAGE && area == last_area;
        l.in[area] = place(*l.in_pages, read_bytes[area], c.input_offset, input_at_start,
                           input_at_end, far_end);
        const long out_bytes = c.in_place && read_bytes[area] > write_bytes[area]
                                   ? read_bytes[area]
                                   : write_bytes[area];
        l.out[area] = place(*l.out_pages, out_bytes, c.output_offset,
                            area == start_area && edge == OUTPUT_AFTER_PAGE,
                            edge == OUTPUT_BEFORE_PAGE && area == last_area, far_end);
    }
    const bool pair = c.mode == PAIR_ENCRYPTING || c.mode == PAIR_DECRYPTING;
    l.vector = place(run.state, BLOCK_BYTES, 0, edge == VECTOR_AFTER_PAGE,
                     edge == VECTOR_BEFORE_PAGE, false);
    if (edge != VECTOR_AFTER_PAGE && edge != VECTOR_BEFORE_PAGE) {
        l.vector = state_vector(run, c.vector_offset);
    }
    // Four bytes on each side of a page boundary, where the pages hold two.
    if (edge == VECTOR_ACROSS_PAGES && run.state.size >= 2 * run.state.page) {
        l.vector = run.state.start + run.state.page - 4;
    }
    l.position = state_position(run, c.position_offset);
    if (edge == POSITION_AFTER_PAGE) {
        l.position = reinterpret_cast<int *>(run.state.start);
    } else if (edge == POSITION_BEFORE_PAGE) {
        l.position = reinterpret_cast<int *>(run.state.start + run.state.size - sizeof(int));
    }
    l.pair = state_pair(run, c.pair_offset);
    if (pair && edge == OUTPUT_AFTER_PAGE) {
        l.pair = reinterpret_cast<uint32_t *>(run.state.start);
    } else if (pair && edge == OUTPUT_BEFORE_PAGE) {
        l.pair = reinterpret_cast<uint32_t *>(run.state.start + run.state.size - 8);
    }
    l.key = edge == KEY_AFTER_PAGE ? run.key.start : run.key.start + 2 * GUARD_BYTES + c.key_offset;
    if (edge == KEY_ACROSS_PAGES && run.key.size >= 2 * run.key.page) {
        l.key = run.key.start + run.key.page - 4;
    }
    l.key_at_end = edge == KEY_BEFORE_PAGE;

    // The schedules: placed by setting them where they are to be.
    const bool place_schedule = c.use != KEPT || w.tested[0] == nullptr;
    if (place_schedule) {
        unsigned char *pages = run.schedule_pages.start;
        const std::size_t size = run.schedule_pages.size;
        unsigned char *first = pages + 1024 + c.schedule_offset;
        if (edge == SCHEDULE_AFTER_PAGE) {
            first = pages;
        } else if (edge == SCHEDULE_BEFORE_PAGE) {
            first = pages + size - sizeof(BF_KEY_SCHEDULE);
        }
        w.tested[0] = reinterpret_cast<BF_KEY_SCHEDULE *>(first);
        w.tested[1] =
            reinterpret_cast<BF_KEY_SCHEDULE *>(pages + 5376 + (c.schedule_offset + 24) % 64);
    }
    const walk_key first_key = c.use == KEPT ? w.tested_key : c.key;
    description what;
    describe_case(c, l, w.tested[0], what);
    set_running_case(what);
    set_reference_schedules(w, first_key, c.second_key,
                            c.use == NEW_KEY_BETWEEN_CALLS || c.use == TWO_IN_TURN);
    if (place_schedule && !set_tested_schedule(w, c.number, 0, first_key, 0, l, what)) {
        w.tested[0] = nullptr;
        return;
    }
    w.tested_key = first_key;
    if (c.use == TWO_IN_TURN && !set_tested_schedule(w, c.number, 1, c.second_key, 1, l, what)) {
        w.tested[0] = nullptr;
        return;
    }

    // The key in force for each block: that of the call the block starts in, a change coming
    // only at a call boundary on a block boundary.
    int which = 0;
    int key_now = 0;
    long done = 0;
    for (int k = 0; k < c.calls; ++k) {
        for (long at = (done + BLOCK_BYTES - 1) / BLOCK_BYTES * BLOCK_BYTES;
             at < done + c.lengths[k]; at += BLOCK_BYTES) {
            w.block_key[at / BLOCK_BYTES] = static_cast<signed char>(key_now);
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
    splitmix64 drawn{WALK_SEED ^ static_cast<std::uint64_t>(c.number)};
    constexpr unsigned char VECTOR_BYTES[] = {0, 0x00, 0xFF};
    for (int i = 0; i < BLOCK_BYTES; ++i) {
        w.vector[i] = c.vector_class == 0   ? chain_iv[i]
                      : c.vector_class == 3 ? static_cast<unsigned char>(drawn.next())
                                            : VECTOR_BYTES[c.vector_class];
    }
    // Where only the input can be chosen freely, the data is the input.
    const bool data_is_input =
        c.data != COUNTING &&
        (c.mode == ECB_DECRYPTING || c.mode == PAIR_DECRYPTING || c.mode == CFB64_DECRYPTING ||
         c.mode == OFB64_DECRYPTING || c.mode == CBC_DECRYPTING);
    const bool data_is_cipher = data_is_input && c.mode != OFB64_DECRYPTING;
    unsigned char *data = data_is_cipher ? w.cipher : w.plain;
    fill_data(c, drawn, data, total);
    std::memset(data + total, 0, static_cast<std::size_t>(extent - total));
    const unsigned char *source = nullptr;
    const unsigned char *expected = nullptr;
    if (!data_is_cipher) {
        compute_expected(w, c.mode, total);
        // OFB-64 is its own inverse: data as input is the plaintext's place.
        const bool encrypting = c.mode % 2 == 0 || data_is_input;
        source = encrypting ? w.plain : w.cipher;
        expected = encrypting ? w.cipher : w.plain;
    } else {
        // CFB-64's plaintext follows from the ciphertext by encryption alone; a single block's
        // decryption is checked by encrypting the result back.
        source = w.cipher;
        if (c.mode == CFB64_DECRYPTING) {
            compute_cfb64_plain(w, total);
            expected = w.plain;
        } else if (c.mode == CBC_DECRYPTING) {
            // A wrong ECB decryption is its own cases' finding.
            if (!compute_cbc_plain(w, total)) {
                return;
            }
            expected = w.plain;
        }
    }

    // The buffers: a pattern around each area, the input in place.
    for (int area = 0; area < 2; ++area) {
        const long start = area == 0 ? 0 : total - area_bytes[1];
        if (area == 1 && c.moved_from == c.calls) {
            break;
        }
        const long room =
            (read_bytes[area] > write_bytes[area] ? read_bytes[area] : write_bytes[area]);
        unsigned char *out = l.out[area];
        const auto room_before = static_cast<long>(out - l.out_pages->start);
        const long before = room_before < GUARD_BYTES ? room_before : GUARD_BYTES;
        const auto after_room =
            static_cast<long>(l.out_pages->start + l.out_pages->size - (out + room));
        fill_pattern(out - before,
                     before + room + (after_room < GUARD_BYTES ? after_room : GUARD_BYTES),
                     static_cast<unsigned>(c.number));
        unsigned char *in = c.in_place ? out : l.in[area];
        std::memcpy(in, source + start, static_cast<std::size_t>(read_bytes[area]));
    }
    std::memcpy(l.vector, w.vector, BLOCK_BYTES);
    *l.position = 0;

    const bool input_read_only = !c.in_place && !pair && set_pages_writable(*l.in_pages, false);
    const bool schedule_read_only =
        c.read_only_schedule && set_pages_writable(run.schedule_pages, false);
    which = 0;
    done = 0;
    for (int k = 0; k < c.calls; ++k) {
        if (!run_call(w, c, l, k, done, source, expected, w.tested[which], which, what)) {
            break;
        }
        done += c.lengths[k];
        const bool boundary = done % BLOCK_BYTES == 0 && k + 1 < c.calls;
        if (boundary && c.use == NEW_KEY_BETWEEN_CALLS && k == 0) {
            if (schedule_read_only) {
                static_cast<void>(set_pages_writable(run.schedule_pages, true));
            }
            const bool sound = set_tested_schedule(w, c.number, 0, c.second_key, 1, l, what);
            w.tested_key = c.second_key;
            if (schedule_read_only) {
                static_cast<void>(set_pages_writable(run.schedule_pages, false));
            }
            if (!sound) {
                // Not used again: its case found it wanting.
                w.tested[0] = nullptr;
                break;
            }
        } else if (boundary && c.use == TWO_IN_TURN) {
            which = 1 - which;
        }
    }
    if (schedule_read_only) {
        static_cast<void>(set_pages_writable(run.schedule_pages, true));
    }
    if (input_read_only) {
        static_cast<void>(set_pages_writable(*l.in_pages, true));
    }
    // A changed schedule is not used again.
    if (w.tested[0] != nullptr && !same_bytes(w.tested[0], &w.saved[0], sizeof(BF_KEY_SCHEDULE))) {
        w.tested[0] = nullptr;
    }
}

// CBC's ciphertext of the message's first `length` bytes: the reference's whole blocks, and
// the zero-filled last block encrypted under the chain.
const unsigned char *cbc_expected_from_reference(walk_state &w, long length)
{
    const unsigned char *cipher = references.cbc;
    const long last = whole_blocks_extent(length) - BLOCK_BYTES;
    std::memcpy(references.expected, cipher, static_cast<std::size_t>(last));
    unsigned char block[BLOCK_BYTES];
    for (long i = 0; i < BLOCK_BYTES; ++i) {
        const unsigned char byte = last + i < length ? references.message[last + i] : 0;
        const unsigned char chain = last == 0 ? chain_iv[i] : cipher[last - BLOCK_BYTES + i];
        block[i] = static_cast<unsigned char>(byte ^ chain);
    }
    ecb_encrypt(block, references.expected + last, &w.run.storage.schedule, 1);
    return references.expected;
}

// What a run of the message's stream from its start reads and must give.
struct reference_sides {
    const unsigned char *source;
    const unsigned char *expected;
};

reference_sides reference_sides_of(walk_state &w, walk_mode mode, long total)
{
    const unsigned char *cipher = mode == CBC_ENCRYPTING ? cbc_expected_from_reference(w, total)
                                                         : mode_ciphertext(mode_function(mode));
    return mode % 2 == 0 ? reference_sides{references.message, cipher}
                         : reference_sides{cipher, references.message};
}

// The case's calls on the laid-out buffers, from the chaining vector and *num = 0, under the
// schedule the long calls keep, which is put back where a call changed it.
void run_reference_calls(walk_state &w, const walk_case &c, const case_layout &l,
                         const reference_sides &sides, const char *what)
{
    const long total = total_length(c);
    const long room = whole_blocks_extent(total);
    fill_pattern(l.out[0] - GUARD_BYTES, room + 2 * GUARD_BYTES, static_cast<unsigned>(c.number));
    std::memcpy(l.in[0], sides.source, static_cast<std::size_t>(read_extent(c, total)));
    std::memcpy(l.vector, chain_iv, BLOCK_BYTES);
    *l.position = 0;
    const bool read_only = !c.in_place && set_pages_writable(*l.in_pages, false);
    long done = 0;
    for (int k = 0; k < c.calls; ++k) {
        if (!run_call(w, c, l, k, done, sides.source, sides.expected, w.tested[0], 0, what)) {
            break;
        }
        done += c.lengths[k];
    }
    if (read_only) {
        static_cast<void>(set_pages_writable(*l.in_pages, true));
    }
    if (!same_bytes(w.tested[0], &w.saved[0], sizeof(BF_KEY_SCHEDULE))) {
        std::memcpy(w.tested[0], &w.saved[0], sizeof(BF_KEY_SCHEDULE));
    }
}

// Each chaining mode over both long messages, one each way, once in place and once not, under
// the chaining key set at the walk's schedule address; the expected values are the fixed
// cases' references, CBC's zero-filled last block encrypted under the chain.
void run_long_messages(walk_state &w)
{
    further_run &run = w.run;
    unsigned char *key = run.key.start + run.key.size - CHAIN_KEY_BYTES;
    std::memcpy(key, chain_key, CHAIN_KEY_BYTES);
    w.tested[0] = reinterpret_cast<BF_KEY_SCHEDULE *>(run.schedule_pages.start + 1024 + 16);
    set_key(w.tested[0], CHAIN_KEY_BYTES, key);
    std::memcpy(&w.saved[0], w.tested[0], sizeof(BF_KEY_SCHEDULE));
    // The key checks have set other keys at the program's schedule since the references.
    set_key(&run.storage.schedule, CHAIN_KEY_BYTES, chain_key);
    int number = WALK_CASES;
    for (int mode = CBC_ENCRYPTING; mode <= OFB64_DECRYPTING; ++mode) {
        const long length = LONG_MESSAGES[(mode / 2 + mode) % 2];
        walk_case c{};
        c.number = number++;
        c.mode = static_cast<walk_mode>(mode);
        if (already_reported(run, c.mode)) {
            continue;
        }
        c.calls = 1;
        c.lengths[0] = length;
        c.moved_from = 1;
        c.in_place = mode % 2 == 0;
        const reference_sides sides = reference_sides_of(w, c.mode, length);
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
        set_running_case(what);
        run_reference_calls(w, c, l, sides, what);
        clear_running_case();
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
    further_run &run = w.run;
    splitmix64 drawn{WALK_SEED + 1};
    for (int number = 0; number < LONG_WALK_CASES; ++number) {
        walk_case c{};
        c.number = WALK_CASES + LONG_MESSAGE_CASES + number;
        c.mode = static_cast<walk_mode>(number % LONG_WALK_MODES);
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

        const reference_sides sides = reference_sides_of(w, c.mode, total);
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
        describe_case(c, l, w.tested[0], what);
        set_running_case(what);
        run_reference_calls(w, c, l, sides, what);
        clear_running_case();
    }
}

// One case of the sweep under the schedule kept, or set where there is none; numbered on.
void run_sweep_case(walk_state &w, walk_case &c)
{
    if (already_reported(w.run, c.mode)) {
        return;
    }
    // A schedule at a page edge is set there; the next case keeps it.
    const bool schedule_edge = c.edge == SCHEDULE_AFTER_PAGE || c.edge == SCHEDULE_BEFORE_PAGE;
    c.use = w.tested[0] == nullptr || schedule_edge ? SET_FOR_CASE : KEPT;
    c.input_offset = w.generator.below(64);
    c.output_offset = w.generator.below(64);
    run_case(w, c);
    clear_running_case();
    ++c.number;
    // A schedule at a page edge is not kept, so that no later case meets the edge unnamed.
    if (schedule_edge) {
        w.tested[0] = nullptr;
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
    w.tested[0] = nullptr;
    walk_case c{};
    c.number = WALK_CASES + LONG_MESSAGE_CASES + LONG_WALK_CASES;
    c.key.length = 16;
    for (int i = 0; i < LONG_KEY_BYTES; ++i) {
        c.key.bytes[i] = static_cast<unsigned char>(w.generator.next());
    }
    c.second_key = c.key;
    const edge_class ends[] = {INPUT_BEFORE_PAGE, OUTPUT_BEFORE_PAGE, OUTPUT_BEFORE_PAGE};
    const edge_class starts[] = {INPUT_AFTER_PAGE, OUTPUT_AFTER_PAGE, OUTPUT_AFTER_PAGE};
    for (int mode = CBC_ENCRYPTING; mode <= OFB64_DECRYPTING; ++mode) {
        c.mode = static_cast<walk_mode>(mode);
        for (const long size : {16L, SWEEP_MEDIUM_BYTES}) {
            for (int buffer = 0; buffer < 3; ++buffer) {
                c.in_place = buffer == 2;
                c.edge = ends[buffer];
                c.calls = 1;
                c.moved_from = 1;
                for (int residue = 1; residue <= BLOCK_BYTES; ++residue) {
                    c.lengths[0] = size + residue;
                    run_sweep_case(w, c);
                }
                c.edge = starts[buffer];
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
            c.edge = ends[buffer];
            c.calls = 1;
            c.moved_from = 1;
            c.lengths[0] = SWEEP_LONG_BYTES + 3;
            run_sweep_case(w, c);
            c.edge = starts[buffer];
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
                c.edge = edge;
                c.calls = 1;
                c.moved_from = 1;
                c.lengths[0] = size + 3;
                run_sweep_case(w, c);
            }
        }
    }
}

} // namespace

void run_contract_walk(further_run &run)
{
    static walk_state state{run, {WALK_SEED}, {}, {}, {}, {}, {}, {nullptr, nullptr},
                            {},  {},          {}, {}, {}, {}};
    walk_state &w = state;
    for (int d = 0; d < DIMENSION_COUNT; ++d) {
        shuffle(w.generator, w.permutation[d], WALK_DIMENSIONS[d].classes);
    }
    plan_rounds(w);
    for (int number = 0; number < WALK_CASES; ++number) {
        const walk_case c = plan_case(w, number);
        if (already_reported(run, c.mode)) {
            continue;
        }
        if (w.tested[0] == nullptr && c.use == KEPT) {
            walk_case placed = c;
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

// SPDX-License-Identifier: MIT
#include "contract/case_runner.h"

#include <cstdio>
#include <cstring>

namespace {

// The walk names what the stream's state shows before the buffers' surroundings; the fixed
// cases came first and name the output's surroundings first.
constexpr finding_kind WALK_ORDER[] = {
    WRONG_RESULT,  WRONG_VECTOR,  WRONG_POSITION,   WROTE_OUTSIDE_VECTOR,   WROTE_OUTSIDE_POSITION,
    CHANGED_INPUT, WROTE_OUTSIDE, CHANGED_SCHEDULE, WROTE_OUTSIDE_SCHEDULE,
};
constexpr finding_kind FIXED_ORDER[] = {
    WRONG_RESULT,         WRONG_VECTOR,           WRONG_POSITION, WROTE_OUTSIDE,
    WROTE_OUTSIDE_VECTOR, WROTE_OUTSIDE_POSITION, CHANGED_INPUT,  CHANGED_SCHEDULE,
};

} // namespace

// The count is taken from the array itself, so a kind added to the order needs no second edit.
// With EACH_CALL, make_case_calls sets its watches and judges around each call and stops after the
// first unsound one. The last value asks for the input pages to be read-only during the run.
const case_rules WALK_RULES = {WALK_ORDER, sizeof WALK_ORDER / sizeof WALK_ORDER[0], EACH_CALL,
                               true};
// Judged once, over all the calls as one stretch. Between calls the schedule alone is checked, and
// the input pages stay writable, so a changed input shows by comparing bytes.
const case_rules FIXED_RULES = {FIXED_ORDER, sizeof FIXED_ORDER / sizeof FIXED_ORDER[0], WHOLE_RUN,
                                false};

function_id mode_function(case_mode mode)
{
    // Indexed by case_mode, so the entries must stand in the enumerators' order, encrypting before
    // decrypting in each couple.
    constexpr function_id FUNCTIONS[MODE_COUNT] = {CBC,   CBC, CFB64, CFB64,   OFB64,
                                                   OFB64, ECB, ECB,   ENCRYPT, DECRYPT};
    return FUNCTIONS[mode];
}

// The way back from mode_function, which needs `enc` because CBC, CFB64, OFB64 and ECB each serve
// two modes. Adding `back` relies on each decrypting mode being its encrypting mode plus one; the
// pair functions have one direction each and ignore `enc`.
case_mode function_mode(function_id function, int enc)
{
    const int back = enc != 0 ? 0 : 1;
    switch (function) {
    case CBC:
        return static_cast<case_mode>(CBC_ENCRYPTING + back);
    case CFB64:
        return static_cast<case_mode>(CFB64_ENCRYPTING + back);
    case OFB64:
        return static_cast<case_mode>(OFB64_ENCRYPTING + back);
    case ECB:
        return static_cast<case_mode>(ECB_ENCRYPTING + back);
    case DECRYPT:
        return PAIR_DECRYPTING;
    default:
        return PAIR_ENCRYPTING;
    }
}

// Encrypting modes have even values and decrypting ones odd; call_once derives its `enc` argument
// from the same parity.
const char *direction(case_mode mode)
{
    return mode % 2 == 0 ? "encrypting" : "decrypting";
}

// A range test over the enumeration: a mode inserted between CFB64_ENCRYPTING and OFB64_DECRYPTING
// would count as a stream too, and have its position judged.
bool is_stream(case_mode mode)
{
    return mode >= CFB64_ENCRYPTING && mode <= OFB64_DECRYPTING;
}

bool is_chaining(case_mode mode)
{
    return mode <= OFB64_DECRYPTING;
}

// These modes work on two words in the state pages instead of on data buffers, so filling,
// watching and judging all branch on this.
bool is_pair(case_mode mode)
{
    return mode == PAIR_ENCRYPTING || mode == PAIR_DECRYPTING;
}

buffer_edges edges_of(edge_class edge)
{
    // Value-initialised, so whatever the edge class does not name keeps the enumerator of value
    // zero. One class moves one buffer, which ties a fault at a page edge to that buffer.
    buffer_edges e{};
    switch (edge) {
    case INPUT_AFTER_PAGE:
    case INPUT_BEFORE_PAGE:
        e.input = edge == INPUT_AFTER_PAGE ? AFTER_PAGE : BEFORE_PAGE;
        break;
    case OUTPUT_AFTER_PAGE:
    case OUTPUT_BEFORE_PAGE:
        e.output = edge == OUTPUT_AFTER_PAGE ? AFTER_PAGE : BEFORE_PAGE;
        break;
    case VECTOR_AFTER_PAGE:
    case VECTOR_BEFORE_PAGE:
        e.vector = edge == VECTOR_AFTER_PAGE ? AFTER_PAGE : BEFORE_PAGE;
        break;
    case POSITION_AFTER_PAGE:
    case POSITION_BEFORE_PAGE:
        e.position = edge == POSITION_AFTER_PAGE ? AFTER_PAGE : BEFORE_PAGE;
        break;
    case SCHEDULE_AFTER_PAGE:
    case SCHEDULE_BEFORE_PAGE:
        e.schedule = edge == SCHEDULE_AFTER_PAGE ? AFTER_PAGE : BEFORE_PAGE;
        break;
    case KEY_AFTER_PAGE:
    case KEY_BEFORE_PAGE:
        e.key = edge == KEY_AFTER_PAGE ? AFTER_PAGE : BEFORE_PAGE;
        break;
    case VECTOR_ACROSS_PAGES:
        e.vector = ACROSS_PAGES;
        break;
    case KEY_ACROSS_PAGES:
        e.key = ACROSS_PAGES;
        break;
    default:
        break;
    }
    return e;
}

long total_length(const check_case &c)
{
    long total = 0;
    for (int k = 0; k < c.calls; ++k) {
        total += c.lengths[k];
    }
    return total;
}

// CBC decryption reads its last block whole even when it writes only part of it: for 13 bytes it
// reads 16 and writes 13.
long read_extent(const check_case &c, long length)
{
    return c.mode == CBC_DECRYPTING ? whole_blocks_extent(length) : length;
}

// The mirror of read_extent: CBC encryption zero-fills a partial last block and writes all of it,
// so 13 bytes of input give 16 of output.
long write_extent(const check_case &c, long length)
{
    return c.mode == CBC_ENCRYPTING ? whole_blocks_extent(length) : length;
}

case_engine &engine_for(further_run &run)
{
    // Built from the run of the first call and kept; later calls get the same engine whatever run
    // they pass. That is how a KEPT schedule and the reference keys carry over from one case to
    // the next.
    static case_engine engine{run, {nullptr, nullptr}, {}, {}, {}, {}, {}, {}, false};
    return engine;
}

namespace {

// Each area's bytes, read and written, at the stated extents.
struct area_extents {
    // Index 0 is the buffers used before call `moved_from`, index 1 those used from that call on.
    long bytes[2];
    long reads[2];
    long writes[2];
    // The area the final call works in, the one whose extents may be rounded up to whole blocks.
    int last_area;
};

area_extents extents_of(const check_case &c)
{
    // A case that never moves has `moved_from` equal to `calls`; everything then falls to area 0
    // and area 1 stays empty.
    area_extents a{{0, 0}, {0, 0}, {0, 0}, c.moved_from < c.calls ? 1 : 0};
    for (int k = 0; k < c.calls; ++k) {
        a.bytes[k >= c.moved_from ? 1 : 0] += c.lengths[k];
    }
    for (int area = 0; area < 2; ++area) {
        a.reads[area] = a.bytes[area];
        a.writes[area] = a.bytes[area];
    }
    // Rounding applies where the run ends. CBC encryption with lengths 8 and 5, moved from call 1,
    // has bytes {8, 5} and writes {8, 8}.
    a.reads[a.last_area] = read_extent(c, a.bytes[a.last_area]);
    a.writes[a.last_area] = write_extent(c, a.bytes[a.last_area]);
    return a;
}

// The fixed cases' places: the output a guard past its pages' start, the input near its
// pages' end, the stream's state and the pair at the start of their places.
case_layout lay_out_fixed(const further_run &run, const check_case &c)
{
    case_layout l{};
    l.in_pages = &run.input;
    l.out_pages = &run.output;
    const long reads = read_extent(c, total_length(c));
    // At the page edge the output has no guard in front of it inside the pages; otherwise a
    // guard's width is left there for fill_case_buffers to pattern.
    unsigned char *out = c.edges.output == AFTER_PAGE
                             ? run.output.start
                             : run.output.start + GUARD_BYTES + c.output_offset;
    // Input places are counted back from here. With BEFORE_PAGE the last byte that may be read is
    // the last byte of the pages, so one byte more falls outside them.
    unsigned char *input_end = run.input.start + run.input.size;
    unsigned char *in = out;
    if (!c.in_place && c.edges.input == AFTER_PAGE) {
        in = run.input.start;
    } else if (!c.in_place && c.edges.input == BEFORE_PAGE) {
        in = input_end - reads;
    } else if (!c.in_place) {
        in = input_end - whole_blocks_extent(reads) - GUARD_BYTES + c.input_offset;
    }
    l.in[0] = in;
    l.out[0] = out;
    l.vector = state_vector(run, 0);
    l.position = state_position(run, 0);
    l.moved_vector = moved_state_vector(run, 0);
    l.moved_position = moved_state_position(run, 0);
    l.pair = state_pair(run, 0);
    return l;
}

// The walk's data buffers. Where calls move to other buffers, the later ones start the page,
// so that a call that starts inside a block meets it; the first area then goes to the far end.
void lay_out_walk_buffers(const further_run &run, const check_case &c, const buffer_edges &edges,
                          case_layout &l)
{
    const area_extents a = extents_of(c);
    // The area put against the start of the pages when an AFTER_PAGE edge is asked for: the second
    // one if the calls move, else the sole one.
    const int start_area = c.moved_from < c.calls ? 1 : 0;
    const bool start_edge = edges.input == AFTER_PAGE || edges.output == AFTER_PAGE;
    l.in_pages = c.swap_buffers ? &run.output : &run.input;
    l.out_pages = c.swap_buffers ? &run.input : &run.output;
    for (int area = 0; area < 2; ++area) {
        // Keeps the two areas at opposite ends of the same pages. Area 1 normally takes the far
        // end, but when it is wanted at the start, area 0 gives way.
        const bool far_end = start_edge && start_area == 1 ? area == 0 : area == 1;
        const bool input_at_start = !c.in_place && edges.input == AFTER_PAGE && area == start_area;
        // The end edge goes with the last area, since that is where the rounded extent counts: a
        // 13-byte CBC decryption must have 16 readable bytes before the pages end.
        const bool input_at_end = !c.in_place && edges.input == BEFORE_PAGE && area == a.last_area;
        l.in[area] = place(*l.in_pages, a.reads[area], c.input_offset, input_at_start, input_at_end,
                           far_end);
        // In place, one buffer serves both sides, so it needs the larger extent. CBC decryption of
        // 13 bytes writes 13 but reads 16, and room for 13 alone at the page's end would put the
        // last three reads outside.
        const long out_bytes =
            c.in_place && a.reads[area] > a.writes[area] ? a.reads[area] : a.writes[area];
        l.out[area] = place(*l.out_pages, out_bytes, c.output_offset,
                            area == start_area && edges.output == AFTER_PAGE,
                            edges.output == BEFORE_PAGE && area == a.last_area, far_end);
    }
}

// The walk's stream state, pair and key.
void lay_out_walk_state(const further_run &run, const check_case &c, const buffer_edges &edges,
                        case_layout &l)
{
    l.vector = place(run.state, BLOCK_BYTES, 0, edges.vector == AFTER_PAGE,
                     edges.vector == BEFORE_PAGE, false);
    // For the other edges the vector goes where the case's own offset puts it, replacing what
    // place() returned above.
    if (edges.vector != AFTER_PAGE && edges.vector != BEFORE_PAGE) {
        l.vector = state_vector(run, c.vector_offset);
    }
    // Four bytes on each side of a page boundary, where the pages hold two.
    if (edges.vector == ACROSS_PAGES && run.state.size >= 2 * run.state.page) {
        l.vector = run.state.start + run.state.page - 4;
    }
    l.position = state_position(run, c.position_offset);
    if (edges.position == AFTER_PAGE) {
        l.position = reinterpret_cast<int *>(run.state.start);
    } else if (edges.position == BEFORE_PAGE) {
        l.position = reinterpret_cast<int *>(run.state.start + run.state.size - sizeof(int));
    }
    l.moved_vector = moved_state_vector(run, c.vector_offset);
    l.moved_position = moved_state_position(run, c.position_offset);
    l.pair = state_pair(run, c.pair_offset);
    // The pair functions have no output buffer, so the output's edge is applied to the pair, which
    // is two 32-bit words, 8 bytes.
    if (is_pair(c.mode) && edges.output == AFTER_PAGE) {
        l.pair = reinterpret_cast<uint32_t *>(run.state.start);
    } else if (is_pair(c.mode) && edges.output == BEFORE_PAGE) {
        l.pair = reinterpret_cast<uint32_t *>(run.state.start + run.state.size - 8);
    }
    l.key =
        edges.key == AFTER_PAGE ? run.key.start : run.key.start + 2 * GUARD_BYTES + c.key_offset;
    if (edges.key == ACROSS_PAGES && run.key.size >= 2 * run.key.page) {
        l.key = run.key.start + run.key.page - 4;
    }
    // Passed on as a flag, not an address: where a key must start to end with the pages depends on
    // its length, and a case may set a second key of another length.
    l.key_at_end = edges.key == BEFORE_PAGE;
}

// The schedules: placed by setting them where they are to be.
void place_schedules(case_engine &e, const check_case &c)
{
    const further_run &run = e.run;
    // The run's own schedule is tested here, not one set by the case, so the bytes to compare it
    // with come from the run's storage.
    if (c.use == PROGRAM_COPY) {
        e.tested[0] = run.schedule;
        std::memcpy(&e.saved[0], &run.storage.schedule, sizeof(BF_KEY_SCHEDULE));
        return;
    }
    // Reuses the schedule an earlier case placed and set. The pointer is null before the first
    // placement and after change_schedule rejected a key, and then a fresh place is chosen.
    if (c.use == KEPT && e.tested[0] != nullptr) {
        return;
    }
    unsigned char *pages = run.schedule_pages.start;
    const std::size_t size = run.schedule_pages.size;
    unsigned char *first = pages + 1024 + c.schedule_offset;
    if (c.edges.schedule == AFTER_PAGE) {
        first = pages;
    } else if (c.edges.schedule == BEFORE_PAGE) {
        first = pages + size - sizeof(BF_KEY_SCHEDULE);
    }
    e.tested[0] = reinterpret_cast<BF_KEY_SCHEDULE *>(first);
    // The second schedule lies past the first and at another offset within 64 bytes. With offset 0
    // the first covers bytes 1024 to 5191 and the second starts at 5400; with offset 48 the second
    // starts at 5384.
    e.tested[1] = reinterpret_cast<BF_KEY_SCHEDULE *>(pages + 5376 + (c.schedule_offset + 24) % 64);
}

} // namespace

case_layout lay_out_case(case_engine &e, const check_case &c)
{
    place_schedules(e, c);
    if (c.placement == FIXED_AREAS) {
        return lay_out_fixed(e.run, c);
    }
    // In place, the input's edge is the one buffer's.
    buffer_edges edges = c.edges;
    // lay_out_walk_buffers ignores the input's edge in place, because input and output are then
    // one buffer placed as the output. Without this transfer the requested edge would be lost.
    if (c.in_place && edges.input != AWAY_FROM_EDGES) {
        edges.output = edges.input;
        edges.input = AWAY_FROM_EDGES;
    }
    case_layout l{};
    lay_out_walk_buffers(e.run, c, edges, l);
    lay_out_walk_state(e.run, c, edges, l);
    return l;
}

void fill_case_buffers(const check_case &c, const case_layout &l, const unsigned char *source,
                       const unsigned char *vector, unsigned seed)
{
    const area_extents a = extents_of(c);
    // Pair modes skip the data buffers: call_once loads their words from the source itself.
    for (int area = 0; area < 2 && !is_pair(c.mode); ++area) {
        if (area == 1 && c.moved_from == c.calls) {
            break;
        }
        // The second area continues the source where the first one's bytes stop, so both hold one
        // continuous message.
        const long start = area == 0 ? 0 : a.bytes[0];
        // The pattern has to cover whichever of reading and writing reaches further, or bytes
        // between the two extents would be left from an earlier case.
        const long room = a.reads[area] > a.writes[area] ? a.reads[area] : a.writes[area];
        unsigned char *out = l.out[area];
        if (c.placement == FIXED_AREAS) {
            // From the pages' start through a guard past the output's offset and extent.
            fill_pattern(l.out_pages->start,
                         GUARD_BYTES + c.output_offset + a.writes[area] + GUARD_BYTES, seed);
        } else {
            // The guard is cut to what the pages hold on either side. A buffer at the very start
            // gets no pattern before it, and one at the very end none after it.
            const auto room_before = static_cast<long>(out - l.out_pages->start);
            const long before = room_before < GUARD_BYTES ? room_before : GUARD_BYTES;
            const auto after_room =
                static_cast<long>(l.out_pages->start + l.out_pages->size - (out + room));
            fill_pattern(out - before,
                         before + room + (after_room < GUARD_BYTES ? after_room : GUARD_BYTES),
                         seed);
        }
        // Copied after the pattern is laid down, because in place the pattern has just covered
        // this same buffer.
        unsigned char *in = c.in_place ? out : l.in[area];
        std::memcpy(in, source + start, static_cast<std::size_t>(a.reads[area]));
    }
    // The run starts at a block boundary: the given vector and position 0. Later calls carry on
    // from what the library leaves here, so nothing resets it between calls.
    std::memcpy(l.vector, vector, BLOCK_BYTES);
    *l.position = 0;
}

void set_reference_schedules(case_engine &e, const case_key &first, const case_key &second,
                             bool second_used)
{
    // Never from the tested key's buffer, and as the key repeated to 72 bytes, which every
    // correct build sets to the same schedule: no fault that depends on the key's bytes or
    // length alone can make both sides agree.
    static unsigned char fresh[2][LONG_KEY_BYTES];
    const case_key *keys[2] = {&first, &second};
    for (int k = 0; k < (second_used ? 2 : 1); ++k) {
        // A reference schedule is kept while its key stays the same. The comparison takes in the
        // whole structure, so a difference in bytes past the key's length merely costs another
        // setup.
        if (e.reference_set[k] &&
            std::memcmp(&e.reference_keys[k], keys[k], sizeof(case_key)) == 0) {
            continue;
        }
        e.reference_keys[k] = *keys[k];
        e.reference_set[k] = true;
        for (int i = 0; i < LONG_KEY_BYTES; ++i) {
            // The length must not be zero. A 5-byte key fills positions 0 to 69 with fourteen
            // copies, and positions 70 and 71 take its bytes 0 and 1 again.
            fresh[k][i] = keys[k]->bytes[i % keys[k]->length];
        }
        set_key(&e.references[k], LONG_KEY_BYTES, fresh[k]);
    }
}

namespace {

// Against the same bytes set from a buffer of their own: a schedule remembered for the key's
// address or length shows here, as the key setup's fault. False when it differs.
bool schedule_agrees(case_engine &e, int number, int which, const case_key &key, int reference,
                     const char *)
{
    further_run &run = e.run;
    const int length = key.length;
    unsigned char tested_block[BLOCK_BYTES];
    unsigned char reference_block[BLOCK_BYTES];
    // The schedules are compared by what they do to one block, not byte by byte.
    ecb_encrypt(set_key_block, tested_block, e.tested[which], 1);
    ecb_encrypt(set_key_block, reference_block, &e.references[reference], 1);
    if (same_bytes(tested_block, reference_block, BLOCK_BYTES)) {
        return true;
    }
    // A key setup fault already on record is not reported again, but the caller still hears that
    // this schedule cannot be used.
    if (has_finding(run, SET_KEY)) {
        return false;
    }
    // The same bytes at the tested length once more, from a buffer of their own: where they
    // differ from the tested schedule, that one is wrong; else either length may be.
    static unsigned char fresh[LONG_KEY_BYTES];
    static BF_KEY_SCHEDULE again;
    std::memcpy(fresh, key.bytes, static_cast<std::size_t>(length));
    set_key(&again, length, fresh);
    unsigned char again_block[BLOCK_BYTES];
    ecb_encrypt(set_key_block, again_block, &again, 1);
    // Tells two cases apart for the report. If a fresh setting of the same bytes disagrees with
    // the tested block, the tested schedule is named alone; if it agrees, the text also names the
    // 72-byte repetition.
    const bool tested_wrong = !same_bytes(again_block, tested_block, BLOCK_BYTES);
    description key_case;
    static_cast<void>(
        std::snprintf(key_case, sizeof key_case, "setting a key of %d bytes%s (walk case %d)",
                      length, tested_wrong ? "" : " or its repetition to 72 bytes", number + 1));
    report(run, SET_KEY, STALE_KEY, key_case);
    return false;
}

} // namespace

bool set_tested_schedule(case_engine &e, int number, int which, const case_key &key, int reference,
                         const case_layout &l, const char *what)
{
    further_run &run = e.run;
    const int length = key.length;
    // Worked out per key, so that the key's last byte is the last byte of the pages whatever its
    // length.
    unsigned char *key_bytes = l.key_at_end ? run.key.start + run.key.size - length : l.key;
    std::memcpy(key_bytes, key.bytes, static_cast<std::size_t>(length));
    watched_bytes around;
    watch_around(around, run.schedule_pages, reinterpret_cast<unsigned char *>(e.tested[which]),
                 sizeof(BF_KEY_SCHEDULE));
    // While set_key runs, a write to the key's pages faults where the protection took hold. The
    // comparison afterwards still finds a changed key where it did not.
    const bool read_only = set_pages_writable(run.key, false);
    set_key(e.tested[which], length, key_bytes);
    if (read_only) {
        static_cast<void>(set_pages_writable(run.key, true));
    }
    // Taken before the schedule is used, so keep_schedule can tell a change made by a cipher call
    // and undo it.
    std::memcpy(&e.saved[which], e.tested[which], sizeof(BF_KEY_SCHEDULE));
    bool sound = true;
    if (!same_bytes(key_bytes, key.bytes, length)) {
        report(run, SET_KEY, CHANGED_KEY, what);
        sound = false;
    }
    if (!kept_around(around)) {
        report(run, SET_KEY, WROTE_OUTSIDE_SCHEDULE, what);
        sound = false;
    }
    // The agreement test runs only if the setup kept its bounds and its key. It needs
    // `references[reference]` already set, so set_reference_schedules comes before this.
    return sound && schedule_agrees(e, number, which, key, reference, what);
}

// Checks and repairs in one step: a changed schedule is reported through the return value and put
// back from the saved copy, so that later calls do not fail for the same cause.
bool keep_schedule(case_engine &e, int which)
{
    if (same_bytes(e.tested[which], &e.saved[which], sizeof(BF_KEY_SCHEDULE))) {
        return true;
    }
    std::memcpy(e.tested[which], &e.saved[which], sizeof(BF_KEY_SCHEDULE));
    // Stays set until make_case_calls clears it for its next run, and records changes to the first
    // schedule, not the second.
    e.schedule_changed = e.schedule_changed || which == 0;
    return false;
}

namespace {

// The bytes a stretch of the case's calls reads and writes, `done` bytes into the run.
struct call_span {
    const unsigned char *in;
    unsigned char *out;
    // Also the offset into the case's source and expected bytes, which run on unbroken when the
    // buffers move.
    long done;
    long length;
    long reads;
    long writes;
};

struct span_watches {
    watched_bytes output;
    watched_bytes vector;
    watched_bytes position;
    watched_bytes schedule;
};

// Call k's buffers and extents, `done` bytes into the run.
call_span call_span_of(const check_case &c, const case_layout &l, int k, long done)
{
    const int area = k >= c.moved_from ? 1 : 0;
    long area_start = 0;
    // `done` counts from the start of the run, so the bytes spent in the first area come off. With
    // lengths 8, 8 and 5 moved from call 2, `done` is 16 and so is `area_start`, and the call
    // starts at the second area's first byte.
    for (int j = 0; area == 1 && j < c.moved_from; ++j) {
        area_start += c.lengths[j];
    }
    const long length = c.lengths[k];
    // Rounded extents belong to the last call; an earlier call is held to its exact length.
    const bool last = k + 1 == c.calls;
    unsigned char *out = l.out[area] + (done - area_start);
    const unsigned char *in = c.in_place ? out : l.in[area] + (done - area_start);
    return {in,
            out,
            done,
            length,
            last ? read_extent(c, length) : length,
            last ? write_extent(c, length) : length};
}

// The whole run as one stretch, for the cases that never move to other buffers.
call_span run_span_of(const check_case &c, const case_layout &l)
{
    const long total = total_length(c);
    return {l.in[0], l.out[0], 0, total, read_extent(c, total), write_extent(c, total)};
}

void watch_span(const case_engine &e, const check_case &c, const case_layout &l,
                const call_span &span, const BF_KEY_SCHEDULE *schedule, span_watches &w)
{
    const further_run &run = e.run;
    // A pair's eight bytes stand in for the output. The vector and position watches are left
    // unset, which is why judge_span must not look at them in these modes.
    if (is_pair(c.mode)) {
        watch_around(w.output, run.state, reinterpret_cast<unsigned char *>(l.pair), 8);
    } else {
        watch_around(w.output, *l.out_pages, span.out, span.writes);
        watch_around(w.vector, run.state, l.vector, BLOCK_BYTES);
        watch_around(w.position, run.state, reinterpret_cast<unsigned char *>(l.position),
                     sizeof(int));
    }
    watch_around(w.schedule, run.schedule_pages,
                 reinterpret_cast<unsigned char *>(const_cast<BF_KEY_SCHEDULE *>(schedule)),
                 sizeof(BF_KEY_SCHEDULE));
}

void call_once(const check_case &c, const case_layout &l, const call_span &span,
               const unsigned char *source, const BF_KEY_SCHEDULE *schedule)
{
    const function_id function = mode_function(c.mode);
    if (is_pair(c.mode)) {
        // Loaded afresh for each call from the start of the source, so a pair result never depends
        // on the call before.
        load_pair(source, l.pair);
        call_pair_function(function, l.pair, schedule);
    } else {
        call_data_function(function, c.mode % 2 == 0 ? 1 : 0, span.in, span.out, span.length,
                           schedule, l.vector, l.position);
    }
}

// Whether the result is right: against `expected`, or, where there is none, by encrypting it
// back under the reference schedule.
bool result_right(const check_case &c, const case_layout &l, const case_sides &sides,
                  const call_span &span)
{
    unsigned char pair_result[BLOCK_BYTES];
    const unsigned char *result = span.out;
    if (is_pair(c.mode)) {
        store_pair(l.pair, pair_result);
        result = pair_result;
    }
    // With no expected bytes the result is one decrypted block. Encrypting it under the `back`
    // schedule must give the source block again.
    if (sides.expected == nullptr) {
        unsigned char block[BLOCK_BYTES];
        ecb_encrypt(result, block, sides.back, 1);
        return same_bytes(block, sides.source, BLOCK_BYTES);
    }
    const long writes = is_pair(c.mode) ? BLOCK_BYTES : span.writes;
    return same_bytes(result, sides.expected + span.done, writes);
}

// Everything the stretch shows, reported in the rules' order; false when something was.
bool judge_span(case_engine &e, const check_case &c, const case_layout &l, const case_sides &sides,
                const case_rules &rules, const call_span &span, const span_watches &w, int which,
                bool position_right, const char *what)
{
    // Every kind starts as right, so a check that does not apply to the mode reports nothing.
    bool right[KIND_COUNT];
    for (bool &kind : right) {
        kind = true;
    }
    right[WRONG_RESULT] = result_right(c, l, sides, span);
    if (mode_function(c.mode) == CBC) {
        const unsigned char *cipher = c.mode == CBC_ENCRYPTING ? sides.expected : sides.source;
        // After CBC in either direction the vector is the last ciphertext block: the expected
        // output when encrypting, the source when decrypting. With 16 bytes done and a call of 5,
        // `end` is 24 and the vector must equal bytes 16 to 23.
        const long end = whole_blocks_extent(span.done + span.length);
        right[WRONG_VECTOR] = same_bytes(l.vector, cipher + end - BLOCK_BYTES, BLOCK_BYTES);
    }
    right[WRONG_POSITION] = !is_stream(c.mode) || position_right;
    if (!is_pair(c.mode)) {
        right[WROTE_OUTSIDE_VECTOR] = kept_around(w.vector);
        right[WROTE_OUTSIDE_POSITION] = kept_around(w.position);
        right[CHANGED_INPUT] =
            c.in_place || same_bytes(span.in, sides.source + span.done, span.reads);
    }
    right[WROTE_OUTSIDE] = kept_around(w.output);
    right[WROTE_OUTSIDE_SCHEDULE] = kept_around(w.schedule);
    // This also restores a changed schedule, so it runs whatever the other checks found.
    right[CHANGED_SCHEDULE] = keep_schedule(e, which);
    bool sound = true;
    // Goes through the whole order without stopping, so several kinds can be reported for one
    // stretch. A kind absent from the order is not reported.
    for (int i = 0; i < rules.order_count; ++i) {
        const finding_kind kind = rules.order[i];
        if (!right[kind]) {
            report(e.run, mode_function(c.mode), kind, what);
            sound = false;
        }
    }
    return sound;
}

// Between calls, where the stream is at a block boundary: a new key for the first schedule, or
// the other schedule; false where the new key's setting was found wanting.
bool change_schedule(case_engine &e, const check_case &c, const case_layout &l, int k, long done,
                     int &which, const char *what)
{
    // A stream cut inside a block still has keystream of the old key to use up, so a switch waits
    // for a multiple of eight bytes. After the last call there is nothing to switch for.
    const bool boundary = done % BLOCK_BYTES == 0 && k + 1 < c.calls;
    if (boundary && c.use == NEW_KEY_BETWEEN_CALLS && k == 0) {
        further_run &run = e.run;
        const bool read_only = c.read_only_schedule;
        // Setting a key writes to the schedule, so the protection make_case_calls put on is lifted
        // for that moment and put back for the remaining calls.
        if (read_only) {
            static_cast<void>(set_pages_writable(run.schedule_pages, true));
        }
        const bool sound = set_tested_schedule(e, c.number, 0, c.second_key, 1, l, what);
        e.tested_key = c.second_key;
        if (read_only) {
            static_cast<void>(set_pages_writable(run.schedule_pages, false));
        }
        if (!sound) {
            // Not used again: its case found it wanting.
            e.tested[0] = nullptr;
        }
        return sound;
    }
    if (boundary && c.use == TWO_IN_TURN) {
        // Calls at block boundaries alternate between schedules 0 and 1; a call that ends inside a
        // block leaves the choice alone, so the block is finished under the schedule that began
        // it.
        which = 1 - which;
    }
    return true;
}

// The stream's state copied to its other place, the first place overwritten so that a library
// that reads it there shows, and the new place watched from here on.
void move_stream_state(const further_run &run, case_layout &now, span_watches &watches)
{
    // The copy must come before the fill, which destroys the old values. The new watches are set
    // last, around places that already hold the live state.
    std::memcpy(now.moved_vector, now.vector, BLOCK_BYTES);
    *now.moved_position = *now.position;
    fill_pattern(now.vector, BLOCK_BYTES, 0x5D);
    fill_pattern(reinterpret_cast<unsigned char *>(now.position), sizeof(int), 0x5D);
    now.vector = now.moved_vector;
    now.position = now.moved_position;
    watch_around(watches.vector, run.state, now.vector, BLOCK_BYTES);
    watch_around(watches.position, run.state, reinterpret_cast<unsigned char *>(now.position),
                 sizeof(int));
}

} // namespace

bool make_case_calls(case_engine &e, const check_case &c, const case_layout &l,
                     const case_sides &sides, const case_rules &rules, const char *what,
                     const case_interlude *between)
{
    further_run &run = e.run;
    e.schedule_changed = false;
    // True only if the protection was really applied, so the end of the run undoes just what was
    // done. In place the input is also the output and has to stay writable.
    const bool input_read_only = rules.input_read_only && !c.in_place && !is_pair(c.mode) &&
                                 set_pages_writable(*l.in_pages, false);
    const bool schedule_read_only =
        c.read_only_schedule && set_pages_writable(run.schedule_pages, false);
    const bool each_call = rules.judging == EACH_CALL;
    span_watches watches;
    // For a whole-run judgement the watches must be in place before the first call, or an early
    // stray write would be taken as the original state.
    if (!each_call) {
        watch_span(e, c, l, run_span_of(c, l), e.tested[0], watches);
    }
    bool sound = true;
    bool position_right = true;
    int which = 0;
    long done = 0;
    // A working copy, since the vector and position may move during the run while the caller's
    // layout stays as it was.
    case_layout now = l;
    for (int k = 0; k < c.calls && sound; ++k) {
        const call_span span = call_span_of(c, l, k, done);
        if (each_call) {
            watch_span(e, c, now, span, e.tested[which], watches);
        }
        // Follows watch_span, because the move sets the vector and position watches again at the
        // new place and must have the last word.
        if (k > 0 && k == c.state_moved_from && !is_pair(c.mode)) {
            move_stream_state(run, now, watches);
        }
        call_once(c, now, span, sides.source, e.tested[which]);
        done += c.lengths[k];
        // Checked after each call and accumulated, so a wrong position in the middle is remembered
        // even if the last one is right. Calls of 5 and 6 bytes must leave 5 and then 3.
        position_right = position_right && (is_pair(c.mode) || *now.position == done % BLOCK_BYTES);
        if (each_call) {
            sound = judge_span(e, c, now, sides, rules, span, watches, which, position_right, what);
        } else if (k + 1 < c.calls && !keep_schedule(e, which)) {
            // The schedule is checked between the calls too, so that the next one starts from a
            // sound schedule and a changed schedule is not reported as a wrong result as well.
            report(run, mode_function(c.mode), CHANGED_SCHEDULE, what);
        }
        // Comes after judging, because a new key replaces the saved copy the used schedule is
        // compared with.
        sound = sound && change_schedule(e, c, l, k, done, which, what);
        // The interlude runs strictly between calls, never after the last, and can end the run by
        // returning false.
        if (sound && between != nullptr && k + 1 < c.calls) {
            sound = between->act(e, c, now, k, between->context);
        }
    }
    if (!each_call) {
        sound = judge_span(e, c, now, sides, rules, run_span_of(c, l), watches, which,
                           position_right, what);
    }
    // Both protections are lifted on the way out, also after an unsound call, since the loop ends
    // without returning and the next case has to write to these pages.
    if (schedule_read_only) {
        static_cast<void>(set_pages_writable(run.schedule_pages, true));
    }
    if (input_read_only) {
        static_cast<void>(set_pages_writable(*l.in_pages, true));
    }
    return sound;
}

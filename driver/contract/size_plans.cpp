// SPDX-License-Identifier: MIT
// A function may take another path past any length, and a short call may be handled as a block
// that reaches outside it; these plans put every chaining function and direction just either
// side of each power of two up to 4 MiB, and every length under a block against each page edge.
// The expected values are prefixes of the references, chained single blocks: never a call of
// the function, direction and size under test.
#include "contract/size_plans.h"

#include "contract/case_runner.h"
#include "contract/contract_walk.h"
#include "frame/call_tracking.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int FIRST_POWER = 3;
constexpr int LAST_POWER = 22;
static_assert(1L << LAST_POWER == SIZE_CLASS_BYTES, "the last power is the size classes' reach");
// From 2 MiB on, the call just past the power is made in place as well.
constexpr int IN_PLACE_POWER = 21;
// The longest run: a block and a tail past 4 MiB, or a first block and a call just short of it.
constexpr long LONGEST_RUN = (1L << LAST_POWER) + 2L * BLOCK_BYTES - 1;
static_assert(LONGEST_RUN <= LONG_REFERENCE_BYTES,
              "the size classes' calls are prefixes of the references");
// A tiny first call's stream goes on from inside its block across the next boundary.
constexpr long TINY_NEXT_BYTES = 11;
constexpr unsigned PLAN_PATTERN = 0x35;

// The schedule every case of a plan keeps, set once, and the numbers the cases take.
struct plan_state {
    case_engine &engine;
    int number;
    bool schedule_sound;
};

// The chaining key at the walk's schedule address, against a reference set from a buffer of
// its own; the plan's cases keep it.
plan_state start_plan(further_run &run, int first_number)
{
    plan_state p{engine_for(run), first_number, false};
    case_engine &e = p.engine;
    case_key key{};
    key.length = CHAIN_KEY_BYTES;
    std::memcpy(key.bytes, chain_key, CHAIN_KEY_BYTES);
    set_reference_schedules(e, key, key, false);
    e.tested[0] = reinterpret_cast<BF_KEY_SCHEDULE *>(run.schedule_pages.start + 1024 + 16);
    case_layout l{};
    l.key = run.key.start + 2 * GUARD_BYTES;
    description what;
    static_cast<void>(std::snprintf(what, sizeof what, "setting a key of %d bytes (walk case %d)",
                                    CHAIN_KEY_BYTES, first_number + 1));
    set_running_case(what);
    p.schedule_sound = set_tested_schedule(e, first_number, 0, key, 0, l, what);
    clear_running_case();
    return p;
}

// The message's stream from its start under the plan's schedule; each case takes its number
// whether it runs or not, so that a case's number is the same in every run.
void run_plan_case(plan_state &p, check_case &c)
{
    case_engine &e = p.engine;
    c.number = p.number++;
    c.use = KEPT;
    if (!p.schedule_sound || has_finding(e.run, mode_function(c.mode))) {
        return;
    }
    const case_layout l = lay_out_case(e, c);
    description what;
    describe_case(c, l, e.tested[0], what);
    const reference_sides r = message_sides(mode_function(c.mode), c.mode % 2 == 0 ? 1 : 0,
                                            total_length(c), &e.run.storage.schedule);
    set_running_case(what);
    fill_case_buffers(c, l, r.source, chain_iv, PLAN_PATTERN);
    make_case_calls(e, c, l, {r.source, r.expected, nullptr}, WALK_RULES, what);
    clear_running_case();
}

check_case one_call(case_mode mode, long length)
{
    check_case c{};
    c.mode = mode;
    c.calls = 1;
    c.lengths[0] = length;
    c.moved_from = 1;
    c.key.length = CHAIN_KEY_BYTES;
    return c;
}

// A first call before `c`'s one: a block for CBC, else `lead` bytes, so that the call starts
// inside a block; in other buffers where `elsewhere`.
void lead_with(check_case &c, long lead, bool elsewhere)
{
    c.calls = 2;
    c.lengths[1] = c.lengths[0];
    c.lengths[0] = mode_function(c.mode) == CBC ? BLOCK_BYTES : lead;
    c.moved_from = elsewhere ? 1 : 2;
}

// Each buffer at a page start and at a page end across four placements: the input and the
// output at opposite ends, then the one buffer at each; the vector and the position at opposite
// ends, each at both across the four.
buffer_edges tiny_edges(int placing, bool stream)
{
    const page_side start_or_end = placing % 2 == 0 ? AFTER_PAGE : BEFORE_PAGE;
    const page_side other = placing % 2 == 0 ? BEFORE_PAGE : AFTER_PAGE;
    buffer_edges edges{};
    edges.input = start_or_end;
    edges.output = placing < 2 ? other : AWAY_FROM_EDGES;
    edges.vector = placing == 0 || placing == 3 ? AFTER_PAGE : BEFORE_PAGE;
    if (stream) {
        edges.position = edges.vector == AFTER_PAGE ? BEFORE_PAGE : AFTER_PAGE;
    }
    return edges;
}

// A long path may count its whole chunks, blocks or pairs in a way only a call of an exact
// multiple of a large size, or a partial block right after one, shows; and what it leaves may
// show only in the next call. At 2 MiB, the first size past every path the walk's long calls
// take and a multiple of any chunk up to it: exactly the power (an even number of whole blocks,
// ending on a boundary), then a block, the input at a page end and the output at a page start;
// the power and a tail of 1 to 7 bytes from a block boundary, out of place, the input at a page
// start, the output, the vector and the position at page edges, the schedule read-only; and in
// place, after a first call that leaves the stream at a position 1 to 7 (CBC's: a block), the
// power and a tail of 5 to 7, the buffer at a page start.
template <typename sized_case>
void run_multiple_classes(plan_state &p, case_mode mode, const sized_case &sized)
{
    constexpr long size = 1L << IN_PLACE_POWER;
    check_case c = sized(size);
    c.calls = 2;
    c.lengths[1] = BLOCK_BYTES;
    c.moved_from = 2;
    c.edges.input = BEFORE_PAGE;
    c.edges.output = AFTER_PAGE;
    run_plan_case(p, c);
    c = sized(size + 1 + (mode + 2L * IN_PLACE_POWER) % 7);
    c.edges.input = AFTER_PAGE;
    c.edges.output = BEFORE_PAGE;
    c.edges.vector = BEFORE_PAGE;
    if (is_stream(mode)) {
        c.edges.position = AFTER_PAGE;
    }
    c.read_only_schedule = true;
    run_plan_case(p, c);
    c = sized(size + 5 + (mode + IN_PLACE_POWER) % 3);
    lead_with(c, 1 + (3L * mode + IN_PLACE_POWER + 1) % 7, false);
    c.in_place = true;
    c.edges.input = AFTER_PAGE;
    run_plan_case(p, c);
}

} // namespace

int check_tiny_calls(further_run &run, int first_number)
{
    plan_state p = start_plan(run, first_number);
    for (int mode = CBC_ENCRYPTING; mode <= OFB64_DECRYPTING; ++mode) {
        const auto m = static_cast<case_mode>(mode);
        for (long length = 1; length < BLOCK_BYTES; ++length) {
            for (const bool first : {false, true}) {
                for (int placing = 0; placing < 4; ++placing) {
                    check_case c = one_call(m, length);
                    c.in_place = placing >= 2;
                    c.input_offset = static_cast<int>(length);
                    c.output_offset = static_cast<int>((3 * length + mode) % 64);
                    c.vector_offset = static_cast<int>((8L * placing + length) % 64);
                    c.position_offset = static_cast<int>(4 * ((mode + length) % 16));
                    c.edges = tiny_edges(placing, is_stream(m));
                    if (first && is_stream(m)) {
                        // In the same buffers: the tiny call starts the run at a page start,
                        // the next one ends it at a page end.
                        c.calls = 2;
                        c.moved_from = 2;
                        c.lengths[1] = TINY_NEXT_BYTES;
                    } else if (first) {
                        // CBC's tiny call after a block elsewhere, from the vector that left;
                        // the tiny call meets the edges.
                        lead_with(c, BLOCK_BYTES, true);
                    }
                    run_plan_case(p, c);
                }
            }
        }
    }
    // A stream's call under a block from every position inside one, ending inside it, on its
    // boundary or inside the next, in other buffers from the first call's: both buffers at a
    // page end or both at a page start, in turn; every fourth in place.
    for (const case_mode mode : {CFB64_ENCRYPTING, CFB64_DECRYPTING, OFB64_ENCRYPTING}) {
        for (long start = 1; start < BLOCK_BYTES; ++start) {
            for (long length = 1; length < BLOCK_BYTES; ++length) {
                check_case c = one_call(mode, length);
                lead_with(c, start, true);
                c.in_place = (start + length) % 4 == 3;
                c.input_offset = static_cast<int>(start);
                c.output_offset = static_cast<int>((3 * length + start + mode) % 64);
                c.vector_offset = static_cast<int>((8 * start + length) % 64);
                c.position_offset = static_cast<int>(4 * ((start + length + mode) % 16));
                const page_side side = (start + length) % 2 == 0 ? BEFORE_PAGE : AFTER_PAGE;
                c.edges.input = side;
                c.edges.output = side;
                run_plan_case(p, c);
            }
        }
    }
    return p.number;
}

int check_size_classes(further_run &run, int first_number)
{
    // Their 140 MiB of calls cost more than all the other checks together, and after a finding
    // they could only add a line to a run that has failed.
    if (run.storage.error_flag != 0) {
        return first_number;
    }
    plan_state p = start_plan(run, first_number);
    extend_references();
    for (const case_mode mode :
         {CBC_ENCRYPTING, CBC_DECRYPTING, CFB64_ENCRYPTING, CFB64_DECRYPTING, OFB64_ENCRYPTING}) {
        for (int power = FIRST_POWER; power <= LAST_POWER; ++power) {
            const long size = 1L << power;
            // Each function meets every tail 1 to 7 across the powers, the functions at one power
            // different ones.
            const long tail = 1 + (mode + power) % 7;
            const auto offset = static_cast<int>((power + mode) % BLOCK_BYTES);
            auto sized = [&](long length) {
                check_case c = one_call(mode, length);
                c.input_offset = offset;
                c.output_offset = (offset + 3) % BLOCK_BYTES;
                c.vector_offset = (5 * power + mode) % 64;
                c.position_offset = 4 * ((power + mode) % 16);
                return c;
            };
            // Just short: at 2 MiB started inside a block after a call elsewhere, the long call's
            // buffers at a page start; at 4 MiB started inside a block in the same buffers,
            // which end at a page end.
            check_case c = sized(size - tail);
            if (power == IN_PLACE_POWER) {
                lead_with(c, BLOCK_BYTES - tail, true);
                c.edges.input = AFTER_PAGE;
                c.edges.output = AFTER_PAGE;
            } else if (power == LAST_POWER) {
                lead_with(c, BLOCK_BYTES - tail, false);
                c.edges.input = BEFORE_PAGE;
                c.edges.output = BEFORE_PAGE;
            }
            run_plan_case(p, c);
            // Just past, a whole block and a tail beyond the power; from 2 MiB on in place too,
            // the schedule read-only, the one buffer at a page end at 2 MiB and at a page start
            // at 4 MiB.
            c = sized(size + BLOCK_BYTES + tail);
            run_plan_case(p, c);
            if (power >= IN_PLACE_POWER) {
                c.in_place = true;
                c.edges.input = power == IN_PLACE_POWER ? BEFORE_PAGE : AFTER_PAGE;
                c.read_only_schedule = true;
                run_plan_case(p, c);
            }
            if (power == IN_PLACE_POWER) {
                run_multiple_classes(p, mode, sized);
            }
        }
    }
    return p.number;
}

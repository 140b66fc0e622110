// SPDX-License-Identifier: MIT
// Every expected value comes from chained single blocks under reference schedules set from
// buffers of their own, or from the message's references under the chaining key: never from a
// call of the function under test.
#include "contract/provenance_plans.h"

#include "contract/case_runner.h"
#include "contract/contract_walk.h"
#include "contract/splitmix64.h"
#include "frame/call_tracking.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

constexpr std::uint64_t PROVENANCE_SEED = 0xA4093822299F31D0ULL;
// A library may keep tables for long calls only, or for a schedule on a 64-byte boundary only:
// each class runs once more with the schedule on one and, for the chaining functions, a first
// call of this many bytes.
constexpr long LONG_CASE_BYTES = 4104;
// The room a case's data takes.
constexpr long CASE_ROOM = LONG_CASE_BYTES + 64;
// Two keys whose schedules share their first P word, for the long runs' copy over: a library
// that checks tables kept by address against a word of the schedule alone keeps the old ones.
constexpr unsigned char SAME_FIRST_WORD_KEYS[2][8] = {{'k', 'e', 'y', '-', 0xCC, 0x30, 0, 0},
                                                      {'k', 'e', 'y', '-', 0xE4, 0x37, 0x01, 0}};

struct provenance_class {
    schedule_use use;
    const char *text;
};

// In the order each function runs them. Set again before the copies, as setting a key is what a
// library that keeps tables by the schedule's address may take for the only change it can see.
constexpr provenance_class SCHEDULE_CLASSES[] = {
    {SET_FOR_CASE, "the schedule set at its address"},
    {SET_AGAIN, "the schedule set again, then the run again"},
    {COPIED_BY_ASSIGNMENT, "the schedule assigned from one set elsewhere"},
    {COPIED_BY_MEMCPY, "the schedule copied by memcpy from elsewhere"},
    {COPIED_OVER, "another schedule copied over, the run again"},
};

constexpr int SCHEDULE_CLASS_COUNT = sizeof SCHEDULE_CLASSES / sizeof SCHEDULE_CLASSES[0];

// A stream's data and its two expected runs, one per key; static, as the program allocates
// nothing.
struct schedule_case_data {
    unsigned char vector[BLOCK_BYTES];
    unsigned char expected[2][CASE_ROOM];
};

bool restarts(schedule_use use)
{
    return use == SET_AGAIN || use == COPIED_OVER;
}

check_case schedule_case(int number, case_mode mode, const provenance_class &k, bool long_run,
                         splitmix64 &drawn)
{
    check_case c{};
    c.number = number;
    c.mode = mode;
    c.calls = 1;
    c.lengths[0] = BLOCK_BYTES;
    // The first call starts the stream at a block boundary and reaches past it, so that a
    // library remembering a stream's first block meets it; the second starts inside a block.
    if (mode_function(mode) == CBC) {
        c.calls = 2;
        c.lengths[0] = 2L * BLOCK_BYTES;
        c.lengths[1] = BLOCK_BYTES;
    } else if (is_stream(mode)) {
        c.calls = 2;
        c.lengths[0] = 13;
        c.lengths[1] = 6;
    }
    c.moved_from = c.calls;
    c.in_place = number % 2 == 0;
    c.input_offset = drawn.below(64);
    c.output_offset = drawn.below(64);
    c.vector_offset = drawn.below(64);
    c.position_offset = 4 * drawn.below(16);
    c.pair_offset = 4 * drawn.below(16);
    c.schedule_offset = 4 * drawn.below(16);
    c.key_offset = drawn.below(64);
    if (long_run) {
        c.schedule_offset = 0;
        if (is_chaining(mode)) {
            c.lengths[0] += LONG_CASE_BYTES - BLOCK_BYTES;
        }
    }
    c.placement = WALK_AREAS;
    c.use = k.use;
    for (case_key *key : {&c.key, &c.second_key}) {
        key->length = 1 + drawn.below(LONG_KEY_BYTES);
        for (unsigned char &byte : key->bytes) {
            byte = static_cast<unsigned char>(drawn.next() >> 8);
        }
    }
    if (long_run && k.use == COPIED_OVER) {
        for (int which = 0; which < 2; ++which) {
            case_key &key = which == 0 ? c.key : c.second_key;
            key.length = sizeof SAME_FIRST_WORD_KEYS[which];
            std::memcpy(key.bytes, SAME_FIRST_WORD_KEYS[which], sizeof SAME_FIRST_WORD_KEYS[which]);
        }
    }
    c.vector_class = 3;
    c.plan_class = k.text;
    return c;
}

// What the case's calls must give under reference schedule `key`, from the same input and
// vector each time; false where a reference decryption fails, which is ECB's own finding.
bool schedule_sides(case_engine &e, const check_case &c, const unsigned char *vector,
                    const unsigned char *input, unsigned char *expected, int key, case_sides &sides)
{
    const long total = total_length(c);
    const block_schedules keys{{&e.references[key], &e.references[key]}, nullptr};
    sides.source = input;
    sides.expected = expected;
    sides.back = &e.references[key];
    switch (c.mode) {
    case CBC_DECRYPTING:
        return chain_cbc_decrypt(vector, input, expected, total, keys);
    case CFB64_DECRYPTING:
        chain_cfb64_decrypt(vector, input, expected, total, keys);
        return true;
    case ECB_DECRYPTING:
    case PAIR_DECRYPTING:
        // Checked by encrypting the result back.
        sides.expected = nullptr;
        return true;
    default: {
        // OFB-64 decrypts as it encrypts; the word pair's encryption is ECB's.
        const chain_job job{mode_function(c.mode), vector, input, expected};
        chain_encrypt(&job, 1, total, keys);
        return true;
    }
    }
}

// The schedule the case starts with, where its class puts it; false when its setting was found
// wanting.
bool place_case_schedule(case_engine &e, const check_case &c, const case_layout &l,
                         const char *what)
{
    switch (c.use) {
    case COPIED_BY_ASSIGNMENT:
    case COPIED_BY_MEMCPY:
        if (!set_tested_schedule(e, c.number, 1, c.key, 0, l, what)) {
            return false;
        }
        if (c.use == COPIED_BY_ASSIGNMENT) {
            *e.tested[0] = *e.tested[1];
        } else {
            std::memcpy(e.tested[0], e.tested[1], sizeof(BF_KEY_SCHEDULE));
        }
        std::memcpy(&e.saved[0], e.tested[0], sizeof(BF_KEY_SCHEDULE));
        return true;
    case COPIED_OVER:
        // The other schedule is set first, so that no key is set between the first run and
        // the copy.
        return set_tested_schedule(e, c.number, 1, c.second_key, 1, l, what) &&
               set_tested_schedule(e, c.number, 0, c.key, 0, l, what);
    default:
        return set_tested_schedule(e, c.number, 0, c.key, 0, l, what);
    }
}

// Between the two runs: the second key set again at the same storage, or the other schedule
// copied over it.
bool change_case_schedule(case_engine &e, const check_case &c, const case_layout &l,
                          const char *what)
{
    if (c.use == SET_AGAIN) {
        return set_tested_schedule(e, c.number, 0, c.second_key, 1, l, what);
    }
    *e.tested[0] = *e.tested[1];
    std::memcpy(&e.saved[0], e.tested[0], sizeof(BF_KEY_SCHEDULE));
    return true;
}

void run_schedule_case(case_engine &e, const check_case &c, splitmix64 &drawn)
{
    static schedule_case_data data;
    const case_layout l = lay_out_case(e, c);
    description what;
    describe_case(c, l, e.tested[0], what);
    set_running_case(what);
    for (unsigned char &byte : data.vector) {
        byte = static_cast<unsigned char>(drawn.next() >> 8);
    }
    // The same input both runs: the message's counting bytes, from a place the case's number
    // picks.
    const unsigned char *input = references.message + c.number % 256;
    const bool restarted = restarts(c.use);
    set_reference_schedules(e, c.key, c.second_key, true);
    case_sides sides[2] = {};
    for (int key = 0; key < (restarted ? 2 : 1); ++key) {
        if (!schedule_sides(e, c, data.vector, input, data.expected[key], key, sides[key])) {
            return;
        }
    }
    if (!place_case_schedule(e, c, l, what)) {
        e.tested[0] = nullptr;
        return;
    }
    fill_case_buffers(c, l, input, data.vector, static_cast<unsigned>(c.number));
    if (!make_case_calls(e, c, l, sides[0], WALK_RULES, what) || !restarted) {
        return;
    }
    if (!change_case_schedule(e, c, l, what)) {
        e.tested[0] = nullptr;
        return;
    }
    fill_case_buffers(c, l, input, data.vector, static_cast<unsigned>(c.number) + 1);
    make_case_calls(e, c, l, sides[1], WALK_RULES, what);
}

// Where a stream's state goes after its first call.
enum state_class {
    STATE_IN_PLACE,
    STATE_COPIED,
    STATE_RESTORED,
    SCHEDULE_COPIED,
    AMONG_STREAMS,
    STATE_CLASS_COUNT
};

// In the order each function runs them: the schedule's copy before the state's, so that a
// library keeping a stream's keystream by the schedule's address and the vector's shows as the
// first.
constexpr state_class STATE_ORDER[] = {STATE_IN_PLACE, SCHEDULE_COPIED, STATE_COPIED,
                                       STATE_RESTORED, AMONG_STREAMS};
constexpr const char *STATE_TEXTS[STATE_CLASS_COUNT] = {
    "the state kept in place",
    "the state copied elsewhere inside a block",
    "the state saved, two streams run, restored",
    "the schedule copied elsewhere between calls",
    "one of 17 streams interleaved",
};

// More streams than any small cache holds: the case's and these.
constexpr int OTHER_STREAMS = 16;
// The second stops where the case's first call did, in the same storage.
constexpr int RESTORE_STREAMS = 2;
constexpr int MOST_STATE_CALLS = MAX_CALLS;
constexpr long STATE_CUTS[] = {5, 14, 9};
constexpr long CBC_STATE_CUTS[] = {8, 16, 8};
constexpr long INTERLEAVED_CUTS[MOST_STATE_CALLS] = {3, 12, 7, 21};
constexpr long CBC_INTERLEAVED_CUTS[MOST_STATE_CALLS] = {8, 16, 8, 24};
constexpr long OTHER_ROOM = 128;
static_assert(OTHER_STREAMS * OTHER_ROOM <= 4096, "the other streams' data fits its pages' end");
static_assert(MOST_STATE_CALLS * 2L * BLOCK_BYTES <= OTHER_ROOM - 2L * BLOCK_BYTES,
              "the other streams' calls stay inside their references");

// The other streams: each its own vector, input and expected output, and its state in a place
// of its own, away from the walk's.
struct other_stream {
    unsigned char vector[BLOCK_BYTES];
    unsigned char expected[OTHER_ROOM];
    const unsigned char *in;
    unsigned char *out;
    unsigned char *ivec;
    int *num;
    long done;
    bool position_right;
};

struct state_plan {
    further_run *run;
    state_class kind;
    function_id function;
    const char *what;
    other_stream others[OTHER_STREAMS];
};

long other_cut(function_id function, int stream, int call)
{
    if (function == CBC) {
        return BLOCK_BYTES * (1L + (stream + call) % 2);
    }
    return 1 + (stream * 7 + call * 5) % 15;
}

// The other streams' data in the far end of the input and output pages, their state in the
// state pages past the walk's places, and their expected outputs under the chaining key; the
// inputs written before the case makes the input pages read-only.
void lay_out_others(state_plan &p, splitmix64 &drawn)
{
    further_run &run = *p.run;
    for (int s = 0; s < OTHER_STREAMS; ++s) {
        other_stream &o = p.others[s];
        for (unsigned char &byte : o.vector) {
            byte = static_cast<unsigned char>(drawn.next() >> 8);
        }
        const long far = static_cast<long>(run.input.size) - 8192 + OTHER_ROOM * s + s % 8;
        unsigned char *in = run.input.start + far;
        std::memcpy(in, references.message + 64L * (s + 1), OTHER_ROOM - BLOCK_BYTES);
        o.in = in;
        o.out = run.output.start + static_cast<long>(run.output.size) - 8192 + OTHER_ROOM * s;
        o.ivec = run.state.start + 3072 + 64L * s + s % 8;
        o.num = reinterpret_cast<int *>(run.state.start + 6144 + 16L * s);
        o.done = 0;
        o.position_right = true;
    }
    const block_schedules keys{{&run.storage.schedule, &run.storage.schedule}, nullptr};
    for (int s = 0; s < OTHER_STREAMS; s += MOST_CHAINS) {
        chain_job jobs[MOST_CHAINS];
        for (int j = 0; j < MOST_CHAINS; ++j) {
            other_stream &o = p.others[s + j];
            jobs[j] = {p.function, o.vector, o.in, o.expected};
        }
        chain_encrypt(jobs, MOST_CHAINS, OTHER_ROOM - 2L * BLOCK_BYTES, keys);
    }
}

// One call of another stream, encrypting, at its own place or at the case's.
void other_call(const state_plan &p, const case_engine &e, other_stream &o, long length,
                unsigned char *ivec, int *num)
{
    call_data_function(p.function, 1, o.in + o.done, o.out + o.done, length, e.tested[0], ivec,
                       num);
    o.done += length;
    o.position_right = o.position_right && (p.function == CBC || *num == o.done % BLOCK_BYTES);
}

bool others_right(state_plan &p, int count)
{
    bool right = true;
    for (int s = 0; s < count; ++s) {
        const other_stream &o = p.others[s];
        if (!same_bytes(o.out, o.expected, o.done)) {
            report(*p.run, p.function, WRONG_RESULT, p.what);
            right = false;
        }
        if (!o.position_right) {
            report(*p.run, p.function, WRONG_POSITION, p.what);
            right = false;
        }
    }
    return right;
}

bool between_state_calls(case_engine &e, const check_case &c, case_layout &l, int after_call,
                         void *context)
{
    state_plan &p = *static_cast<state_plan *>(context);
    further_run &run = e.run;
    if (p.kind == AMONG_STREAMS) {
        for (int s = 0; s < OTHER_STREAMS; ++s) {
            other_stream &o = p.others[s];
            other_call(p, e, o, other_cut(p.function, s, after_call), o.ivec, o.num);
        }
        if (!keep_schedule(e, 0)) {
            report(run, p.function, CHANGED_SCHEDULE, p.what);
            return false;
        }
        return true;
    }
    if (after_call != 0) {
        return true;
    }
    if (p.kind == STATE_RESTORED) {
        unsigned char vector[BLOCK_BYTES];
        std::memcpy(vector, l.vector, BLOCK_BYTES);
        const int position = *l.position;
        for (int s = 0; s < RESTORE_STREAMS; ++s) {
            other_stream &o = p.others[s];
            std::memcpy(l.vector, o.vector, BLOCK_BYTES);
            *l.position = 0;
            const long cut = s == RESTORE_STREAMS - 1 ? c.lengths[0] : other_cut(p.function, s, 0);
            other_call(p, e, o, cut, l.vector, l.position);
        }
        std::memcpy(l.vector, vector, BLOCK_BYTES);
        *l.position = position;
        if (!keep_schedule(e, 0)) {
            report(run, p.function, CHANGED_SCHEDULE, p.what);
            return false;
        }
        return others_right(p, RESTORE_STREAMS);
    }
    if (p.kind == SCHEDULE_COPIED) {
        auto *copy = reinterpret_cast<BF_KEY_SCHEDULE *>(run.schedule_pages.start + 10240 +
                                                         (c.schedule_offset + 36) % 64);
        std::memcpy(copy, e.tested[0], sizeof(BF_KEY_SCHEDULE));
        fill_pattern(reinterpret_cast<unsigned char *>(e.tested[0]), sizeof(BF_KEY_SCHEDULE), 0x6D);
        e.tested[0] = copy;
    }
    return true;
}

check_case state_case(int number, case_mode mode, state_class kind, splitmix64 &drawn)
{
    check_case c{};
    c.number = number;
    c.mode = mode;
    const bool cbc = mode_function(mode) == CBC;
    const long *cuts = kind == AMONG_STREAMS ? (cbc ? CBC_INTERLEAVED_CUTS : INTERLEAVED_CUTS)
                                             : (cbc ? CBC_STATE_CUTS : STATE_CUTS);
    c.calls = kind == AMONG_STREAMS ? MOST_STATE_CALLS : 3;
    for (int k = 0; k < c.calls; ++k) {
        c.lengths[k] = cuts[k];
    }
    c.moved_from = c.calls;
    c.in_place = (number + kind) % 2 == 0;
    c.input_offset = drawn.below(64);
    c.output_offset = drawn.below(64);
    c.vector_offset = drawn.below(64);
    c.position_offset = 4 * drawn.below(16);
    c.schedule_offset = 4 * drawn.below(16);
    c.key_offset = drawn.below(64);
    c.placement = WALK_AREAS;
    c.use = SET_FOR_CASE;
    c.key.length = CHAIN_KEY_BYTES;
    std::memcpy(c.key.bytes, chain_key, CHAIN_KEY_BYTES);
    c.second_key = c.key;
    // The engine's own move, before the second call.
    c.state_moved_from = kind == STATE_COPIED ? 1 : 0;
    // A chain has no inside of a block to be moved in.
    c.plan_class = cbc && kind == STATE_COPIED ? "the state copied elsewhere between calls"
                                               : STATE_TEXTS[kind];
    return c;
}

void run_state_case(case_engine &e, const check_case &c, state_class kind, splitmix64 &drawn)
{
    further_run &run = e.run;
    static state_plan plan;
    state_plan &p = plan;
    p.run = &run;
    p.kind = kind;
    p.function = mode_function(c.mode);
    const case_layout l = lay_out_case(e, c);
    description what;
    describe_case(c, l, e.tested[0], what);
    set_running_case(what);
    p.what = what;
    set_reference_schedules(e, c.key, c.second_key, false);
    if (!set_tested_schedule(e, c.number, 0, c.key, 0, l, what)) {
        e.tested[0] = nullptr;
        return;
    }
    lay_out_others(p, drawn);
    for (other_stream &o : p.others) {
        std::memcpy(o.ivec, o.vector, BLOCK_BYTES);
        *o.num = 0;
    }
    const reference_sides r =
        message_sides(p.function, c.mode % 2 == 0 ? 1 : 0, total_length(c), &run.storage.schedule);
    fill_case_buffers(c, l, r.source, chain_iv, static_cast<unsigned>(c.number));
    const case_interlude between{between_state_calls, &p};
    if (!make_case_calls(e, c, l, {r.source, r.expected, nullptr}, WALK_RULES, what, &between) ||
        kind != AMONG_STREAMS) {
        return;
    }
    // The other streams' last calls, after the case's.
    for (int s = 0; s < OTHER_STREAMS; ++s) {
        other_stream &o = p.others[s];
        other_call(p, e, o, other_cut(p.function, s, c.calls - 1), o.ivec, o.num);
    }
    static_cast<void>(others_right(p, OTHER_STREAMS));
}

} // namespace

void check_schedule_provenance(further_run &run)
{
    case_engine &e = engine_for(run);
    splitmix64 drawn{PROVENANCE_SEED};
    int number = next_walk_case_number();
    for (const bool long_run : {false, true}) {
        for (int mode = 0; mode < MODE_COUNT; ++mode) {
            for (const provenance_class &k : SCHEDULE_CLASSES) {
                const check_case c =
                    schedule_case(number++, static_cast<case_mode>(mode), k, long_run, drawn);
                if (!has_finding(run, mode_function(c.mode))) {
                    run_schedule_case(e, c, drawn);
                    clear_running_case();
                }
            }
        }
    }
}

int check_state_provenance(further_run &run)
{
    case_engine &e = engine_for(run);
    splitmix64 drawn{PROVENANCE_SEED + 1};
    // The message's references are the chaining key's; the walk set other keys since.
    set_key(&run.storage.schedule, CHAIN_KEY_BYTES, chain_key);
    int number = next_walk_case_number() + 2 * MODE_COUNT * SCHEDULE_CLASS_COUNT;
    for (int mode = CBC_ENCRYPTING; mode <= OFB64_DECRYPTING; ++mode) {
        for (const state_class kind : STATE_ORDER) {
            const check_case c = state_case(number++, static_cast<case_mode>(mode), kind, drawn);
            if (!has_finding(run, mode_function(c.mode))) {
                run_state_case(e, c, kind, drawn);
                clear_running_case();
            }
        }
    }
    return number;
}

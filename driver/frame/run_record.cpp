// SPDX-License-Identifier: MIT
#include "frame/run_record.h"

// Holds the pointer to the record in which the run's state is noted, and shortens case
// descriptions to fit a limited room. The pointer starts at a private record; after
// share_run_record, current_run_record and mark_run_reported work on the shared one, and nothing
// noted earlier is carried over. The atomics must be lock-free because signal handlers and two
// processes use them.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<call_state>::is_always_lock_free);
static_assert(std::atomic<unsigned long>::is_always_lock_free);

namespace {

run_record own_record{};
run_record *record = &own_record;

std::size_t text_length(const char *text)
{
    std::size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

} // namespace

run_record &current_run_record()
{
    return *record;
}

void share_run_record(run_record *shared)
{
    record = shared;
}

void mark_run_reported()
{
    record->reported.store(true);
}

// `to` must hold room + 1 bytes, as the terminating zero is not counted in `room`.
std::size_t shorten_case(char *to, std::size_t room, const char *text)
{
    const std::size_t length = text_length(text);
    std::size_t written = 0;
    const auto put = [&](const char *from, std::size_t count) {
        for (std::size_t i = 0; i < count && written < room; ++i) {
            to[written++] = from[i];
        }
    };
    if (length <= room) {
        put(text, length);
    } else {
        constexpr const char *CUT = "...";
        constexpr std::size_t CUT_LENGTH = 3;
        std::size_t tail = length;
        while (tail > 0 && text[tail - 1] != '(') {
            --tail;
        }
        // Without a parenthesis the tail is empty, and the text keeps only its start.
        tail = tail == 0 ? length : tail - 1;
        std::size_t kept = length - tail;
        bool closed = true;
        if (kept + CUT_LENGTH > room) {
            // The parenthesis up to its first comma, which a walk case's number ends at.
            kept = 0;
            while (tail + kept < length && text[tail + kept] != ',' && text[tail + kept] != ')') {
                ++kept;
            }
            closed = false;
        }
        const std::size_t ending = kept + (closed ? 0 : 1);
        // With room 11, "abcdefgh(12, xyz)" becomes "abcd...(12)": 11 less 4 for the ending and 3
        // for the cut leaves 4.
        const std::size_t head = room > ending + CUT_LENGTH ? room - ending - CUT_LENGTH : 0;
        put(text, head);
        put(CUT, CUT_LENGTH);
        put(text + tail, kept);
        if (!closed) {
            put(")", 1);
        }
    }
    to[written] = '\0';
    return written;
}

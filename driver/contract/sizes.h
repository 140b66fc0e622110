// SPDX-License-Identifier: MIT
// The further checks' sizes: how far around a buffer is watched, the longest calls and the
// areas their buffers lie in.
#ifndef KESTREL_SIZES_H
#define KESTREL_SIZES_H

#include <cstddef>

// Bytes on each side of a buffer, inside its pages, that a call must leave as they were.
constexpr long GUARD_BYTES = 64;
// Longest of the long messages: past 128 KiB, and not a power of two.
constexpr long LONGEST_MESSAGE_BYTES = 131101;
// The long calls' lengths reach past this, 1 MiB.
constexpr long LONG_CALL_BYTES = 1048576;
// The references' length: whole blocks past the longest call any plan makes, which each plan
// asserts. A longer call needs only this raised; the references, built once, cost what their
// length costs, and the clean run's memory grows by five times the change.
constexpr long REFERENCE_BYTES = LONG_CALL_BYTES + 64;
// The size classes' calls reach past this, 4 MiB. The references go on to whole blocks past it
// only as the size classes start, so that a run that ends before them does not pay for it.
constexpr long SIZE_CLASS_BYTES = 4194304;
constexpr long LONG_REFERENCE_BYTES = SIZE_CLASS_BYTES + 64;

// The data runs: the longest message with room around it, and the shorter cases' two areas.
constexpr long WALK_AREA_BYTES = LONG_REFERENCE_BYTES + 16384;
// Two schedules with room around each.
constexpr long SCHEDULE_AREA_BYTES = 16384;
// The vector, the stream position and the word pair, each with room around it.
constexpr long STATE_AREA_BYTES = 8192;
// The key's pages: two where pages are 4 KiB, so that a key can lie across their boundary.
constexpr long KEY_AREA_BYTES = 8192;

// The longest run of calls a walk case makes: four medium calls, or a sweep's long call after
// a short one, and a block to spare each side.
constexpr long WALK_MAX_BYTES = 4 * 456 + 65536 + 2L * 8;

// A case's name: at most this long, so that no line passes 200 characters.
constexpr std::size_t CASE_NAME_BYTES = 150;

#endif

// SPDX-License-Identifier: MIT
// Key expansion: pi's digits, the key mixed into the P-array, then the whole state replaced
// by successive encryptions of the all-zero block under the state built so far.
#include "block_layout.h"
#include "engine.h"
#include "initial_constants.h"

namespace {

constexpr int MAX_KEY_BYTES = 4 * (kestrel::ROUNDS + 2);

} // namespace

// Callers allocate the schedule by the size the header states; the layout must keep it.
static_assert(sizeof(BF_KEY_SCHEDULE) == 4168, "the header promises 4168 bytes");

extern "C" void BF_set_key(BF_KEY_SCHEDULE *schedule, int length, const unsigned char *key)
{
    using namespace kestrel;

    for (int i = 0; i < ROUNDS + 2; ++i) {
        schedule->P[i] = INITIAL_P[i];
    }
    for (int box = 0; box < 4; ++box) {
        for (int i = 0; i < 256; ++i) {
            schedule->S[box][i] = INITIAL_S[256 * box + i];
        }
    }

    // The loop reads exactly 72 bytes, cycling a shorter key, so bytes past the 72nd are never
    // read: for a longer key the clamp changes nothing and only states that bound.
    if (length > MAX_KEY_BYTES) {
        length = MAX_KEY_BYTES;
    }
    if (length > 0) {
        int next = 0;
        for (int i = 0; i < ROUNDS + 2; ++i) {
            // The key is cycled as a big-endian byte stream over the 18 words.
            uint32_t word = 0;
            for (int j = 0; j < 4; ++j) {
                word = (word << 8) | key[next];
                next = next + 1 == length ? 0 : next + 1;
            }
            schedule->P[i] ^= word;
        }
    }

    active_engine().expand_schedule(*schedule);
}

// SPDX-License-Identifier: MIT
// The check run: the working storage its sections share, and the sections in run order.
#ifndef KESTREL_CHECKS_H
#define KESTREL_CHECKS_H

#include "kestrel32/blowfish.h"
#include "frame/schedule_guard.h"
#include "sections/vectors.h"

#include <cstdint>

// Owned by the runner; every section rebuilds the schedule and resets what it uses.
struct check_storage {
    // The verdict, a whole guard area away from anything a library is given.
    int error_flag;
    // Around the schedule: a library writing before or past it damages only these.
    unsigned char guard_before_schedule[SCHEDULE_GUARD_BYTES];
    BF_KEY_SCHEDULE schedule;
    unsigned char guard_after_schedule[SCHEDULE_GUARD_BYTES];
    uint32_t pair[2];
    unsigned char block[BLOCK_BYTES];
    int position;
    unsigned char plain_side[CHAIN_BUFFER_BYTES];
    unsigned char cipher_side[CHAIN_BUFFER_BYTES];
    unsigned char vector[BLOCK_BYTES];
};

// Each section prints its header first, then one diagnostic per failed comparison, setting
// the error flag; none stops early.
void check_raw_blocks(check_storage &storage);
void check_ecb_table(check_storage &storage);
void check_key_lengths(check_storage &storage);
void check_cbc(check_storage &storage);
void check_cfb64(check_storage &storage);
void check_ofb64(check_storage &storage);

// After the six sections: what they cannot see. Prints nothing for a correct library; each
// finding is one line, after the heading "testing blowfish beyond the vectors", and sets the
// error flag. Skipped when a section has failed, but for the schedule guard's finding.
void run_further_checks(check_storage &storage);

// Returns 0 when every comparison matched, 1 otherwise.
int run_known_answer_checks();

#endif

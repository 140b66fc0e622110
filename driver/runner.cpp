// SPDX-License-Identifier: MIT
// The check run: every section in order, no early exit, one error flag.
#include "sections/checks.h"

int run_known_answer_checks()
{
    check_storage storage;
    storage.error_flag = 0;
    watch_schedule_guards(storage.guard_before_schedule, storage.guard_after_schedule);
    check_raw_blocks(storage);
    check_ecb_table(storage);
    check_key_lengths(storage);
    check_cbc(storage);
    check_cfb64(storage);
    check_ofb64(storage);
    run_further_checks(storage);
    return storage.error_flag;
}

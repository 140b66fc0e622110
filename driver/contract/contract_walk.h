// SPDX-License-Identifier: MIT
// The walk over the header's contract: the table of what a caller may vary and the classes of
// value each takes, and a plan that takes every class at least once and combines them by a
// generator with a fixed seed, so that every platform makes the same calls in the same order.
#ifndef KESTREL_CONTRACT_WALK_H
#define KESTREL_CONTRACT_WALK_H

#include "contract/case_runner.h"
#include "contract/dimensions.h"
#include "contract/findings.h"

// The walk's cases, then the long messages; after the fixed cases.
void run_contract_walk(further_run &run);

// A case's line in the walk's grammar: its calls and placement, then in brackets its number and
// as much of the rest as fits, a plan's class first.
void describe_case(const check_case &c, const case_layout &l, const BF_KEY_SCHEDULE *schedule,
                   description &what);
// The number the plans after the walk number their cases on from.
int next_walk_case_number();

#endif

// SPDX-License-Identifier: MIT
// The walk over the header's contract: the table of what a caller may vary and the classes of
// value each takes, and a plan that takes every class at least once and combines them by a
// generator with a fixed seed, so that every platform makes the same calls in the same order.
#ifndef KESTREL_CONTRACT_WALK_H
#define KESTREL_CONTRACT_WALK_H

#include "contract/dimensions.h"
#include "contract/findings.h"

// The walk's cases, then the long messages; after the fixed cases. Returns the number the
// plans run after it take next.
int run_contract_walk(further_run &run);

#endif

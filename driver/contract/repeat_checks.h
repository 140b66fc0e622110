// SPDX-License-Identifier: MIT
// Many calls in a row, so that a library that changes after a number of calls shows: past
// the count of calls the rest of the run makes, each result checked as it comes.
#ifndef KESTREL_REPEAT_CHECKS_H
#define KESTREL_REPEAT_CHECKS_H

#include "contract/page_layout.h"
#include "contract/references.h"

// Drawn blocks through the word pair functions and ECB both ways, checked against each other
// and, where they disagree, ECB encryption against a published answer; drawn keys set one
// after another, the published answers checked between them; then one chain each way of CBC,
// CFB-64 and OFB-64 over many short calls, each call checked against single-block results.
void check_many_calls(further_run &run);

#endif

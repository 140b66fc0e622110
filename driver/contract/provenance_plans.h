// SPDX-License-Identifier: MIT
// The provenance plans: where a schedule and a stream's state come from, and where they go
// between calls, as the header promises them. A schedule is plain data: a copy of it at any
// address is the same schedule, and storage set again holds the new key's schedule. A stream's
// whole state is its vector's 8 bytes and `*num`: copied elsewhere, saved and restored after
// other streams ran, or continued under a copy of its schedule, the stream goes on exactly.
// Their cases are the walk's, numbered on after it and judged by its rules.
#ifndef KESTREL_PROVENANCE_PLANS_H
#define KESTREL_PROVENANCE_PLANS_H

#include "contract/findings.h"

// Every function and direction under each class of where its schedule comes from.
void check_schedule_provenance(further_run &run);
// CBC, CFB-64 and OFB-64 each way under each class of where a stream's state goes between its
// calls, and among 16 other streams; returns the number the plans after it number on from.
int check_state_provenance(further_run &run);

#endif

// SPDX-License-Identifier: MIT
// The size classes and the tiny calls: plans of the walk's engine, judged by its rules and
// numbered on after its cases. Every call runs the message's stream from its start under the
// chaining key and is compared with a prefix of the references.
#ifndef KESTREL_SIZE_PLANS_H
#define KESTREL_SIZE_PLANS_H

#include "contract/findings.h"

// Every length 1 to 7 of each chaining function and direction, as the only call and as the
// first (CBC's after a block, as its chain goes on only from a block boundary), with each
// buffer at a page start and at a page end; returns the next case's number.
int check_tiny_calls(further_run &run, int first_number);
// Each chaining function and direction (OFB-64 once, one call serving both) just short of and
// just past every power of two from 8 bytes to 4 MiB, the long ones also starting inside a
// block, against page edges and with the schedule read-only, while the run has no finding;
// returns the next case's number.
int check_size_classes(further_run &run, int first_number);

#endif

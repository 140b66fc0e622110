// SPDX-License-Identifier: MIT
// The further checks: after the six sections, what they cannot see. Longer keys, a key buffer
// set again after a change, and the chaining modes over many lengths, in place, at odd
// addresses and split across calls, with every buffer watched: guard bytes around the output,
// the input and the schedule compared after each call, inputs, keys and the schedule ending
// right before an inaccessible page; after the walk, two or three streams in calls taken in
// turn and long calls right after an inaccessible page. Only what every correct build of the
// header shares is asked; every expected value comes from the vector tables or from
// single-block calls, which the sections have proved by then.
#include "contract/contract_walk.h"
#include "contract/findings.h"
#include "contract/fixed_plans.h"
#include "contract/key_checks.h"
#include "contract/page_layout.h"
#include "contract/provenance_plans.h"
#include "contract/references.h"
#include "contract/repeat_checks.h"
#include "contract/size_plans.h"
#include "frame/call_tracking.h"
#include "frame/output.h"

#include <cstring>

namespace {

// The chaining key at the program's schedule and its copy at the end of the schedule pages.
void set_chaining_key(further_run &run)
{
    set_key(&run.storage.schedule, CHAIN_KEY_BYTES, chain_key);
    std::memcpy(run.schedule, &run.storage.schedule, sizeof(BF_KEY_SCHEDULE));
}

void run_in_order(further_run &run)
{
    check_long_keys(run);
    check_reused_key_buffer(run);
    // Each check below names its own cases; what runs between them belongs to none.
    clear_running_case();
    check_block_functions(run);
    set_chaining_key(run);
    build_references(&run.storage.schedule);
    check_mode_sweeps(run);
    check_read_only_schedule(run);
    check_key_edges(run);
    check_distinct_keys(run);
    clear_running_case();
    run_contract_walk(run);
    check_schedule_provenance(run);
    const int next_case = check_state_provenance(run);
    check_many_calls(run);
    // The walk and the key checks have set other keys since the references.
    set_chaining_key(run);
    check_interleaved_streams(run);
    check_long_calls_at_page_start(run);
    check_size_classes(run, check_tiny_calls(run, next_case));
}

} // namespace

void run_further_checks(check_storage &storage)
{
    further_run run{storage, {}, {}, {}, {}, {}, nullptr, false, 0, {}};
    pending_heading.store(FURTHER_HEADING, std::memory_order_relaxed);
    report_schedule_overruns(run);
    if (storage.error_flag == 0) {
        if (!map_further_pages(run)) {
            storage.error_flag = 1;
            print_heading(run);
            print_output("cannot map pages for the further checks\n");
        } else {
            fill_pattern(run.state.start, static_cast<long>(run.state.size), 0x3C);
            // Ending at the inaccessible page: reading or writing past it faults in the call.
            run.schedule = reinterpret_cast<BF_KEY_SCHEDULE *>(
                run.schedule_pages.start + run.schedule_pages.size - sizeof(BF_KEY_SCHEDULE));
            run_in_order(run);
            report_schedule_overruns(run);
        }
    }
    pending_heading.store(nullptr, std::memory_order_relaxed);
}

// SPDX-License-Identifier: MIT
// Any argument, whatever it holds, asks for the listing instead of the checks. The checks run
// in a process of their own, whose end the starting process judges (supervisor.h).
#include "sections/checks.h"
#include "frame/crash_report.h"
#include "frame/output.h"
#include "frame/supervisor.h"
#include "sections/listing.h"

#include <cstdlib>

int main(int argc, char **)
{
    check_output_open();
    if (argc > 1) {
        const int status = list_test_vectors();
        flush_output();
        std::exit(status);
    }
    start_checks_process();
    report_library_crashes();
    report_library_exits();
    const int status = run_known_answer_checks();
    flush_output();
    send_completion_record(status);
    report_crashes_at_exit();
    // The normal exit, so that code the library leaves to run at exit runs where the crash
    // report and the starting process still see it.
    std::exit(status);
}

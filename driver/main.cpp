// SPDX-License-Identifier: MIT
// Any argument, whatever it holds, asks for the listing instead of the checks.
#include "checks.h"
#include "crash_report.h"
#include "output.h"
#include "vectors.h"

#include <cstdlib>

int main(int argc, char **)
{
    check_output_open();
    const int status = argc > 1 ? list_test_vectors() : run_known_answer_checks();
    flush_output();
    report_crashes_at_exit();
    std::exit(status);
}

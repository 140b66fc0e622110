// SPDX-License-Identifier: MIT
// Any argument, whatever it holds, asks for the listing instead of the checks.
#include "checks.h"
#include "vectors.h"

#include <cstdlib>

int main(int argc, char **)
{
    std::exit(argc > 1 ? list_test_vectors() : run_known_answer_checks());
}

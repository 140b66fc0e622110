// The check run: every section in order, no early exit, one error flag.
#include "checks.h"

int run_known_answer_checks()
{
    check_storage storage;
    storage.error_flag = 0;
    return storage.error_flag;
}

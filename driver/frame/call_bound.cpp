// SPDX-License-Identifier: MIT
#include "frame/supervisor.h"

// Defines one constant from a macro, so other code needs only the constant.
const unsigned long CALL_BOUND_SECONDS = KESTREL_CALL_BOUND_SECONDS;

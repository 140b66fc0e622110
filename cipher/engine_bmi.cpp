// SPDX-License-Identifier: MIT
// The engine for x86-64 processors with BMI1 and BMI2: one instruction extracts each inner
// byte of a half, a cycle less on every round's critical path than a shift and a mask.
#if defined(__x86_64__) || defined(_M_X64)
#define KESTREL_ENGINE bmi
#define KESTREL_ENGINE_NAME "bmi"
#define KESTREL_ENGINE_TARGET __attribute__((target("bmi,bmi2")))
#define KESTREL_ENGINE_BMI 1
#include "block_engine.h"

const kestrel::engine kestrel::bmi_engine = kestrel::bmi::functions;
#endif

// SPDX-License-Identifier: MIT
// The engine every processor runs: plain shifts and masks.
#define KESTREL_ENGINE portable
#define KESTREL_ENGINE_NAME "portable"
#define KESTREL_ENGINE_TARGET
#define KESTREL_ENGINE_BMI 0
#include "block_engine.h"

const kestrel::engine kestrel::portable_engine = kestrel::portable::functions;

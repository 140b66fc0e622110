// SPDX-License-Identifier: MIT
// Prints each engine of the registry, in priority order, as "run NAME" if this processor
// supports it and "skip NAME" if not: the list tests/program/each_engine.sh runs a program under.
#include "engine.h"

#include <cstdio>

int main()
{
    for (const kestrel::engine *e : kestrel::registered_engines()) {
        if (std::printf("%s %s\n", e->supported() ? "run" : "skip", e->name) < 0) {
            return 1;
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

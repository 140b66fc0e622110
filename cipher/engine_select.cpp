// SPDX-License-Identifier: MIT
// Chooses the engine from the processor's features, once.
#include "engine.h"

#include <atomic>

namespace kestrel {

namespace {

// Best first; the last one runs on every processor.
const engine *const ENGINES[] = {
#if defined(__x86_64__)
    &bmi_engine,
#endif
    &portable_engine,
};

// A test build pins the portable engine, so that it runs the whole suite too.
#if defined(KESTREL_FORCE_PORTABLE_ENGINE)
constexpr bool PORTABLE_ONLY = true;
#else
constexpr bool PORTABLE_ONLY = false;
#endif

const engine &choose_engine()
{
    for (const engine *candidate : ENGINES) {
        if ((!PORTABLE_ONLY || candidate == &portable_engine) && candidate->supported()) {
            return *candidate;
        }
    }
    return portable_engine;
}

} // namespace

const engine &active_engine()
{
    // Threads that find no choice yet all make the same one, so a race only repeats the
    // detection; an atomic rather than a guarded static keeps the C++ runtime out of the
    // library.
    static std::atomic<const engine *> chosen{nullptr};
    const engine *current = chosen.load(std::memory_order_acquire);
    if (current == nullptr) {
        current = &choose_engine();
        chosen.store(current, std::memory_order_release);
    }
    return *current;
}

} // namespace kestrel

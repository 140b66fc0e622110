// SPDX-License-Identifier: MIT
// Chooses the engine from the processor's features, once.
#include "engine.h"

#include <atomic>

namespace kestrel {

bool engine_supported(const engine &candidate)
{
#if defined(__x86_64__) || defined(_M_X64)
    if (&candidate == &bmi_engine) {
        return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    }
#endif
    return &candidate == &portable_engine;
}

namespace {

const engine &choose_engine()
{
#if defined(KESTREL_FORCE_PORTABLE_ENGINE)
    // A test build pins the portable engine, so that it runs the whole suite too.
    return portable_engine;
#elif defined(__x86_64__) || defined(_M_X64)
    if (engine_supported(bmi_engine)) {
        return bmi_engine;
    }
#endif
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

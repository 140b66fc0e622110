// Chooses the engine from the processor's features, once.
#include "engine.h"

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
    static const engine &chosen = choose_engine();
    return chosen;
}

} // namespace kestrel

// SPDX-License-Identifier: MIT
// The registry of engines, and the choice among them: once, at the first call that needs one.
#include "engine.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace kestrel {

// Each engine's table (its name, its support test, its functions) is `functions` in the
// namespace its file is named by; best first, the portable one last.
#if KESTREL_X86_64
#define KESTREL_X86_64_ENGINES(entry) entry(bmi)
#else
#define KESTREL_X86_64_ENGINES(entry)
#endif
#define KESTREL_ENGINES(entry) KESTREL_X86_64_ENGINES(entry) entry(portable)

#define KESTREL_DECLARE_ENGINE(name)                                                               \
    namespace name {                                                                               \
    extern const engine functions;                                                                 \
    }
KESTREL_ENGINES(KESTREL_DECLARE_ENGINE)

namespace {

#define KESTREL_REGISTRY_ENTRY(name) &name::functions,
const engine *const REGISTRY[] = {KESTREL_ENGINES(KESTREL_REGISTRY_ENTRY)};

// Longer than any engine's name, so that a longer value matches none.
constexpr std::size_t NAME_ROOM = 32;

bool same_name(const char *a, const char *b)
{
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// The engine KESTREL32_ENGINE names, or null: read without allocating, and, where the C
// library offers it, ignored in a set-user-ID or set-group-ID program.
const engine *requested_engine()
{
    char name[NAME_ROOM] = {};
#if defined(_WIN32)
    wchar_t wide[NAME_ROOM];
    const DWORD length = GetEnvironmentVariableW(L"KESTREL32_ENGINE", wide, NAME_ROOM);
    if (length == 0 || length >= NAME_ROOM) {
        return nullptr;
    }
    for (DWORD i = 0; i < length; ++i) {
        // Engine names are ASCII; anything else matches none.
        name[i] = wide[i] < 0x80 ? static_cast<char>(wide[i]) : '?';
    }
#else
#if defined(KESTREL_HAVE_SECURE_GETENV)
    const char *value = secure_getenv("KESTREL32_ENGINE");
#else
    const char *value = std::getenv("KESTREL32_ENGINE");
#endif
    if (value == nullptr) {
        return nullptr;
    }
    for (std::size_t i = 0; value[i] != '\0'; ++i) {
        if (i + 1 == NAME_ROOM) {
            return nullptr;
        }
        name[i] = value[i];
    }
#endif
    return engine_named(name);
}

const engine &choose_engine()
{
    const engine *requested = requested_engine();
    if (requested != nullptr && requested->supported()) {
        return *requested;
    }
    for (const engine *candidate : REGISTRY) {
        if (candidate->supported()) {
            return *candidate;
        }
    }
    return *REGISTRY[std::size(REGISTRY) - 1];
}

// An atomic rather than a guarded static keeps the C++ runtime out of the library.
std::atomic<const engine *> chosen{nullptr};

} // namespace

std::span<const engine *const> registered_engines()
{
    return REGISTRY;
}

const engine *engine_named(const char *name)
{
    for (const engine *candidate : REGISTRY) {
        if (same_name(candidate->name, name)) {
            return candidate;
        }
    }
    return nullptr;
}

const engine &active_engine()
{
    const engine *current = chosen.load(std::memory_order_acquire);
    if (current == nullptr) {
        // Threads that find no choice yet may each make one; the first stored is the one
        // every call then runs.
        const engine *mine = &choose_engine();
        if (chosen.compare_exchange_strong(current, mine, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
            current = mine;
        }
    }
    return *current;
}

void pin_engine(const engine &pinned)
{
    chosen.store(&pinned, std::memory_order_release);
}

} // namespace kestrel

// SPDX-License-Identifier: MIT
// The runtime link table: entry points of this executable's runtime library for streams and
// descriptors, handed to modules of the same process that look KESTREL_Applink up by name.
#include "applink.h"
#include "platform.h"

namespace {

constexpr std::uintptr_t LINK_SLOT_COUNT = 22;

// Slot 0 is stored data from program start; slots 1 to 22 are filled by the first call.
std::uintptr_t link_table[LINK_SLOT_COUNT + 1] = {LINK_SLOT_COUNT};

template <typename Function>
std::uintptr_t entry(Function *function)
{
    return reinterpret_cast<std::uintptr_t>(function);
}

// The slot takes a mode character, and a caller that declares it so leaves the register's
// upper bits undefined: only the low byte decides. It is narrowed here rather than declared
// char, because some compilers assume a char argument arrives already extended.
int link_set_mode(FILE *stream, int character)
{
    const bool binary = static_cast<unsigned char>(character) == 'b';
    return set_descriptor_mode(link_fileno(stream), binary ? BINARY_MODE : TEXT_MODE);
}

int link_feof(FILE *stream)
{
    return feof(stream);
}

int link_ferror(FILE *stream)
{
    return ferror(stream);
}

void link_clearerr(FILE *stream)
{
    clearerr(stream);
}

bool fill_link_table()
{
    const runtime_entry_points runtime = runtime_functions();
    const std::uintptr_t slots[LINK_SLOT_COUNT] = {
        entry(link_stdin),  entry(link_stdout), entry(link_stderr), runtime.fprintf,
        runtime.fgets,      runtime.fread,      runtime.fwrite,     entry(link_set_mode),
        entry(link_feof),   runtime.fclose,     runtime.fopen,      runtime.fseek,
        runtime.ftell,      runtime.fflush,     entry(link_ferror), entry(link_clearerr),
        entry(link_fileno), runtime.open,       runtime.read,       runtime.write,
        runtime.lseek,      runtime.close,
    };
    for (std::uintptr_t i = 0; i < LINK_SLOT_COUNT; ++i) {
        link_table[i + 1] = slots[i];
    }
    return true;
}

} // namespace

extern "C" KESTREL_LINK_EXPORT void **KESTREL_Applink()
{
    // A thread-safe one-time fill: a caller racing the first one waits until every slot is
    // stored, so no caller can see a partly filled table.
    static const bool filled = fill_link_table();
    static_cast<void>(filled);
    return reinterpret_cast<void **>(link_table);
}

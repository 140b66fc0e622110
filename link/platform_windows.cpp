// SPDX-License-Identifier: MIT
// The link table's entries on the Windows C runtime: its standard stream array and its
// descriptor functions.
#include "platform.h"

#include <io.h>

#include <cstdio>

// The import table entries of the runtime's functions. Taking a function's address in C++
// would give the executable's own jump stub for most stream functions, which the headers do
// not declare as imported; the runtime's own address is what the loader put here. The names
// are the linker's, reserved identifiers though they are.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {
extern void *__imp_fprintf;
extern void *__imp_fgets;
extern void *__imp_fread;
extern void *__imp_fwrite;
extern void *__imp_fclose;
extern void *__imp_fopen;
extern void *__imp_fseek;
extern void *__imp_ftell;
extern void *__imp_fflush;
extern void *__imp__open;
extern void *__imp__read;
extern void *__imp__write;
extern void *__imp__lseek;
extern void *__imp__close;
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

FILE *link_stdin()
{
    return &__iob_func()[0];
}

FILE *link_stdout()
{
    return &__iob_func()[1];
}

FILE *link_stderr()
{
    return &__iob_func()[2];
}

int link_fileno(FILE *stream)
{
    return _fileno(stream);
}

int set_descriptor_mode(int descriptor, int mode)
{
    return _setmode(descriptor, mode);
}

namespace {

std::uintptr_t address(void *imported)
{
    return reinterpret_cast<std::uintptr_t>(imported);
}

} // namespace

runtime_entry_points runtime_functions()
{
    return {address(__imp_fprintf), address(__imp_fgets),  address(__imp_fread),
            address(__imp_fwrite),  address(__imp_fclose), address(__imp_fopen),
            address(__imp_fseek),   address(__imp_ftell),  address(__imp_fflush),
            address(__imp__open),   address(__imp__read),  address(__imp__write),
            address(__imp__lseek),  address(__imp__close)};
}

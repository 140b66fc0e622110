// SPDX-License-Identifier: MIT
// The link table's entries on a POSIX runtime, which has no standard stream array and no text
// or binary translation.
#include "platform.h"

#include <fcntl.h>
#include <unistd.h>

FILE *link_stdin()
{
    return stdin;
}

FILE *link_stdout()
{
    return stdout;
}

FILE *link_stderr()
{
    return stderr;
}

int link_fileno(FILE *stream)
{
    return fileno(stream);
}

// Every descriptor already passes bytes unchanged, which is what binary mode means, so nothing
// is changed for either mode: the answer is the previous mode, always binary, or -1 for a
// stream without an open descriptor, as the Windows runtime answers.
int set_descriptor_mode(int descriptor, int)
{
    if (descriptor < 0 || fcntl(descriptor, F_GETFL) == -1) {
        return -1;
    }
    return BINARY_MODE;
}

namespace {

template <typename Function>
std::uintptr_t address(Function *function)
{
    return reinterpret_cast<std::uintptr_t>(function);
}

} // namespace

runtime_entry_points runtime_functions()
{
    return {address(&fprintf), address(&fgets), address(&fread), address(&fwrite), address(&fclose),
            address(&fopen),   address(&fseek), address(&ftell), address(&fflush), address(&open),
            address(&read),    address(&write), address(&lseek), address(&close)};
}

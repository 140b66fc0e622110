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

descriptor_entry_points runtime_descriptor_functions()
{
    // open is variadic; its address is taken as the runtime's own function all the same.
    return {reinterpret_cast<std::uintptr_t>(&open), reinterpret_cast<std::uintptr_t>(&read),
            reinterpret_cast<std::uintptr_t>(&write), reinterpret_cast<std::uintptr_t>(&lseek),
            reinterpret_cast<std::uintptr_t>(&close)};
}

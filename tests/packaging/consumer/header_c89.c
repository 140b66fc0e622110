/* SPDX-License-Identifier: MIT */
/* The installed header alone, compiled as C89 with every pedantic warning an error: its version
   is literal numbers that the preprocessor can compare, and a string. */
#include <kestrel32/blowfish.h>

#if !defined(KESTREL32_VERSION_MAJOR) || !defined(KESTREL32_VERSION_MINOR) ||                      \
    !defined(KESTREL32_VERSION_PATCH) || KESTREL32_VERSION_MAJOR < 1 ||                            \
    KESTREL32_VERSION_MINOR < 0 || KESTREL32_VERSION_PATCH < 0
#error "the header's version is not three literal numbers"
#endif

static const char version[] = KESTREL32_VERSION_STRING;

int main(void)
{
    return version[0] == '\0';
}

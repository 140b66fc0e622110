// SPDX-License-Identifier: MIT
#include "output.h"

#include <cstdarg>
#include <cstdio>

// The format attribute on the declaration keeps the compiler's printf checks for every call.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void print_output(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    static_cast<void>(std::vprintf(format, arguments));
    va_end(arguments);
}

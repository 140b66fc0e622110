// SPDX-License-Identifier: MIT
#include "output.h"

#include <cstdarg>
#include <cstdio>

void print_output(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    static_cast<void>(std::vprintf(format, arguments));
    va_end(arguments);
}

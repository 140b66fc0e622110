// SPDX-License-Identifier: MIT
// The same consumer built as C++17: the library must not raise a C++ consumer's standard.
static_assert(__cplusplus == 201703L, "the consumer is not compiled as C++17");

#include "consumer.c"

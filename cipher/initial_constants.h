// SPDX-License-Identifier: MIT
// The cipher's starting state: the fractional hexadecimal digits of pi, eight to a word. The
// values live in initial_constants.cpp, which tools/pi_words.cpp prints.
#ifndef KESTREL32_INITIAL_CONSTANTS_H
#define KESTREL32_INITIAL_CONSTANTS_H

#include <cstdint>

namespace kestrel {

extern const uint32_t INITIAL_P[18];
extern const uint32_t INITIAL_S[4 * 256];

} // namespace kestrel

#endif

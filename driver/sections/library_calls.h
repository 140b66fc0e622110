// SPDX-License-Identifier: MIT
// The library's functions as every check calls them: each call noted as running for the crash
// and exit reports while it runs.
#ifndef KESTREL_LIBRARY_CALLS_H
#define KESTREL_LIBRARY_CALLS_H

#include "kestrel32/blowfish.h"

#include <cstdint>

enum function_id { SET_KEY, ENCRYPT, DECRYPT, ECB, CBC, CFB64, OFB64, FUNCTION_COUNT };

extern const char *const FUNCTION_NAMES[FUNCTION_COUNT];

void set_key(BF_KEY_SCHEDULE *schedule, int length, const unsigned char *key);
// BF_encrypt or BF_decrypt on the word pair.
void call_pair_function(function_id function, uint32_t pair[2], const BF_KEY_SCHEDULE *schedule);
void ecb_encrypt(const unsigned char *in, unsigned char *out, const BF_KEY_SCHEDULE *schedule,
                 int enc);
// `count` blocks each encrypted on its own, `in` and `out` as for ECB, in one tracked stretch:
// the single-block results expected values are built from.
void ecb_blocks(const unsigned char *in, unsigned char *out, long count,
                const BF_KEY_SCHEDULE *schedule);
// ECB, CBC, CFB-64 or OFB-64; ECB takes one block, whatever `length`, and neither of the
// stream state's parts, CBC no position.
void call_data_function(function_id function, int enc, const unsigned char *in, unsigned char *out,
                        long length, const BF_KEY_SCHEDULE *schedule, unsigned char *ivec,
                        int *num);

#endif

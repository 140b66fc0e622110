// SPDX-License-Identifier: MIT
#include "sections/library_calls.h"

#include "frame/call_tracking.h"
#include "sections/vectors.h"

// Wraps the library's functions so that each call, or run of calls, sits between a start note
// carrying the function's name and a finish note. The names are looked up by function_id, so this
// array must keep the order of that enum. A wrapper returns nothing; callers judge the output
// buffers.
const char *const FUNCTION_NAMES[FUNCTION_COUNT] = {
    "BF_set_key",     "BF_encrypt",       "BF_decrypt",       "BF_ecb_encrypt",
    "BF_cbc_encrypt", "BF_cfb64_encrypt", "BF_ofb64_encrypt",
};

void set_key(BF_KEY_SCHEDULE *schedule, int length, const unsigned char *key)
{
    start_library_call(FUNCTION_NAMES[SET_KEY]);
    BF_set_key(schedule, length, key);
    finish_library_call();
}

// Any id other than ENCRYPT runs BF_decrypt, though the noted name still follows the id.
void call_pair_function(function_id function, uint32_t pair[2], const BF_KEY_SCHEDULE *schedule)
{
    start_library_call(FUNCTION_NAMES[function]);
    if (function == ENCRYPT) {
        BF_encrypt(pair, schedule);
    } else {
        BF_decrypt(pair, schedule);
    }
    finish_library_call();
}

void ecb_encrypt(const unsigned char *in, unsigned char *out, const BF_KEY_SCHEDULE *schedule,
                 int enc)
{
    start_library_call(FUNCTION_NAMES[ECB]);
    BF_ecb_encrypt(in, out, schedule, enc);
    finish_library_call();
}

void ecb_blocks(const unsigned char *in, unsigned char *out, long count,
                const BF_KEY_SCHEDULE *schedule)
{
    // One note covers the whole loop; block i lies at offset 8 * i in both buffers.
    start_library_call(FUNCTION_NAMES[ECB]);
    for (long i = 0; i < count; ++i) {
        BF_ecb_encrypt(in + i * BLOCK_BYTES, out + i * BLOCK_BYTES, schedule, 1);
    }
    finish_library_call();
}

void call_data_function(function_id function, int enc, const unsigned char *in, unsigned char *out,
                        long length, const BF_KEY_SCHEDULE *schedule, unsigned char *ivec, int *num)
{
    start_library_call(FUNCTION_NAMES[function]);
    switch (function) {
    case ECB:
        BF_ecb_encrypt(in, out, schedule, enc);
        break;
    case CBC:
        BF_cbc_encrypt(in, out, length, schedule, ivec, enc);
        break;
    case CFB64:
        BF_cfb64_encrypt(in, out, length, schedule, ivec, num, enc);
        break;
    default:
        // OFB combines the data with the same key stream in both directions, so enc is not passed
        // on.
        BF_ofb64_encrypt(in, out, length, schedule, ivec, num);
        break;
    }
    finish_library_call();
}

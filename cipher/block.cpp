// SPDX-License-Identifier: MIT
// The exported single-block operations.
#include "engine.h"

// Each exported call looks up the active engine and forwards to it; the pair functions overwrite
// the caller's two words, while the ECB call leaves byte order to the engine.
extern "C" void BF_encrypt(uint32_t pair[2], const BF_KEY_SCHEDULE *schedule)
{
    kestrel::active_engine().encrypt(*schedule, pair[0], pair[1]);
}

extern "C" void BF_decrypt(uint32_t pair[2], const BF_KEY_SCHEDULE *schedule)
{
    kestrel::active_engine().decrypt(*schedule, pair[0], pair[1]);
}

extern "C" void BF_ecb_encrypt(const unsigned char *in, unsigned char *out,
                               const BF_KEY_SCHEDULE *schedule, int enc)
{
    // Any non-zero enc encrypts; zero decrypts.
    const kestrel::engine &engine = kestrel::active_engine();
    (enc != 0 ? engine.ecb_encrypt : engine.ecb_decrypt)(*schedule, in, out);
}

// The exported single-block operations.
#include "block_function.h"
#include "engine.h"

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
    const kestrel::engine &engine = kestrel::active_engine();
    uint32_t left = kestrel::load_word(in);
    uint32_t right = kestrel::load_word(in + 4);
    if (enc != 0) {
        engine.encrypt(*schedule, left, right);
    } else {
        engine.decrypt(*schedule, left, right);
    }
    kestrel::store_word(left, out);
    kestrel::store_word(right, out + 4);
}

// The exported single-block operations on word pairs.
#include "block_function.h"

extern "C" void BF_encrypt(uint32_t pair[2], const BF_KEY_SCHEDULE *schedule)
{
    kestrel::encrypt_words(*schedule, pair[0], pair[1]);
}

extern "C" void BF_decrypt(uint32_t pair[2], const BF_KEY_SCHEDULE *schedule)
{
    kestrel::decrypt_words(*schedule, pair[0], pair[1]);
}

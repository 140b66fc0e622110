/* SPDX-License-Identifier: MIT */
/* Built against the installed header, as C (and, included, as C++): prints one published ECB
   answer. */
#include <kestrel32/blowfish.h>

#include <stdio.h>

int main(void)
{
    static const unsigned char key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    static const unsigned char plain[8] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
    unsigned char cipher[8];
    BF_KEY_SCHEDULE schedule;
    int i;
    BF_set_key(&schedule, 8, key);
    BF_ecb_encrypt(plain, cipher, &schedule, 1);
    for (i = 0; i < 8; ++i) {
        printf("%02X", cipher[i]);
    }
    printf("\n");
    return 0;
}

/* SPDX-License-Identifier: MIT */
/* The interface of soname 1 as 1.0.0 declared it, the baseline's in source form: compiled
 * against the header by every build, on every target, it fails when the schedule's size,
 * alignment or fields move, or when a function's signature changes. abi_test.sh compares the
 * built library itself with the baseline where abi-dumper and abi-compliance-checker are. */
#include <kestrel32/blowfish.h>

#include <stddef.h>

#if KESTREL32_VERSION_MAJOR != 1
#error "a new major version is a new soname: write a new baseline for it"
#endif

/* Declared only, never defined: the checks below read its type, not its value. */
extern BF_KEY_SCHEDULE interface_probe;

#define HAS_TYPE(expression, type) _Generic((expression), type : 1, default : 0)

_Static_assert(sizeof(BF_KEY_SCHEDULE) == 4168, "BF_KEY_SCHEDULE is not 4168 bytes");
_Static_assert(_Alignof(BF_KEY_SCHEDULE) == 4, "BF_KEY_SCHEDULE is not aligned to 4 bytes");
_Static_assert(offsetof(BF_KEY_SCHEDULE, P) == 0, "BF_KEY_SCHEDULE's P does not start it");
_Static_assert(offsetof(BF_KEY_SCHEDULE, S) == 72, "BF_KEY_SCHEDULE's S is not at byte 72");
_Static_assert(HAS_TYPE(&interface_probe.P, uint32_t (*)[18]), "P is not uint32_t[18]");
_Static_assert(HAS_TYPE(&interface_probe.S, uint32_t (*)[4][256]), "S is not uint32_t[4][256]");

_Static_assert(HAS_TYPE(&BF_set_key, void (*)(BF_KEY_SCHEDULE *, int, const unsigned char *)),
               "BF_set_key's signature");
_Static_assert(HAS_TYPE(&BF_encrypt, void (*)(uint32_t *, const BF_KEY_SCHEDULE *)),
               "BF_encrypt's signature");
_Static_assert(HAS_TYPE(&BF_decrypt, void (*)(uint32_t *, const BF_KEY_SCHEDULE *)),
               "BF_decrypt's signature");
_Static_assert(HAS_TYPE(&BF_ecb_encrypt, void (*)(const unsigned char *, unsigned char *,
                                                  const BF_KEY_SCHEDULE *, int)),
               "BF_ecb_encrypt's signature");
_Static_assert(HAS_TYPE(&BF_cbc_encrypt, void (*)(const unsigned char *, unsigned char *, long,
                                                  const BF_KEY_SCHEDULE *, unsigned char *, int)),
               "BF_cbc_encrypt's signature");
_Static_assert(HAS_TYPE(&BF_cfb64_encrypt,
                        void (*)(const unsigned char *, unsigned char *, long,
                                 const BF_KEY_SCHEDULE *, unsigned char *, int *, int)),
               "BF_cfb64_encrypt's signature");
_Static_assert(HAS_TYPE(&BF_ofb64_encrypt,
                        void (*)(const unsigned char *, unsigned char *, long,
                                 const BF_KEY_SCHEDULE *, unsigned char *, int *)),
               "BF_ofb64_encrypt's signature");

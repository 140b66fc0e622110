/* SPDX-License-Identifier: MIT */
/* Blowfish: 64-bit blocks, 16 rounds, keys of 1 to 72 bytes.
 *
 * Not constant-time: the round function looks up the S-boxes at indexes taken from the key
 * and the data, so which cache lines a call touches depends on both, and an observer who can
 * measure cache timing on the same machine can learn about the key. Use it where no such
 * observer shares the hardware.
 *
 * The 64-bit block limits what one key may protect: after about 2^32 blocks (32 GiB) under one
 * key a repeated ciphertext block becomes likely (the birthday bound), and each repeat leaks
 * information about the plaintext in CBC and the feedback modes. Change keys long before
 * that. Blowfish is here for existing data and peers; new designs want a modern cipher such as
 * AES-GCM or ChaCha20-Poly1305.
 *
 * Byte order: a block of 8 bytes is the word pair {word 0, word 1}, where word 0 is the
 * big-endian reading of the block's first four bytes and word 1 that of the last four.
 *
 * No function allocates, keeps a pointer after it returns, or reports an error: every argument
 * value below has a defined result, and none makes the library read or write outside the
 * buffers whose sizes are stated here. Pointers must be valid for those sizes; NULL is not
 * accepted. A direction `enc` of nonzero encrypts and 0 decrypts.
 *
 * Schedules: a schedule is plain data. A copy of it, by assignment or memcpy, at any address,
 * is the same schedule. Storage set again with another key holds the new key's schedule.
 *
 * Streams: a stream's whole state is the 8 bytes of `ivec` and the value of `*num` (for CBC,
 * which has no `num`, the 8 bytes alone). Copied elsewhere, saved and restored after other
 * streams ran, or continued under a copy of its schedule, the stream goes on exactly.
 *
 * Lengths: a call of any length gives the same bytes as the same stream in shorter calls:
 * CFB-64 and OFB-64 cut anywhere, CBC at block boundaries.
 *
 * Stack: no call needs more than 640 bytes of stack on x86-64, nor more than 1024 bytes on
 * other targets, at any length, in a release build, a process's first call included.
 *
 * Engines: the work on whole blocks runs in one of several engines, chosen at the first call
 * from the processor's features and kept; every engine gives the same results. For testing,
 * the environment variable KESTREL32_ENGINE names the engine to run ("bmi", x86-64 with BMI1
 * and BMI2; "portable", every processor), read once, at the first call; an unknown name, or
 * an engine the processor cannot run, leaves the normal choice. Where the C library has
 * secure_getenv, a set-user-ID or set-group-ID program ignores it.
 */
#ifndef KESTREL32_BLOWFISH_H
#define KESTREL32_BLOWFISH_H

#include <stdint.h>

/* The library's version, as literal numbers so that the preprocessor can compare them; the
 * build reads its own version from these lines. The major number is the soname's. */
#define KESTREL32_VERSION_MAJOR 1
#define KESTREL32_VERSION_MINOR 1
#define KESTREL32_VERSION_PATCH 0
#define KESTREL32_VERSION_STRING "1.1.0"

/* A static library's consumers and the archive itself define KESTREL32_STATIC (its CMake
 * package and pkg-config file pass it on): no DLL import or export, and no ELF export, so a
 * shared object linking the archive does not re-export the seven functions. */
#if defined(KESTREL32_STATIC)
#define KESTREL32_API
#elif defined(_WIN32)
#if defined(KESTREL32_BUILDING)
#define KESTREL32_API __declspec(dllexport)
#else
#define KESTREL32_API __declspec(dllimport)
#endif
#else
#define KESTREL32_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The expanded key, 4168 bytes. Callers provide the storage and never look inside. */
typedef struct BF_KEY_SCHEDULE {
    uint32_t P[18];
    uint32_t S[4][256];
} BF_KEY_SCHEDULE;

/* Fills `schedule` from the first `length` bytes of `key`; reads nothing else.
 * length <= 0: reads no key byte; the schedule is the expansion with no key mixed in.
 * length > 72: reads only the first 72 bytes, so bytes beyond them never change the schedule.
 * `key` may be NULL only when length <= 0. */
KESTREL32_API void BF_set_key(BF_KEY_SCHEDULE *schedule, int length, const unsigned char *key);

/* Encrypts the word pair pair[0], pair[1] in place. Reads `schedule` only. */
KESTREL32_API void BF_encrypt(uint32_t pair[2], const BF_KEY_SCHEDULE *schedule);

/* Decrypts the word pair in place; the inverse of BF_encrypt under the same schedule. */
KESTREL32_API void BF_decrypt(uint32_t pair[2], const BF_KEY_SCHEDULE *schedule);

/* One block: reads 8 bytes at `in`, writes 8 bytes at `out`. `in` and `out` may be the same
 * buffer, in either direction; partial overlap is not supported. */
KESTREL32_API void BF_ecb_encrypt(const unsigned char *in, unsigned char *out,
                                  const BF_KEY_SCHEDULE *schedule, int enc);

/* CBC over `length` bytes, chained from the 8-byte vector `ivec`, which is left holding the
 * last ciphertext block so that a following call continues the chain.
 * Encrypting: reads `length` bytes; a partial last block is zero-filled and written whole, so
 * `out` must have room for `length` rounded up to a multiple of 8.
 * Decrypting: reads `length` rounded up to a multiple of 8 bytes (the last block whole) and
 * writes exactly `length` bytes.
 * length <= 0: reads and writes nothing, `ivec` included.
 * `in` and `out` may be the same buffer; partial overlap is not supported. */
KESTREL32_API void BF_cbc_encrypt(const unsigned char *in, unsigned char *out, long length,
                                  const BF_KEY_SCHEDULE *schedule, unsigned char *ivec, int enc);

/* 64-bit cipher feedback, byte by byte: reads `length` bytes at `in`, writes `length` bytes at
 * `out`. `ivec` (8 bytes) and `*num` (the position within the current block) carry the stream:
 * a following call with the same `ivec` and `num` continues it exactly. Start a stream with
 * the initial vector in `ivec` and *num = 0.
 * *num outside 0-7: only its low three bits are used; *num is left in 0-7.
 * length <= 0: reads and writes nothing, `ivec` and `*num` included.
 * `in` and `out` may be the same buffer; partial overlap is not supported. */
KESTREL32_API void BF_cfb64_encrypt(const unsigned char *in, unsigned char *out, long length,
                                    const BF_KEY_SCHEDULE *schedule, unsigned char *ivec, int *num,
                                    int enc);

/* 64-bit output feedback, byte by byte; the same call encrypts and decrypts. Buffers, carrying
 * of `ivec` and `*num`, and the treatment of every `length` and `*num` as for BF_cfb64_encrypt. */
KESTREL32_API void BF_ofb64_encrypt(const unsigned char *in, unsigned char *out, long length,
                                    const BF_KEY_SCHEDULE *schedule, unsigned char *ivec, int *num);

#ifdef __cplusplus
}
#endif

#endif

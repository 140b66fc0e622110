// SPDX-License-Identifier: MIT
// The one function the executable exports. Its table: slot 0 holds the slot count (22), then
// the stream accessors for standard input, output and error, fprintf, fgets, fread, fwrite,
// set-mode ('b' binary, anything else text), feof, fclose, fopen, fseek, ftell, fflush, ferror,
// clearerr, fileno, and the descriptor functions open, read, write, lseek, close.
#ifndef KESTREL_LINK_APPLINK_H
#define KESTREL_LINK_APPLINK_H

#if defined(_WIN32)
#define KESTREL_LINK_EXPORT __declspec(dllexport)
#else
#define KESTREL_LINK_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KESTREL_LINK_EXPORT void **KESTREL_Applink();

#endif

// SPDX-License-Identifier: MIT
// What the link table needs from the runtime library that differs between platforms. One
// implementation file per platform; the build picks it.
#ifndef KESTREL_LINK_PLATFORM_H
#define KESTREL_LINK_PLATFORM_H

#include <cstdint>
#include <cstdio>

// The runtime's mode values; 'b' asks for binary, any other character for text.
constexpr int BINARY_MODE = 0x8000;
constexpr int TEXT_MODE = 0x4000;

FILE *link_stdin();
FILE *link_stdout();
FILE *link_stderr();
int link_fileno(FILE *stream);

// Puts the descriptor into `mode` and returns the runtime's answer (the previous mode, or -1).
int set_descriptor_mode(int descriptor, int mode);

// Addresses of the runtime library's own functions, for the slots that hold them as they are.
struct runtime_entry_points {
    std::uintptr_t fprintf;
    std::uintptr_t fgets;
    std::uintptr_t fread;
    std::uintptr_t fwrite;
    std::uintptr_t fclose;
    std::uintptr_t fopen;
    std::uintptr_t fseek;
    std::uintptr_t ftell;
    std::uintptr_t fflush;
    std::uintptr_t open;
    std::uintptr_t read;
    std::uintptr_t write;
    std::uintptr_t lseek;
    std::uintptr_t close;
};

runtime_entry_points runtime_functions();

#endif

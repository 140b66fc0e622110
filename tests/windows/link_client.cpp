// SPDX-License-Identifier: MIT
// A cipher DLL that is also a client of the link table, as a library built against another
// runtime would be: on the first BF_set_key it finds KESTREL_Applink in the executable, checks
// every slot against msvcrt.dll's own functions and the standard stream array, then writes to
// the executable's standard output through the table, once in text mode, once after switching
// to binary with 'b', and once after switching back with 't', then the same two switches again
// with 0x162 and 0x174, whose low bytes are 'b' and 't'. Then it forwards to the real key
// setup. On any failure it says what failed on standard error and ends the process with 70.
#include "kestrel32/blowfish.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

#undef BF_set_key

namespace {

using applink_function = void **(*)();
using stream_accessor = FILE *(*)();
using fprintf_slot = int (*)(FILE *, const char *, ...);
using set_mode_slot = int (*)(FILE *, int);
using fflush_slot = int (*)(FILE *);

constexpr int BINARY_MODE = 0x8000;
constexpr int TEXT_MODE = 0x4000;

void require(bool condition, const char *what)
{
    if (!condition) {
        static_cast<void>(std::fprintf(stderr, "link client: %s\n", what));
        ExitProcess(70);
    }
}

void check_slots(void **table)
{
    require(reinterpret_cast<std::uintptr_t>(table[0]) == 22, "slot 0 is not 22");
    HMODULE runtime = GetModuleHandleA("msvcrt.dll");
    require(runtime != nullptr, "msvcrt.dll is not loaded");
    const struct {
        int slot;
        const char *name;
    } runtime_own[] = {{4, "fprintf"}, {5, "fgets"},  {6, "fread"},  {7, "fwrite"},
                       {10, "fclose"}, {11, "fopen"}, {12, "fseek"}, {13, "ftell"},
                       {14, "fflush"}, {18, "_open"}, {19, "_read"}, {20, "_write"},
                       {21, "_lseek"}, {22, "_close"}};
    for (const auto &entry : runtime_own) {
        if (table[entry.slot] != reinterpret_cast<void *>(GetProcAddress(runtime, entry.name))) {
            static_cast<void>(std::fprintf(stderr, "link client: slot %d is not msvcrt's %s\n",
                                           entry.slot, entry.name));
            ExitProcess(70);
        }
    }
    FILE *streams = &__iob_func()[0];
    for (int i = 0; i < 3; ++i) {
        require(reinterpret_cast<stream_accessor>(table[1 + i])() == streams + i,
                "a stream accessor is not the standard stream array's");
    }
}

void use_link_table()
{
    auto applink = reinterpret_cast<applink_function>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA(nullptr), "KESTREL_Applink")));
    require(applink != nullptr, "the executable does not export KESTREL_Applink");
    void **table = applink();
    require(table == applink(), "a later call returned another address");
    check_slots(table);

    FILE *out = reinterpret_cast<stream_accessor>(table[2])();
    auto print = reinterpret_cast<fprintf_slot>(table[4]);
    auto set_mode = reinterpret_cast<set_mode_slot>(table[8]);
    auto flush = reinterpret_cast<fflush_slot>(table[14]);

    print(out, "link client: text mode\n");
    flush(out);
    require(set_mode(out, 'b') == TEXT_MODE, "'b' did not switch from text mode");
    print(out, "link client: binary mode\n");
    flush(out);
    require(set_mode(out, 'B') == BINARY_MODE, "'B' did not switch from binary mode");
    require(set_mode(out, 'b') == TEXT_MODE, "'b' did not switch back to binary");
    require(set_mode(out, 0) == BINARY_MODE, "a zero character did not select text mode");
    require(set_mode(out, 'b') == TEXT_MODE, "'b' did not switch back to binary");
    require(set_mode(out, 't') == BINARY_MODE, "'t' did not switch from binary mode");
    print(out, "link client: text mode again\n");
    flush(out);

    // A caller passing the character in a wider register: only the low byte counts.
    require(set_mode(out, 0x162) == TEXT_MODE, "0x162 did not switch from text mode");
    print(out, "link client: binary mode after 0x162\n");
    flush(out);
    require(set_mode(out, 0x174) == BINARY_MODE, "0x174 did not switch from binary mode");
    print(out, "link client: text mode after 0x174\n");
    flush(out);
}

} // namespace

extern "C" KESTREL32_API void BF_set_key(BF_KEY_SCHEDULE *schedule, int length,
                                         const unsigned char *key)
{
    static bool used = false;
    if (!used) {
        used = true;
        use_link_table();
    }
    real_BF_set_key(schedule, length, key);
}

// SPDX-License-Identifier: MIT
// A module of another runtime, as it would use the link table: preloaded into the running
// self-test, it finds KESTREL_Applink by name in the executable and uses every slot before the
// program's own main runs. It writes three lines to the program's standard output through the
// table; on any failure it says what failed on standard error and ends the process with 70.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// On load, before main, a constructor looks the table function up, calls it twice and works
// through the table. Contents are compared first, so later steps never jump through an empty slot.
// The descriptor and stream checks then use one temporary file in turn, each truncating it on
// opening, and the set-mode check follows. Slots are plain void pointers, so each call casts its
// slot to one of the signatures declared here. A failed condition ends the process inside require,
// so code after a check may rely on it.
constexpr int BINARY_MODE = 0x8000;

using applink_function = void **(*)();
using stream_accessor = FILE *(*)();
using fprintf_slot = int (*)(FILE *, const char *, ...);
using fgets_slot = char *(*)(char *, int, FILE *);
using fread_slot = size_t (*)(void *, size_t, size_t, FILE *);
using fwrite_slot = size_t (*)(const void *, size_t, size_t, FILE *);
using set_mode_slot = int (*)(FILE *, int);
using stream_int_slot = int (*)(FILE *);
using fclose_slot = int (*)(FILE *);
using fopen_slot = FILE *(*)(const char *, const char *);
using fseek_slot = int (*)(FILE *, long, int);
using ftell_slot = long (*)(FILE *);
using clearerr_slot = void (*)(FILE *);
using open_slot = int (*)(const char *, int, ...);
using read_slot = ssize_t (*)(int, void *, size_t);
using write_slot = ssize_t (*)(int, const void *, size_t);
using lseek_slot = off_t (*)(int, off_t, int);
using close_slot = int (*)(int);

// Reports through this module's own stderr, not through the table, so a broken table can still be
// reported. stderr is unbuffered, so the message is out before _exit, which skips exit handlers
// and the flushing of other streams.
void require(bool condition, const char *what)
{
    if (!condition) {
        static_cast<void>(std::fprintf(stderr, "link client: %s\n", what));
        _exit(70);
    }
}

// The cast is unchecked: the caller must name the signature that belongs to the index, because
// calling through a wrong type is undefined. Index 0 holds a number and must not be fetched this
// way.
template <typename Function>
Function slot(void **table, int index)
{
    return reinterpret_cast<Function>(table[index]);
}

// Compares addresses without calling anything. Function is deduced from the argument, so the
// header's own declaration supplies the signature and no alias is needed.
template <typename Function>
bool holds(void **table, int index, Function *function)
{
    return table[index] == reinterpret_cast<void *>(function);
}

void check_table(void **first, void **later)
{
    // Must come first, since the checks below read through the pointer.
    require(first != nullptr, "KESTREL_Applink returned no table");
    require(first == later, "a later call returned another address");
    require(reinterpret_cast<std::uintptr_t>(first[0]) == 22, "slot 0 is not 22 on the first call");
    require(reinterpret_cast<std::uintptr_t>(later[0]) == 22, "slot 0 is not 22 on a later call");
    // Index 0 holds the count 22 and the entries occupy 1 to 22, so the table is 23 pointers long.
    // The loop has to finish before the accessors below are called.
    for (int i = 1; i <= 22; ++i) {
        require(first[i] != nullptr, "a slot is empty");
    }
    require(slot<stream_accessor>(first, 1)() == stdin, "slot 1 is not standard input");
    require(slot<stream_accessor>(first, 2)() == stdout, "slot 2 is not standard output");
    require(slot<stream_accessor>(first, 3)() == stderr, "slot 3 is not standard error");
    // Slots 8, 9 and 15 to 17 have no address comparison in this function; they are judged by
    // behaviour, 8 in check_set_mode and the others in check_streams.
    require(holds(first, 4, &fprintf) && holds(first, 5, &fgets) && holds(first, 6, &fread) &&
                holds(first, 7, &fwrite),
            "slots 4 to 7 are not the runtime's fprintf, fgets, fread, fwrite");
    require(holds(first, 10, &fclose) && holds(first, 11, &fopen) && holds(first, 12, &fseek) &&
                holds(first, 13, &ftell) && holds(first, 14, &fflush),
            "slots 10 to 14 are not the runtime's fclose, fopen, fseek, ftell, fflush");
    require(holds(first, 18, &open) && holds(first, 19, &read) && holds(first, 20, &write) &&
                holds(first, 21, &lseek) && holds(first, 22, &close),
            "slots 18 to 22 are not the runtime's open, read, write, lseek, close");
}

void check_descriptors(void **table, const char *path)
{
    // The file already exists, so O_TRUNC is what makes it start empty and the end offset below
    // predictable.
    const int fd = slot<open_slot>(table, 18)(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
    require(fd >= 0, "open through slot 18 failed");
    const char text[] = "descriptor slots";
    // The text is 16 characters and sizeof counts the terminator, hence the minus 1. A failing
    // call returns -1, which becomes a huge unsigned value in this comparison and so still fails
    // the check.
    require(slot<write_slot>(table, 20)(fd, text, sizeof text - 1) == sizeof text - 1,
            "write through slot 20 failed");
    require(slot<lseek_slot>(table, 21)(fd, 0, SEEK_END) == sizeof text - 1,
            "lseek through slot 21 does not find the end");
    // "descriptor " takes offsets 0 to 10, so offset 11 is the first letter of "slots", the five
    // bytes read next.
    require(slot<lseek_slot>(table, 21)(fd, 11, SEEK_SET) == 11, "lseek through slot 21 failed");
    char back[8] = {};
    require(slot<read_slot>(table, 19)(fd, back, 5) == 5 && std::memcmp(back, "slots", 5) == 0,
            "read through slot 19 does not give the bytes written");
    require(slot<close_slot>(table, 22)(fd) == 0, "close through slot 22 failed");
}

void check_streams(void **table, const char *path)
{
    // "w+" discards what the descriptor check left and allows both writing and reading back.
    FILE *file = slot<fopen_slot>(table, 11)(path, "w+");
    require(file != nullptr, "fopen through slot 11 failed");
    require(slot<stream_int_slot>(table, 17)(file) == fileno(file), "slot 17 is not fileno");
    require(slot<fprintf_slot>(table, 4)(file, "line %d\n", 1) == 7, "fprintf to a file failed");
    require(slot<fwrite_slot>(table, 7)("line 2\n", 1, 7, file) == 7, "fwrite to a file failed");
    // fflush takes a stream and returns int, so it shares the signature used for feof, ferror and
    // fileno.
    require(slot<stream_int_slot>(table, 14)(file) == 0, "fflush through slot 14 failed");
    require(slot<ftell_slot>(table, 13)(file) == 14, "ftell through slot 13 is not 14");
    // Offset 7 is the start of the second line. The seek is also what C requires between writing
    // to a stream and reading from it.
    require(slot<fseek_slot>(table, 12)(file, 7, SEEK_SET) == 0, "fseek through slot 12 failed");
    char line[16] = {};
    require(slot<fgets_slot>(table, 5)(line, sizeof line, file) != nullptr &&
                std::strcmp(line, "line 2\n") == 0,
            "fgets through slot 5 does not read the second line");
    // fgets stopped at the newline, the file's last byte, without trying to read beyond it, so the
    // end indicator is still clear. The one-byte fread below makes that attempt and sets it.
    require(slot<stream_int_slot>(table, 9)(file) == 0, "feof is set before the end");
    require(slot<fread_slot>(table, 6)(line, 1, 1, file) == 0, "fread read past the end");
    require(slot<stream_int_slot>(table, 9)(file) != 0,
            "feof through slot 9 is not set at the end");
    slot<clearerr_slot>(table, 16)(file);
    require(slot<stream_int_slot>(table, 9)(file) == 0, "clearerr through slot 16 left feof set");
    require(slot<fclose_slot>(table, 10)(file) == 0, "fclose through slot 10 failed");

    // Reading a write-only stream sets its error indicator.
    FILE *write_only = slot<fopen_slot>(table, 11)(path, "w");
    require(write_only != nullptr, "fopen for writing failed");
    require(slot<stream_int_slot>(table, 15)(write_only) == 0, "ferror set on a new stream");
    require(slot<fread_slot>(table, 6)(line, 1, 1, write_only) == 0, "read a write-only stream");
    require(slot<stream_int_slot>(table, 15)(write_only) != 0, "ferror through slot 15 not set");
    slot<clearerr_slot>(table, 16)(write_only);
    require(slot<stream_int_slot>(table, 15)(write_only) == 0, "clearerr left ferror set");
    slot<fclose_slot>(table, 10)(write_only);
}

// This runtime has no text translation: every mode character leaves the descriptor binary, and
// the answer is the previous mode, binary, as on Windows. Only the low byte is the character, so
// 0x162 and 0x174 must answer as 'b' and 't' do.
void check_set_mode(void **table)
{
    FILE *out = slot<stream_accessor>(table, 2)();
    auto set_mode = slot<set_mode_slot>(table, 8);
    // The characters are wrapped in int{} because a braced list in a range-for needs a single
    // element type.
    for (const int character : {int{'b'}, int{'B'}, int{'t'}, 0, 0x162, 0x174}) {
        require(set_mode(out, character) == BINARY_MODE,
                "set-mode through slot 8 does not answer binary");
    }
    // 0x162 & 0xFF is 0x62, the code of 'b'; 0x174 & 0xFF is 0x74, the code of 't'.
    require(set_mode(out, 0x162) == set_mode(out, 'b'), "0x162 does not answer as 'b'");
    require(set_mode(out, 0x174) == set_mode(out, 't'), "0x174 does not answer as 't'");
}

__attribute__((constructor)) void use_link_table()
{
    // dlopen with a null name gives a handle for the main program, so the lookup needs no path,
    // but the executable must export the symbol dynamically.
    auto applink =
        reinterpret_cast<applink_function>(dlsym(dlopen(nullptr, RTLD_NOW), "KESTREL_Applink"));
    require(applink != nullptr, "the executable does not export KESTREL_Applink");
    void **table = applink();
    check_table(table, applink());

    // This has to be a writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/kestrel-link-client-XXXXXX";
    const int fd = mkstemp(path);
    require(fd >= 0, "cannot make a temporary file");
    // Just the name and the empty file are needed; the checks open the path themselves through the
    // table.
    close(fd);
    check_descriptors(table, path);
    check_streams(table, path);
    unlink(path);
    check_set_mode(table);

    FILE *out = slot<stream_accessor>(table, 2)();
    slot<fprintf_slot>(table, 4)(out, "link client: %s\n", "fprintf through the table");
    const char line[] = "link client: fwrite through the table\n";
    slot<fwrite_slot>(table, 7)(line, 1, sizeof line - 1, out);
    slot<fprintf_slot>(table, 4)(out, "link client: every slot checked\n");
    // Flushing here puts the three lines out before main starts. Text left in the buffer could be
    // lost by a later _exit or duplicated by a fork.
    slot<stream_int_slot>(table, 14)(out);
}

} // namespace

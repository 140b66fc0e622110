// SPDX-License-Identifier: MIT
// KESTREL32_ENGINE through the shared library, as a user sets it: each engine this processor
// supports, once pinned, is the one whose code a first call runs; a name the registry does
// not hold, or one too long, leaves the normal choice. Which engine ran is read off the code
// itself: the call is given a key schedule on an inaccessible page, and the function it faults
// in, looked up in the library's symbol table, lies in the engine's namespace, which carries
// the engine's name. The registry is read from the cipher's objects built into this program.
#include "engine.h"
#include "fresh_process.h"
#include "kestrel32/blowfish.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <sys/mman.h>

namespace {

struct function_symbol {
    std::uintptr_t start;
    std::uintptr_t end;
    std::string name;
};

// The library's functions, by address in this process, from its own symbol table.
std::vector<function_symbol> library_functions(std::string &why_none)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&BF_ecb_encrypt), &info) == 0 ||
        info.dli_fname == nullptr) {
        why_none = "dladdr finds no library for BF_ecb_encrypt";
        return {};
    }
    std::ifstream file(info.dli_fname, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    ElfW(Ehdr) header{};
    if (image.size() < sizeof header) {
        why_none = std::string("cannot read ") + info.dli_fname;
        return {};
    }
    std::memcpy(&header, image.data(), sizeof header);
    std::vector<function_symbol> functions;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        ElfW(Shdr) section{};
        std::memcpy(&section, image.data() + header.e_shoff + i * sizeof section, sizeof section);
        if (section.sh_type != SHT_SYMTAB) {
            continue;
        }
        ElfW(Shdr) strings{};
        std::memcpy(&strings, image.data() + header.e_shoff + section.sh_link * sizeof strings,
                    sizeof strings);
        for (std::size_t at = section.sh_offset;
             at + sizeof(ElfW(Sym)) <= section.sh_offset + section.sh_size;
             at += sizeof(ElfW(Sym))) {
            ElfW(Sym) symbol{};
            std::memcpy(&symbol, image.data() + at, sizeof symbol);
            if ((symbol.st_info & 0xF) != STT_FUNC || symbol.st_size == 0) {
                continue;
            }
            const auto start = reinterpret_cast<std::uintptr_t>(info.dli_fbase) + symbol.st_value;
            functions.push_back(
                {start, start + symbol.st_size, image.data() + strings.sh_offset + symbol.st_name});
        }
    }
    if (functions.empty()) {
        why_none = std::string(info.dli_fname) + " has no symbol table (stripped?)";
    }
    return functions;
}

std::vector<function_symbol> FUNCTIONS;
void *FRAMES[64];
volatile int FRAME_COUNT = 0;

// Records where the fault happened and leaves the call for good.
[[noreturn]] void on_fault(int /*signal*/)
{
    FRAME_COUNT = backtrace(FRAMES, 64);
    std::string name = "no library function";
    for (int i = 0; i < FRAME_COUNT; ++i) {
        const auto pc = reinterpret_cast<std::uintptr_t>(FRAMES[i]);
        for (const function_symbol &f : FUNCTIONS) {
            if (pc >= f.start && pc < f.end) {
                name = f.name;
                i = FRAME_COUNT;
                break;
            }
        }
    }
    name += "\n";
    const ssize_t written = write(3, name.data(), name.size());
    (void)written;
    _exit(0);
}

// In the child: the function of the library a first BF_ecb_encrypt faults in.
std::string faulting_function()
{
    const long page = sysconf(_SC_PAGESIZE);
    void *area = mmap(nullptr, static_cast<std::size_t>(page), PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) {
        return "mmap failed";
    }
    backtrace(FRAMES, 1); // loads the unwinder now, not in the handler
    struct sigaction action {};
    action.sa_handler = on_fault;
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
    unsigned char in[8] = {};
    unsigned char out[8];
    BF_ecb_encrypt(in, out, static_cast<const BF_KEY_SCHEDULE *>(area), 1);
    return "the call returned without reading the schedule";
}

// The engine whose namespace holds the mangled function `name`.
bool in_engine(const std::string &name, const std::string &engine)
{
    const std::string prefix = "_ZN7kestrel" + std::to_string(engine.size()) + engine;
    return name.rfind(prefix, 0) == 0;
}

// The fault handler writes to descriptor 3, which the child points at its report pipe.
std::string engine_function_under(const char *engine)
{
    int ends[2];
    if (pipe(ends) != 0) {
        return "pipe failed";
    }
    const fresh::outcome result = fresh::run(engine, [&]() {
        close(ends[0]);
        dup2(ends[1], 3);
        return faulting_function();
    });
    close(ends[1]);
    std::string name;
    char buffer[512];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
        name.append(buffer, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name.empty() ? result.report : name;
}

const kestrel::engine &normal_choice()
{
    for (const kestrel::engine *e : kestrel::registered_engines()) {
        if (e->supported()) {
            return *e;
        }
    }
    return *kestrel::registered_engines().back();
}

class EnginePin : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        FUNCTIONS = library_functions(why);
        if (FUNCTIONS.empty()) {
            GTEST_SKIP() << why;
        }
    }
};

TEST_F(EnginePin, EverySupportedEngineRunsOncePinned)
{
    for (const kestrel::engine *e : kestrel::registered_engines()) {
        if (!e->supported()) {
            std::printf("skipped: this processor cannot run the %s engine\n", e->name);
            continue;
        }
        const std::string function = engine_function_under(e->name);
        EXPECT_TRUE(in_engine(function, e->name))
            << "KESTREL32_ENGINE=" << e->name << " ran " << function;
    }
}

TEST_F(EnginePin, NoPinAnUnknownNameOrAnOverlongOneRunsTheNormalChoice)
{
    const std::string overlong(100, 'x');
    const std::string prefixed = std::string(normal_choice().name) + "x";
    const char *const cases[] = {nullptr, "", "no-such-engine", overlong.c_str(), prefixed.c_str()};
    for (const char *value : cases) {
        const std::string function = engine_function_under(value);
        EXPECT_TRUE(in_engine(function, normal_choice().name))
            << "KESTREL32_ENGINE=" << (value == nullptr ? "(unset)" : value) << " ran " << function;
    }
}

TEST_F(EnginePin, AnEngineThisProcessorCannotRunIsPassedOver)
{
    bool any = false;
    for (const kestrel::engine *e : kestrel::registered_engines()) {
        if (e->supported()) {
            continue;
        }
        any = true;
        const std::string function = engine_function_under(e->name);
        EXPECT_TRUE(in_engine(function, normal_choice().name))
            << "KESTREL32_ENGINE=" << e->name << " ran " << function;
    }
    if (!any) {
        GTEST_SKIP() << "this processor supports every registered engine";
    }
}

} // namespace

// SPDX-License-Identifier: MIT
#include "frame/guarded_pages.h"

#include <windows.h>

// Commits the run and its two neighbours without access, then opens only the middle, which
// set_pages_writable later switches between read-write and read-only.
bool map_guarded_pages(std::size_t bytes, page_run &run)
{
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    if (page == 0) {
        return false;
    }
    const std::size_t size = (bytes + page - 1) / page * page;
    // Committed inaccessible as a whole, so no other allocation can sit against either end.
    void *base = VirtualAlloc(nullptr, size + 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    if (base == nullptr) {
        return false;
    }
    run.start = static_cast<unsigned char *>(base) + page;
    run.size = size;
    run.page = page;
    // VirtualProtect fails without a place to store the old protection, so this variable is needed
    // although nothing reads it.
    DWORD previous = 0;
    return VirtualProtect(run.start, size, PAGE_READWRITE, &previous) != 0;
}

bool set_pages_writable(const page_run &run, bool writable)
{
    DWORD previous = 0;
    return VirtualProtect(run.start, run.size, writable ? PAGE_READWRITE : PAGE_READONLY,
                          &previous) != 0;
}

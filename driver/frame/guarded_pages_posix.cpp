// SPDX-License-Identifier: MIT
#include "frame/guarded_pages.h"

#include <sys/mman.h>
#include <unistd.h>

// Maps the run and its two neighbours in one piece, then opens only the middle, so the first and
// last page stay inaccessible.
bool map_guarded_pages(std::size_t bytes, page_run &run)
{
    const long reported = sysconf(_SC_PAGESIZE);
    if (reported <= 0) {
        return false;
    }
    const auto page = static_cast<std::size_t>(reported);
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes take 8192, so only one end of a
    // buffer can touch an inaccessible page.
    const std::size_t size = (bytes + page - 1) / page * page;
    // Reserved inaccessible as a whole, so no other mapping can sit against either end.
    void *base = mmap(nullptr, size + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        return false;
    }
    run.start = static_cast<unsigned char *>(base) + page;
    run.size = size;
    run.page = page;
    return mprotect(run.start, size, PROT_READ | PROT_WRITE) == 0;
}

bool set_pages_writable(const page_run &run, bool writable)
{
    return mprotect(run.start, run.size, writable ? PROT_READ | PROT_WRITE : PROT_READ) == 0;
}

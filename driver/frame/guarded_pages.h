// SPDX-License-Identifier: MIT
// Pages for the further checks' buffers, each run of them between two pages the program
// cannot access, so that a library reading or writing before or past a buffer placed at
// either end of the run faults inside the call. One implementation file per platform; the
// build picks it.
#ifndef KESTREL_GUARDED_PAGES_H
#define KESTREL_GUARDED_PAGES_H

#include <cstddef>

struct page_run {
    unsigned char *start;
    // Whole pages of the size the system reports at run time; start - 1 and start + size are
    // inaccessible.
    std::size_t size;
    // The system's page size.
    std::size_t page;
};

// Maps at least `bytes` readable and writable bytes between two inaccessible pages. The
// pages stay mapped until the process ends. False when the system refuses.
bool map_guarded_pages(std::size_t bytes, page_run &run);

// Whether the run can be written to; false when the system refuses the change.
bool set_pages_writable(const page_run &run, bool writable);

// The same for the whole pages of `run` that hold bytes `from` to `from + count`.
bool set_bytes_writable(const page_run &run, const unsigned char *from, std::size_t count,
                        bool writable);

#endif

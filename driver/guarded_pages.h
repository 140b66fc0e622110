// SPDX-License-Identifier: MIT
// Pages for the further checks' buffers, each run of them followed by a page the program
// cannot access, so that a library reading or writing past a buffer placed at the run's end
// faults inside the call. One implementation file per platform; the build picks it.
#ifndef KESTREL_GUARDED_PAGES_H
#define KESTREL_GUARDED_PAGES_H

#include <cstddef>

struct page_run {
    unsigned char *start;
    // Whole pages of the size the system reports at run time; start + size is inaccessible.
    std::size_t size;
};

// Maps at least `bytes` readable and writable bytes before an inaccessible page. The pages
// stay mapped until the process ends. False when the system refuses.
bool map_guarded_pages(std::size_t bytes, page_run &run);

// Whether the run can be written to; false when the system refuses the change.
bool set_pages_writable(const page_run &run, bool writable);

#endif

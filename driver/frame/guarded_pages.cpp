// SPDX-License-Identifier: MIT
// What both platforms share: the whole pages that hold a range of bytes.
#include "frame/guarded_pages.h"

bool set_bytes_writable(const page_run &run, const unsigned char *from, std::size_t count,
                        bool writable)
{
    const auto first = static_cast<std::size_t>(from - run.start) / run.page * run.page;
    const std::size_t end = static_cast<std::size_t>(from - run.start) + count;
    const std::size_t last = (end + run.page - 1) / run.page * run.page;
    const page_run part{run.start + first, (last < run.size ? last : run.size) - first, run.page};
    return set_pages_writable(part, writable);
}

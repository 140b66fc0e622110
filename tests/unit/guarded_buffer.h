// SPDX-License-Identifier: MIT
// A buffer whose last byte sits right before an unmapped page, so reading or writing one byte
// past its end faults at once instead of passing unnoticed.
#ifndef KESTREL_TESTS_GUARDED_BUFFER_H
#define KESTREL_TESTS_GUARDED_BUFFER_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>

class guarded_buffer {
public:
    explicit guarded_buffer(std::size_t size)
    {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        pages_ = (size + page_ - 1) / page_ + 1;
        void *base = mmap(nullptr, pages_ * page_, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            throw std::runtime_error("mmap failed");
        }
        base_ = static_cast<unsigned char *>(base);
        unsigned char *guard = base_ + (pages_ - 1) * page_;
        if (mprotect(guard, page_, PROT_NONE) != 0) {
            throw std::runtime_error("mprotect failed");
        }
        data_ = guard - size;
    }
    guarded_buffer(const guarded_buffer &) = delete;
    guarded_buffer &operator=(const guarded_buffer &) = delete;
    ~guarded_buffer()
    {
        munmap(base_, pages_ * page_);
    }

    unsigned char *data()
    {
        return data_;
    }
    // The first byte that must never be touched.
    unsigned char *end()
    {
        return base_ + (pages_ - 1) * page_;
    }

private:
    std::size_t page_ = 0;
    std::size_t pages_ = 0;
    unsigned char *base_ = nullptr;
    unsigned char *data_ = nullptr;
};

#endif

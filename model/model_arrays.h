// Allocation of the model's arrays.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

// A fresh array of n value-initialised elements. Large arrays ask for huge
// pages first: faulting in a big model's arrays 4 KB at a time costs more
// than the reading that fills them.
template <class T>
inline void sizeArray(std::vector<T>& v, size_t n) {
    std::vector<T> fresh;
    fresh.reserve(n);
    const size_t bytes = n * sizeof(T);
    constexpr size_t kHuge = size_t{2} << 20;
    if (bytes >= 2 * kHuge) {
        const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        uintptr_t begin = (reinterpret_cast<uintptr_t>(fresh.data()) + page - 1) & ~(page - 1);
        uintptr_t end = (reinterpret_cast<uintptr_t>(fresh.data()) + bytes) & ~(page - 1);
        // Advice only: where the kernel has no huge pages, small ones serve.
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    fresh.resize(n);
    v.swap(fresh);
}


// Allocation of the model's arrays.
#pragma once

#include "parallel.h"
#include "read_options.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// A fresh array of n elements, all zero. The kernel clears every page it
// hands out; with a ModelAllocator those zeros are the array's (nothing
// writes them again). A large array's pages are faulted in beforehand, in
// one call on one thread or shared out among several: a fault for each 4 KB
// page as the reading first writes it costs more. Huge pages only where the
// options ask for them.
template <class T, class Allocator>
void sizeArray(std::vector<T, Allocator>& v, size_t n) {
    std::vector<T, Allocator> fresh;
    fresh.reserve(n);
    const size_t bytes = n * sizeof(T);
    constexpr size_t kHuge = size_t{2} << 20;
    if (bytes >= 2 * kHuge) {
        const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(fresh.data()) + page - 1) & ~(page - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(fresh.data()) + bytes) & ~(page - 1);
        if (end > begin) {
            // Advice only: where the kernel has no huge pages, small ones
            // serve, and where it cannot populate, the zeros fault them in.
            if (hugePages()) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
            const unsigned threads = static_cast<unsigned>(std::min<size_t>(readThreads(), bytes / (2 * kHuge)));
            if (threads > 1) {
                const size_t runs = (end - begin + kHuge - 1) / kHuge;
                runPieces(threads, threads, [&](size_t piece, unsigned) {
                    const uintptr_t from = begin + runs * piece / threads * kHuge;
                    const uintptr_t to = std::min(end, begin + runs * (piece + 1) / threads * kHuge);
                    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
                });
            } else {
                madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
            }
        }
    }
    fresh.resize(n);
    v.swap(fresh);
}

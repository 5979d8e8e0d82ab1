// Allocation of the model's arrays.
#pragma once

#include "parallel.h"
#include "read_options.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// Work on a large block's pages goes in runs of this many bytes (a huge
// page), one thread for every two runs, as many as the options allow.
constexpr size_t kPageRun = size_t{2} << 20;

inline unsigned pageThreads(size_t bytes) {
    return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>(readThreads(), bytes / (2 * kPageRun))));
}

// Gives the kernel `advice` (madvise) for the whole pages of the `bytes` at
// p, in one call on one thread, or shared out among `threads` in whole
// runs of kPageRun.
inline void adviseWholePages(const void* p, size_t bytes, int advice, unsigned threads) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
    if (end <= begin) return;
    if (threads <= 1) {
        madvise(reinterpret_cast<void*>(begin), end - begin, advice);
        return;
    }
    const size_t runs = (end - begin + kPageRun - 1) / kPageRun;
    runPieces(threads, threads, [&](size_t piece, unsigned) {
        const uintptr_t from = begin + runs * piece / threads * kPageRun;
        const uintptr_t to = std::min(end, begin + runs * (piece + 1) / threads * kPageRun);
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, advice);
    });
}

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
    if (bytes >= 2 * kPageRun) {
        // Advice only: where the kernel has no huge pages, small ones
        // serve, and where it cannot populate, the zeros fault them in.
        if (hugePages()) adviseWholePages(fresh.data(), bytes, MADV_HUGEPAGE, 1);
        adviseWholePages(fresh.data(), bytes, MADV_POPULATE_WRITE, pageThreads(bytes));
    }
    fresh.resize(n);
    v.swap(fresh);
}

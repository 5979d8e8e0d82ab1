// The small pool that runs a large model's work in pieces on several
// threads: the reader's ranges and pieces, the faulting-in of fresh arrays,
// the face normals.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

// Runs work(piece, worker) for pieces 0 to count - 1 (count >= 1) on up to
// `threads` threads, the calling one among them; each thread passes its own
// worker number, 0 to threads - 1, and takes the next piece when it is
// done. Piece 0 always runs on the calling thread, as worker 0.
template <class Work>
void runPieces(size_t count, unsigned threads, Work&& work) {
    std::atomic<size_t> next{1};
    auto worker = [&](unsigned id) {
        for (size_t piece; (piece = next.fetch_add(1)) < count;) work(piece, id);
    };
    std::vector<std::thread> pool;
    for (unsigned id = 1; id < threads && id < count; ++id) {
        try {
            pool.emplace_back(worker, id);
        } catch (const std::system_error&) {
            break; // the threads there are take the rest
        }
    }
    work(size_t{0}, 0u);
    worker(0);
    for (std::thread& t : pool) t.join();
}

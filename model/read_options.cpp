// The reading options as the process set them (setObjReadOptions).
#include "read_options.h"

#include "obj_model.h"
#include "text_stream.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace {

ObjReadOptions options;

constexpr unsigned kMaxThreads = 16;

} // namespace

void setObjReadOptions(const ObjReadOptions& o) {
    options = o;
    TextStream::setInputLimit(o.maxInputBytes);
    TextStream::setFastPaths(o.fastPaths);
}

// The processors this process may run on: fewer than the machine has
// where it was started on some of them (taskset, a container's cpuset).
unsigned processorsToRunOn() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

unsigned readThreads() {
    unsigned n = options.threads ? options.threads : processorsToRunOn();
    return std::clamp(n, 1u, kMaxThreads);
}

uint64_t minPieceBytes() { return options.minPieceBytes; }

bool fastPaths() { return options.fastPaths; }

bool hugePages() { return options.hugePages; }

// The reading options as the process set them (setObjReadOptions).
#include "read_options.h"

#include "obj_model.h"
#include "text_stream.h"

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

unsigned readThreads() {
    unsigned n = options.threads ? options.threads : std::thread::hardware_concurrency();
    return std::clamp(n, 1u, kMaxThreads);
}

uint64_t minPieceBytes() { return options.minPieceBytes; }

bool fastPaths() { return options.fastPaths; }

bool hugePages() { return options.hugePages; }

// The fuzz target: any bytes as an image file. decodeImage must return,
// with or without an image, and never crash, hang, leak or read outside
// the bytes it was given; an image it returns has every pixel it claims.
#include "d3dx9/image.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Smaller than a device's limit, so that a legal but large image keeps
    // the run's memory in bounds; the checks are the same.
    port::d3dx9::ImageLimits limits;
    limits.maxWidth = 1024;
    limits.maxHeight = 1024;
    port::d3dx9::Image image;
    std::string reason;
    if (port::d3dx9::decodeImage(data, size, limits, &image, &reason)) {
        if (image.width == 0 || image.height == 0 || image.width > limits.maxWidth || image.height > limits.maxHeight ||
            image.bgra.size() != size_t(image.width) * image.height * 4)
            std::abort();
    } else if (reason.empty() || !image.bgra.empty()) {
        std::abort();
    }
    return 0;
}

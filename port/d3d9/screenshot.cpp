#include "d3d9/screenshot.h"

#include <cstdio>
#include <cstdlib>

// Our own copy of the writer, kept static so that it cannot clash with
// another piece of the port compiling stb_image_write too.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace port::d3d9 {
namespace {

struct Kept {
    std::vector<unsigned char> bgra;
    unsigned width = 0, height = 0;
    std::string path;
    bool installed = false;
};

Kept& kept() {
    static auto* k = new Kept; // read by the exit handler, after static destructors may have run
    return *k;
}

void writeAtExit() {
    if (!kept().path.empty()) writeScreenshot(kept().path);
}

} // namespace

void keepPresentedFrame(const std::vector<unsigned char>& bgra, unsigned width, unsigned height) {
    kept().bgra = bgra;
    kept().width = width;
    kept().height = height;
}

void installScreenshotAtExit(const std::string& path) {
    kept().path = path;
    if (kept().installed) return;
    kept().installed = true;
    std::atexit(writeAtExit);
}

bool writeScreenshot(const std::string& path) {
    const Kept& k = kept();
    if (k.bgra.empty()) {
        std::fprintf(stderr, "port: --screenshot %s: nothing was presented\n", path.c_str());
        return false;
    }
    return writePng(path, k.bgra.data(), k.width, k.height);
}

bool writePng(const std::string& path, const unsigned char* bgra, unsigned width, unsigned height) {
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
        rgb[i * 3 + 0] = bgra[i * 4 + 2];
        rgb[i * 3 + 1] = bgra[i * 4 + 1];
        rgb[i * 3 + 2] = bgra[i * 4 + 0];
    }
    int ok = stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 3, rgb.data(),
                            static_cast<int>(width) * 3);
    if (!ok) std::fprintf(stderr, "port: --screenshot %s: cannot write the file\n", path.c_str());
    return ok != 0;
}

} // namespace port::d3d9

// Pictures as the tool reads, compares and writes them: B, G, R, A bytes
// per pixel (the device's A8R8G8B8 in memory), rows top first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lensref {

struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> bgra; // width * height * 4

    const uint8_t* pixel(unsigned x, unsigned y) const { return &bgra[(size_t(y) * width + x) * 4]; }
    uint8_t* pixel(unsigned x, unsigned y) { return &bgra[(size_t(y) * width + x) * 4]; }
};

// Reads a PNG (or any image the port's texture loader decodes). False with
// a short reason ("is a directory", "cannot be read", the decoder's word).
bool readPicture(const std::string& path, Picture* picture, std::string* reason);

// Writes an opaque PNG. False with the reason when the file could not be
// written completely: a missing directory, a full disc.
bool writePicture(const std::string& path, const Picture& picture, std::string* reason);

} // namespace lensref

// Images on their way into and out of textures: decoded files, the box
// filter that builds mip chains, and the pixel layout both share.
//
// Pixels are kept in the byte order of D3DFMT_A8R8G8B8 in memory (blue,
// green, red, alpha), so a row copies straight into a locked texture level.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace port::d3dx9 {

struct Image {
    unsigned width = 0;
    unsigned height = 0;
    bool hasAlpha = false;     // the file carries alpha: A8R8G8B8, else X8R8G8B8 (alpha bytes 255)
    std::vector<uint8_t> bgra; // width * height * 4 bytes, rows top first, no padding
};

// The largest image a caller can take (the device's texture limit). The
// size a file declares is checked against it before any pixel memory is
// taken.
struct ImageLimits {
    unsigned maxWidth = 8192;
    unsigned maxHeight = 8192;
};

// Decodes a BMP (1, 4, 8, 16, 24 and 32 bits, either row order), PNG
// (libpng), JPEG (libjpeg) or TGA (uncompressed or run-length, colour,
// grey or palettised) file held in memory. Nothing else is decoded. False
// with a short reason when the bytes are not one of those, are damaged or
// cut short, or declare a size beyond the limits.
bool decodeImage(const uint8_t* bytes, size_t size, const ImageLimits& limits, Image* image, std::string* reason);

// Reads and decodes a file. On failure returns the HRESULT the library
// reports for it (file not found, unreadable, undecodable) and the reason.
HRESULT loadImageFile(const char* path, const ImageLimits& limits, Image* image, std::string* reason);

// Number of levels of a full mip chain down to 1 x 1.
unsigned fullMipCount(unsigned width, unsigned height);

// The next level of a mip chain: max(1, floor(n / 2)) on each axis, each
// destination pixel the area-weighted mean of the source pixels under it,
// so odd sizes keep their last row and column.
Image boxDownsample(const Image& source);

} // namespace port::d3dx9

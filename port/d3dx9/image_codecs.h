// The decoders behind decodeImage, one per file format. Each is handed a
// file already known to be of its format and checks the size the file
// declares against the limits before it takes any memory for pixels; each
// fails on a file that ends before its image does.
#pragma once

#include "d3dx9/image.h"

namespace port::d3dx9 {

bool decodePng(const uint8_t* bytes, size_t size, const ImageLimits& limits, Image* image, std::string* reason);
bool decodeJpeg(const uint8_t* bytes, size_t size, const ImageLimits& limits, Image* image, std::string* reason);
// BMP and TGA, through our own copy of stb_image built with those two
// formats only.
bool decodeBmpOrTga(const uint8_t* bytes, size_t size, bool bmp, const ImageLimits& limits, Image* image,
                    std::string* reason);

// "W x H is larger than the largest texture, MW x MH", or empty when it fits.
std::string sizeRefusal(uint64_t width, uint64_t height, const ImageLimits& limits);

} // namespace port::d3dx9

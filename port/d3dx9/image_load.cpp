// Image files into pixels: the file read whole, its format told by its
// first bytes, and each format to its decoder: PNG to libpng, JPEG to
// libjpeg, BMP and TGA to our own copy of stb_image. Nothing else is
// decoded, however the file is named.
//
// stb_image decodes whatever layout it is given but trusts the header: it
// takes the memory the header asks for and reads past the end of the file
// as zeros. So before it runs, the header is read here: the size must fit
// the caller's limits and the file must hold all the pixel data the
// header declares.
//
// stb_image reads every BMP the loader must take: palettised 1, 4 and 8
// bits, 16 bits (5-5-5 or bit fields), 24 and 32 bits, bottom-up and
// top-down; RLE-compressed BMPs are refused as undecodable. What stays
// ours is the choice of format: whether the file really has alpha.
#include "d3dx9/image_codecs.h"

#include <d3dx9.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>

// Our own copy of the decoder, static and with only the two formats it is
// trusted with, so that no other decoder of the library can be reached
// from a file, and no clash with another copy elsewhere in a program.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 65535
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace port::d3dx9 {

namespace {

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): what the platform's loaders
// report for a path that names nothing.
constexpr HRESULT kFileNotFound = MAKE_HRESULT(1, 7, 2);

struct StbiFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

uint32_t readLe32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

enum class Format { Unknown, Bmp, Png, Jpeg, Tga };

// The fields of a TGA header the checks need; not valid when the header is
// not one stb_image's TGA reader takes.
struct TgaHeader {
    bool valid = false;
    unsigned idLength = 0;
    bool indexed = false;
    bool runLength = false;
    unsigned paletteStart = 0, paletteLength = 0, paletteBits = 0;
    unsigned width = 0, height = 0, bitsPerPixel = 0;
};

TgaHeader readTgaHeader(const uint8_t* bytes, size_t size) {
    TgaHeader h;
    if (size < 18) return h;
    auto depth = [](unsigned bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; };
    const unsigned colorMapType = bytes[1], type = bytes[2];
    h.idLength = bytes[0];
    h.indexed = colorMapType == 1;
    h.paletteStart = readLe16(bytes + 3);
    h.paletteLength = readLe16(bytes + 5);
    h.paletteBits = bytes[7];
    h.width = readLe16(bytes + 12);
    h.height = readLe16(bytes + 14);
    h.bitsPerPixel = bytes[16];
    if (colorMapType > 1) return h;
    if (h.indexed ? (type != 1 && type != 9) || !depth(h.paletteBits)
                  : type != 2 && type != 3 && type != 10 && type != 11)
        return h;
    if (h.width == 0 || h.height == 0 || !depth(h.bitsPerPixel)) return h;
    if (h.indexed && h.bitsPerPixel != 8 && h.bitsPerPixel != 16) return h;
    h.runLength = type >= 9;
    h.valid = true;
    return h;
}

Format sniff(const uint8_t* bytes, size_t size) {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 8 && std::memcmp(bytes, kPngSignature, 8) == 0) return Format::Png;
    if (size >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) return Format::Jpeg;
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return Format::Bmp;
    // TGA has no signature: a header stb_image's reader accepts is the test.
    if (readTgaHeader(bytes, size).valid) return Format::Tga;
    return Format::Unknown;
}

// A 32-bit BMP with the plain 40-byte header and no compression has no
// alpha mask: its fourth byte is padding (often zero, sometimes junk), so
// the image is opaque whatever stb_image makes of it. Bit-field and V4/V5
// headers say so themselves, and stb_image reads their masks.
bool isBmpWithPaddingByte(const uint8_t* bytes, size_t size) {
    if (size < 34) return false;
    uint32_t headerSize = readLe32(bytes + 14);
    uint16_t bitsPerPixel = readLe16(bytes + 28);
    uint32_t compression = readLe32(bytes + 30);
    return headerSize == 40 && bitsPerPixel == 32 && compression == 0;
}

// The size a BMP declares, and whether the rows of an uncompressed one
// are all there. A header stb_image will refuse anyway reports no size.
bool checkBmp(const uint8_t* bytes, size_t size, const ImageLimits& limits, std::string* reason) {
    if (size < 26) {
        *reason = "BMP header cut short";
        return false;
    }
    const uint64_t offset = readLe32(bytes + 10);
    const uint32_t headerSize = readLe32(bytes + 14);
    int64_t width = 0, height = 0;
    unsigned bitsPerPixel = 0;
    bool rows = true; // uncompressed: the pixel data's size follows from the header
    if (headerSize == 12) {
        width = readLe16(bytes + 18);
        height = readLe16(bytes + 20);
        bitsPerPixel = readLe16(bytes + 24);
    } else {
        if (size < 34) {
            *reason = "BMP header cut short";
            return false;
        }
        width = int32_t(readLe32(bytes + 18));
        height = int32_t(readLe32(bytes + 22));
        bitsPerPixel = readLe16(bytes + 28);
        const uint32_t compression = readLe32(bytes + 30);
        rows = compression == 0 || compression == 3; // stb_image refuses the others itself
    }
    if (width <= 0 || height == 0 || bitsPerPixel == 0) return true; // stb_image says why
    if (height < 0) height = -height;
    *reason = sizeRefusal(uint64_t(width), uint64_t(height), limits);
    if (!reason->empty()) return false;
    const uint64_t stride = ((uint64_t(width) * bitsPerPixel + 31) / 32) * 4;
    if (rows && offset + stride * uint64_t(height) > size) {
        *reason = "BMP pixel data cut short";
        return false;
    }
    return true;
}

// The size a TGA declares, and whether its palette and pixel data are all
// there: the pixel bytes of an uncompressed file, every packet of a
// run-length one, walked without decoding.
bool checkTga(const uint8_t* bytes, size_t size, const ImageLimits& limits, std::string* reason) {
    const TgaHeader h = readTgaHeader(bytes, size);
    *reason = sizeRefusal(h.width, h.height, limits);
    if (!reason->empty()) return false;
    const uint64_t pixelBytes = (h.bitsPerPixel + 7) / 8;
    uint64_t at = 18 + uint64_t(h.idLength);
    if (h.indexed) at += h.paletteStart + uint64_t(h.paletteLength) * ((h.paletteBits + 7) / 8);
    const uint64_t pixels = uint64_t(h.width) * h.height;
    bool whole = true;
    if (!h.runLength) {
        whole = at + pixels * pixelBytes <= size;
    } else {
        for (uint64_t done = 0; done < pixels;) {
            if (at >= size) {
                whole = false;
                break;
            }
            const uint8_t packet = bytes[at++];
            const uint64_t count = std::min<uint64_t>((packet & 0x7f) + 1, pixels - done);
            at += packet & 0x80 ? pixelBytes : count * pixelBytes;
            done += count;
        }
        whole = whole && at <= size;
    }
    if (!whole) {
        *reason = "TGA pixel data cut short";
        return false;
    }
    return true;
}

} // namespace

std::string sizeRefusal(uint64_t width, uint64_t height, const ImageLimits& limits) {
    if (width <= limits.maxWidth && height <= limits.maxHeight) return {};
    return std::to_string(width) + " x " + std::to_string(height) + " is larger than the largest texture, " +
           std::to_string(limits.maxWidth) + " x " + std::to_string(limits.maxHeight);
}

bool decodeBmpOrTga(const uint8_t* bytes, size_t size, bool bmp, const ImageLimits& limits, Image* image,
                    std::string* reason) {
    if (!(bmp ? checkBmp(bytes, size, limits, reason) : checkTga(bytes, size, limits, reason))) return false;
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, StbiFree> rgba(stbi_load_from_memory(bytes, int(size), &width, &height, &channels, 4));
    if (!rgba) {
        const char* why = stbi_failure_reason();
        *reason = std::string(bmp ? "BMP: " : "TGA: ") + (why ? why : "undecodable");
        return false;
    }
    if (width <= 0 || height <= 0) {
        *reason = "image without pixels";
        return false;
    }
    image->width = unsigned(width);
    image->height = unsigned(height);
    image->hasAlpha = (channels == 2 || channels == 4) && !(bmp && isBmpWithPaddingByte(bytes, size));
    size_t count = size_t(width) * size_t(height);
    image->bgra.resize(count * 4);
    const stbi_uc* src = rgba.get();
    uint8_t* dst = image->bgra.data();
    for (size_t i = 0; i < count; ++i, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = image->hasAlpha ? src[3] : 0xff;
    }
    return true;
}

bool decodeImage(const uint8_t* bytes, size_t size, const ImageLimits& limits, Image* image, std::string* reason) {
    if (size == 0) {
        *reason = "empty file";
        return false;
    }
    if (size > size_t(INT32_MAX)) {
        *reason = "file too large";
        return false;
    }
    *image = Image{};
    bool ok = false;
    switch (sniff(bytes, size)) {
    case Format::Png: ok = decodePng(bytes, size, limits, image, reason); break;
    case Format::Jpeg: ok = decodeJpeg(bytes, size, limits, image, reason); break;
    case Format::Bmp: ok = decodeBmpOrTga(bytes, size, true, limits, image, reason); break;
    case Format::Tga: ok = decodeBmpOrTga(bytes, size, false, limits, image, reason); break;
    case Format::Unknown: *reason = "not a BMP, PNG, JPEG or TGA file"; break;
    }
    if (!ok) *image = Image{}; // no half-decoded pixels reach a caller
    return ok;
}

HRESULT loadImageFile(const char* path, const ImageLimits& limits, Image* image, std::string* reason) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file) {
        int error = errno;
        *reason = std::strerror(error);
        return error == ENOENT || error == ENOTDIR ? kFileNotFound : E_FAIL;
    }
    // A directory opens on Linux; a device or a pipe would be read without
    // end. Only a regular file is an image file.
    struct stat info {};
    if (fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
        *reason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        return E_FAIL;
    }
    if (uint64_t(info.st_size) > uint64_t(INT32_MAX)) {
        *reason = "file too large";
        return D3DXERR_INVALIDDATA;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(info.st_size));
    uint8_t chunk[64 * 1024];
    for (;;) {
        size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < sizeof chunk) break;
    }
    if (std::ferror(file.get())) {
        *reason = std::strerror(errno);
        return E_FAIL;
    }
    if (!decodeImage(bytes.data(), bytes.size(), limits, image, reason)) return D3DXERR_INVALIDDATA;
    return S_OK;
}

} // namespace port::d3dx9

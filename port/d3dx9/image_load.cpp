// Image files through stb_image (Debian's libstb carries the decoder, so
// it is only declared here). stb_image reads every BMP the loader must
// take: palettised 1, 4 and 8 bits, 16 bits (5-5-5 or bit fields), 24 and
// 32 bits, bottom-up and top-down; RLE-compressed BMPs are refused as
// undecodable. What stays ours is the choice of format: whether the file
// really has alpha.
#include "d3dx9/image.h"

#include <d3dx9.h>

#include <stb_image.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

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

// A 32-bit BMP with the plain 40-byte header and no compression has no
// alpha mask: its fourth byte is padding (often zero, sometimes junk), so
// the image is opaque whatever stb_image makes of it. Bit-field and V4/V5
// headers say so themselves, and stb_image reads their masks.
bool isBmpWithPaddingByte(const uint8_t* bytes, size_t size) {
    if (size < 34 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    uint32_t headerSize = readLe32(bytes + 14);
    uint16_t bitsPerPixel = readLe16(bytes + 28);
    uint32_t compression = readLe32(bytes + 30);
    return headerSize == 40 && bitsPerPixel == 32 && compression == 0;
}

// stb_image reads past the end of a file as zeros, so a BMP cut short
// would load as an image with a black tail. The rows an uncompressed BMP
// declares must all be there.
bool isTruncatedBmp(const uint8_t* bytes, size_t size) {
    if (size < 26 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    const uint64_t offset = readLe32(bytes + 10);
    const uint32_t headerSize = readLe32(bytes + 14);
    int64_t width = 0, height = 0;
    unsigned bitsPerPixel = 0;
    if (headerSize == 12) {
        width = readLe16(bytes + 18);
        height = readLe16(bytes + 20);
        bitsPerPixel = readLe16(bytes + 24);
    } else {
        if (size < 34) return false;
        width = int32_t(readLe32(bytes + 18));
        height = int32_t(readLe32(bytes + 22));
        bitsPerPixel = readLe16(bytes + 28);
        const uint32_t compression = readLe32(bytes + 30);
        if (compression != 0 && compression != 3) return false; // stb_image refuses these itself
    }
    if (width <= 0 || height == 0 || bitsPerPixel == 0) return false;
    const uint64_t stride = ((uint64_t(width) * bitsPerPixel + 31) / 32) * 4;
    return offset + stride * uint64_t(height < 0 ? -height : height) > size;
}

} // namespace

bool decodeImage(const uint8_t* bytes, size_t size, Image* image, std::string* reason) {
    if (size == 0) {
        *reason = "empty file";
        return false;
    }
    if (size > size_t(INT32_MAX)) {
        *reason = "file too large";
        return false;
    }
    if (isTruncatedBmp(bytes, size)) {
        *reason = "BMP pixel data cut short";
        return false;
    }
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, StbiFree> rgba(
        stbi_load_from_memory(bytes, int(size), &width, &height, &channels, 4));
    if (!rgba) {
        const char* why = stbi_failure_reason();
        *reason = why ? why : "not an image";
        return false;
    }
    if (width <= 0 || height <= 0) {
        *reason = "image without pixels";
        return false;
    }
    image->width = unsigned(width);
    image->height = unsigned(height);
    image->hasAlpha = (channels == 2 || channels == 4) && !isBmpWithPaddingByte(bytes, size);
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

HRESULT loadImageFile(const char* path, Image* image, std::string* reason) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file) {
        int error = errno;
        *reason = std::strerror(error);
        return error == ENOENT || error == ENOTDIR ? kFileNotFound : E_FAIL;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[64 * 1024];
    for (;;) {
        size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < sizeof chunk) break;
    }
    if (std::ferror(file.get())) {
        // A directory opens on Linux and fails on the first read (EISDIR).
        *reason = std::strerror(errno);
        return E_FAIL;
    }
    if (!decodeImage(bytes.data(), bytes.size(), image, reason)) return D3DXERR_INVALIDDATA;
    return S_OK;
}

} // namespace port::d3dx9

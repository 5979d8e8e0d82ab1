#include "picture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "d3dx9/image.h"

// A copy of the writer of our own, static so that it cannot clash with the
// port's.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace lensref {

bool readPicture(const std::string& path, Picture* picture, std::string* reason) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        *reason = "is a directory";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *reason = std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *reason = "cannot be read";
        return false;
    }
    port::d3dx9::Image image;
    std::string why;
    if (!port::d3dx9::decodeImage(bytes.data(), bytes.size(), port::d3dx9::ImageLimits{}, &image, &why)) {
        *reason = "not a picture (" + why + ")";
        return false;
    }
    picture->width = image.width;
    picture->height = image.height;
    picture->bgra = std::move(image.bgra);
    return true;
}

namespace {

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

} // namespace

bool writePicture(const std::string& path, const Picture& picture, std::string* reason) {
    std::vector<uint8_t> rgb(size_t(picture.width) * picture.height * 3);
    for (size_t i = 0, n = size_t(picture.width) * picture.height; i < n; ++i) {
        rgb[i * 3 + 0] = picture.bgra[i * 4 + 2];
        rgb[i * 3 + 1] = picture.bgra[i * 4 + 1];
        rgb[i * 3 + 2] = picture.bgra[i * 4 + 0];
    }
    std::vector<uint8_t> png;
    if (!stbi_write_png_to_func(appendBytes, &png, int(picture.width), int(picture.height), 3, rgb.data(),
                                int(picture.width) * 3)) {
        *reason = "cannot encode the picture";
        return false;
    }
    // Every step is checked: a full disc shows only in fwrite or fclose.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        *reason = std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    int writeErrno = errno;
    written = std::fflush(file) == 0 && written;
    if (!written && writeErrno == 0) writeErrno = errno;
    bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        *reason = std::strerror(written ? errno : writeErrno);
        return false;
    }
    return true;
}

} // namespace lensref

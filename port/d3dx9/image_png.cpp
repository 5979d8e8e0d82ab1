// PNG through libpng, every colour type, bit depth, palette, transparency
// chunk and interlace turned into 8-bit B, G, R, A rows. Samples are
// scaled, not gamma-corrected: a 16-bit file gives the same pixels as the
// 8-bit file of the same picture, as the platform's loader does.
//
// libpng reports errors by longjmp to the setjmp below. decodePng's own
// locals are plain C objects declared before it, and no C++ object is
// alive in between, so the jump skips nothing.
#include "d3dx9/image_codecs.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace port::d3dx9 {

namespace {

uint32_t readBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// libpng reads no further than the image data needs and never looks for
// the end chunk, so a file cut after its pixels would pass. Every chunk up
// to IEND must be whole.
bool hasAllChunks(const uint8_t* bytes, size_t size) {
    size_t at = 8;
    for (;;) {
        if (size - at < 12) return false;
        const uint32_t length = readBe32(bytes + at);
        if (length > 0x7fffffffu || size - at - 12 < length) return false;
        if (std::memcmp(bytes + at + 4, "IEND", 4) == 0) return true;
        at += 12 + size_t(length);
    }
}

struct Source {
    const uint8_t* bytes;
    size_t size;
    size_t at;
    char message[128];
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
    Source* source = static_cast<Source*>(png_get_io_ptr(png));
    if (source->size - source->at < count) png_error(png, "PNG cut short");
    std::memcpy(out, source->bytes + source->at, count);
    source->at += count;
}

void onPngError(png_structp png, png_const_charp message) {
    Source* source = static_cast<Source*>(png_get_error_ptr(png));
    std::strncpy(source->message, message, sizeof source->message - 1);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {} // damaged ancillary chunks: libpng skips them

} // namespace

bool decodePng(const uint8_t* bytes, size_t size, const ImageLimits& limits, Image* image, std::string* reason) {
    if (!hasAllChunks(bytes, size)) {
        *reason = "PNG cut short";
        return false;
    }
    Source source{bytes, size, 0, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *reason = "PNG: out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        // libpng's messages are short and may lack a prefix.
        *reason = std::strncmp(source.message, "PNG", 3) == 0 ? source.message : std::string("PNG: ") + source.message;
        return false;
    }
    png_set_read_fn(png, &source, readFromMemory);
    png_set_sig_bytes(png, 0);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    // The header alone is read so far: no row has memory yet.
    if (!sizeRefusal(width, height, limits).empty()) {
        png_destroy_read_struct(&png, &info, nullptr);
        *reason = sizeRefusal(width, height, limits);
        return false;
    }
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    image->hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || transparency;

    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (transparency) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_scale_16(png);
    if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    if (!image->hasAlpha) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    image->width = width;
    image->height = height;
    image->bgra.assign(size_t(width) * height * 4, 0);
    if (png_get_rowbytes(png, info) != size_t(width) * 4) png_error(png, "unexpected row layout");
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, image->bgra.data() + size_t(y) * width * 4, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace port::d3dx9

// Image files made byte by byte for the loader's tests and the fuzz
// target's seeds: BMPs of every depth and row order, PNGs of every colour
// type (libpng), JPEGs (libjpeg) and TGAs of every layout the loader
// takes, each from a function giving the colour of every pixel.
#pragma once

#include <png.h>
#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace image_files {

using ColorAt = std::function<uint32_t(int x, int y)>; // ARGB of each pixel

inline void put16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

struct BmpLayout {
    int width, height;
    int bitsPerPixel; // 1, 4, 8 (palettised), 16 (5-5-5), 24, 32
    bool topDown;
    bool alphaMask; // 32 bits: V4 header with bit fields and an alpha mask
    ColorAt color;
};

// A BMP as a paint program writes one: file header, info header (40
// bytes, or 108 for bit fields with alpha), palette, rows padded to four
// bytes, bottom row first unless the height is negative.
inline std::vector<uint8_t> makeBmp(const BmpLayout& layout) {
    std::vector<uint32_t> palette;
    auto indexOf = [&](uint32_t c) {
        for (size_t i = 0; i < palette.size(); ++i)
            if (palette[i] == c) return unsigned(i);
        palette.push_back(c);
        return unsigned(palette.size() - 1);
    };
    const bool palettised = layout.bitsPerPixel <= 8;
    std::vector<std::vector<unsigned>> indices(layout.height, std::vector<unsigned>(layout.width));
    if (palettised) {
        for (int y = 0; y < layout.height; ++y)
            for (int x = 0; x < layout.width; ++x) indices[y][x] = indexOf(layout.color(x, y) | 0xff000000u);
    }
    const unsigned headerSize = layout.alphaMask ? 108 : 40;
    const unsigned paletteBytes = palettised ? unsigned(palette.size()) * 4 : 0;
    const unsigned stride = ((layout.width * layout.bitsPerPixel + 31) / 32) * 4;
    const unsigned offset = 14 + headerSize + paletteBytes;

    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + stride * layout.height);
    put32(out, 0);
    put32(out, offset);
    put32(out, headerSize);
    put32(out, uint32_t(layout.width));
    put32(out, uint32_t(layout.topDown ? -layout.height : layout.height));
    put16(out, 1);
    put16(out, unsigned(layout.bitsPerPixel));
    put32(out, layout.alphaMask ? 3 : 0); // BI_BITFIELDS or BI_RGB
    put32(out, stride * layout.height);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, palettised ? uint32_t(palette.size()) : 0);
    put32(out, 0);
    if (layout.alphaMask) {
        put32(out, 0x00ff0000);
        put32(out, 0x0000ff00);
        put32(out, 0x000000ff);
        put32(out, 0xff000000);
        put32(out, 0x73524742); // 'sRGB'
        for (int i = 0; i < 12; ++i) put32(out, 0);
    }
    for (uint32_t c : palette) put32(out, c & 0x00ffffff);
    for (int row = 0; row < layout.height; ++row) {
        const int y = layout.topDown ? row : layout.height - 1 - row;
        std::vector<uint8_t> bytes(stride, 0);
        for (int x = 0; x < layout.width; ++x) {
            const uint32_t c = layout.color(x, y);
            switch (layout.bitsPerPixel) {
            case 1: bytes[x / 8] |= uint8_t(indices[y][x] << (7 - x % 8)); break;
            case 4: bytes[x / 2] |= uint8_t(indices[y][x] << (x % 2 ? 0 : 4)); break;
            case 8: bytes[x] = uint8_t(indices[y][x]); break;
            case 16: {
                const unsigned v = ((c >> 19) & 0x1f) << 10 | ((c >> 11) & 0x1f) << 5 | ((c >> 3) & 0x1f);
                bytes[x * 2] = uint8_t(v);
                bytes[x * 2 + 1] = uint8_t(v >> 8);
                break;
            }
            case 24:
            case 32:
                for (int i = 0; i < layout.bitsPerPixel / 8; ++i)
                    bytes[x * (layout.bitsPerPixel / 8) + i] = uint8_t(c >> (8 * i));
                break;
            }
        }
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

struct PngLayout {
    int width, height;
    int colorType; // PNG_COLOR_TYPE_GRAY, _GRAY_ALPHA, _PALETTE, _RGB, _RGB_ALPHA
    int bitDepth;  // 8 or 16 (1, 2, 4 for grey and palette too)
    bool interlaced;
    bool transparency; // a tRNS chunk (palette entries, or one grey or RGB colour)
    ColorAt color;
};

// A PNG through libpng's writer; grey levels take the colour's blue byte,
// palette entries the colours in order of appearance.
inline std::vector<uint8_t> makePng(const PngLayout& l) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::abort();
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(l.width), png_uint_32(l.height), l.bitDepth, l.colorType,
                 l.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<uint32_t> palette;
    std::vector<std::vector<uint8_t>> rows(size_t(l.height));
    const int channels = l.colorType == PNG_COLOR_TYPE_GRAY || l.colorType == PNG_COLOR_TYPE_PALETTE ? 1
                         : l.colorType == PNG_COLOR_TYPE_GRAY_ALPHA                                  ? 2
                         : l.colorType == PNG_COLOR_TYPE_RGB                                         ? 3
                                                                                                     : 4;
    for (int y = 0; y < l.height; ++y) {
        std::vector<unsigned> samples;
        for (int x = 0; x < l.width; ++x) {
            const uint32_t c = l.color(x, y);
            const unsigned a = c >> 24, r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
            switch (l.colorType) {
            case PNG_COLOR_TYPE_PALETTE: {
                size_t i = 0;
                while (i < palette.size() && palette[i] != c) ++i;
                if (i == palette.size()) palette.push_back(c);
                samples.push_back(unsigned(i));
                break;
            }
            case PNG_COLOR_TYPE_GRAY: samples.push_back(b); break;
            case PNG_COLOR_TYPE_GRAY_ALPHA: samples.insert(samples.end(), {b, a}); break;
            case PNG_COLOR_TYPE_RGB: samples.insert(samples.end(), {r, g, b}); break;
            default: samples.insert(samples.end(), {r, g, b, a}); break;
            }
        }
        std::vector<uint8_t>& row = rows[size_t(y)];
        row.assign((size_t(l.width) * channels * l.bitDepth + 7) / 8, 0);
        for (size_t i = 0; i < samples.size(); ++i) {
            unsigned v = samples[i];
            if (l.bitDepth == 16) {
                row[i * 2] = uint8_t(v); // the byte repeated: 0xab becomes 0xabab
                row[i * 2 + 1] = uint8_t(v);
            } else if (l.bitDepth == 8) {
                row[i] = uint8_t(v);
            } else {
                if (l.colorType != PNG_COLOR_TYPE_PALETTE) v >>= 8 - l.bitDepth;
                const size_t bit = i * size_t(l.bitDepth);
                row[bit / 8] |= uint8_t(v << (8 - l.bitDepth - bit % 8));
            }
        }
    }
    if (l.colorType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> entries;
        std::vector<png_byte> alpha;
        for (uint32_t c : palette) {
            entries.push_back({png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
            alpha.push_back(png_byte(c >> 24));
        }
        png_set_PLTE(png, info, entries.data(), int(entries.size()));
        if (l.transparency) png_set_tRNS(png, info, alpha.data(), int(alpha.size()), nullptr);
    } else if (l.transparency) {
        // The colour of pixel (0, 0) is the transparent one.
        const uint32_t c = l.color(0, 0);
        png_color_16 key{};
        const unsigned scale = l.bitDepth == 16 ? 0x101 : 1;
        key.gray = png_uint_16((c & 0xff) >> (l.bitDepth < 8 ? 8 - l.bitDepth : 0)) * png_uint_16(scale);
        key.red = png_uint_16(((c >> 16) & 0xff) * scale);
        key.green = png_uint_16(((c >> 8) & 0xff) * scale);
        key.blue = png_uint_16((c & 0xff) * scale);
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    png_set_rows(png, info, pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A JPEG through libjpeg's writer: colour or grey (the blue byte),
// baseline or progressive.
inline std::vector<uint8_t> makeJpeg(int width, int height, bool grey, bool progressive, const ColorAt& color) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            const uint32_t c = color(x, y);
            if (grey) row[size_t(x)] = uint8_t(c);
            else {
                row[size_t(x) * 3] = uint8_t(c >> 16);
                row[size_t(x) * 3 + 1] = uint8_t(c >> 8);
                row[size_t(x) * 3 + 2] = uint8_t(c);
            }
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

struct TgaLayout {
    int width, height;
    int type;         // 1 palettised, 2 colour, 3 grey; +8 run-length coded
    int bitsPerPixel; // 8 (grey, palette index), 16 (5-5-5), 24, 32
    bool topDown;
    ColorAt color;
};

// A TGA; run-length files code runs of equal pixels as repeat packets and
// the rest as raw packets, never across a row.
inline std::vector<uint8_t> makeTga(const TgaLayout& l) {
    const int base = l.type & 7;
    const bool rle = l.type & 8;
    std::vector<uint32_t> palette;
    auto pixelBytes = [&](uint32_t c) {
        std::vector<uint8_t> b;
        if (base == 1) {
            size_t i = 0;
            while (i < palette.size() && palette[i] != c) ++i;
            if (i == palette.size()) palette.push_back(c);
            b.push_back(uint8_t(i));
        } else if (base == 3) {
            b.push_back(uint8_t(c));
        } else if (l.bitsPerPixel == 16) {
            const unsigned v = ((c >> 19) & 0x1f) << 10 | ((c >> 11) & 0x1f) << 5 | ((c >> 3) & 0x1f);
            b = {uint8_t(v), uint8_t(v >> 8)};
        } else {
            b = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
            if (l.bitsPerPixel == 32) b.push_back(uint8_t(c >> 24));
        }
        return b;
    };
    std::vector<uint8_t> pixels;
    for (int row = 0; row < l.height; ++row) {
        const int y = l.topDown ? row : l.height - 1 - row;
        std::vector<std::vector<uint8_t>> line;
        for (int x = 0; x < l.width; ++x) line.push_back(pixelBytes(l.color(x, y)));
        if (!rle) {
            for (auto& p : line) pixels.insert(pixels.end(), p.begin(), p.end());
            continue;
        }
        for (size_t x = 0; x < line.size();) {
            size_t run = 1;
            while (x + run < line.size() && run < 128 && line[x + run] == line[x]) ++run;
            if (run > 1) {
                pixels.push_back(uint8_t(0x80 | (run - 1)));
                pixels.insert(pixels.end(), line[x].begin(), line[x].end());
                x += run;
                continue;
            }
            size_t raw = 1;
            while (x + raw < line.size() && raw < 128 &&
                   !(x + raw + 1 < line.size() && line[x + raw] == line[x + raw + 1]))
                ++raw;
            pixels.push_back(uint8_t(raw - 1));
            for (size_t i = 0; i < raw; ++i) pixels.insert(pixels.end(), line[x + i].begin(), line[x + i].end());
            x += raw;
        }
    }
    std::vector<uint8_t> out = {0, uint8_t(base == 1 ? 1 : 0), uint8_t(l.type)};
    put16(out, 0);
    put16(out, base == 1 ? unsigned(palette.size()) : 0);
    out.push_back(base == 1 ? 24 : 0);
    put16(out, 0);
    put16(out, 0);
    put16(out, unsigned(l.width));
    put16(out, unsigned(l.height));
    out.push_back(uint8_t(l.bitsPerPixel));
    out.push_back(uint8_t((l.topDown ? 0x20 : 0) | (l.bitsPerPixel == 32 ? 8 : 0)));
    for (uint32_t c : palette) out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

} // namespace image_files

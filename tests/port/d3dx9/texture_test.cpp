// Textures from files on the real device: BMPs of every bit depth and row
// order written here byte by byte, their pixels read back from the managed
// texture, the box-filtered mip chain of odd sizes, a PNG round trip
// through D3DXSaveSurfaceToFile, and the failures a loader must report.
#include "test_device.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stb_image_write.h>
#include <sys/stat.h>

namespace {

using d3dx9_test::DeviceSuite;
using d3dx9_test::scratchPath;

void put16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

struct BmpLayout {
    int width, height;
    int bitsPerPixel;   // 1, 4, 8 (palettised), 16 (5-5-5), 24, 32
    bool topDown;
    bool alphaMask;     // 32 bits: V4 header with bit fields and an alpha mask
    std::function<uint32_t(int x, int y)> color; // ARGB of each pixel
};

// A BMP as a paint program writes one: file header, info header (40
// bytes, or 108 for bit fields with alpha), palette, rows padded to four
// bytes, bottom row first unless the height is negative.
std::vector<uint8_t> makeBmp(const BmpLayout& layout) {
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
                for (int i = 0; i < layout.bitsPerPixel / 8; ++i) bytes[x * (layout.bitsPerPixel / 8) + i] = uint8_t(c >> (8 * i));
                break;
            }
        }
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = scratchPath(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::vector<uint32_t> readLevel(IDirect3DTexture9* texture, UINT level) {
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(level, &desc);
    std::vector<uint32_t> pixels(size_t(desc.Width) * desc.Height);
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY))) return {};
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(pixels.data() + size_t(y) * desc.Width, static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                    desc.Width * 4);
    texture->UnlockRect(level);
    return pixels;
}

using TextureFromFile = DeviceSuite;

TEST_F(TextureFromFile, BmpVariantsLoadWithTheirPixels) {
    // Colours each format holds exactly: 0x84 is a 5-bit step (16 << 3 | 16 >> 2).
    auto twoColours = [](int x, int y) { return (x + y) % 2 ? 0xffffffffu : 0xff000084u; };
    auto sixteenColours = [](int x, int y) { return 0xff000000u | uint32_t((x * 3 + y * 5) % 16) * 0x111111u; };
    auto gradient = [](int x, int y) { return 0xff000000u | uint32_t(x * 40) << 16 | uint32_t(y * 60) << 8 | 0x80u; };
    auto fiveBit = [](int x, int y) {
        return 0xff000000u | (x % 2 ? 0xff0000u : 0) | (y % 2 ? 0x00ff00u : 0x008400u) | 0x84u;
    };
    auto translucent = [](int x, int y) { return uint32_t(x * 50 + y * 10) << 24 | uint32_t(x * 40) << 16 | 0x2040u; };
    struct Case {
        const char* name;
        BmpLayout layout;
        D3DFORMAT format;
    };
    const Case cases[] = {
        {"1 bit, bottom-up, 5 x 3", {5, 3, 1, false, false, twoColours}, D3DFMT_X8R8G8B8},
        {"1 bit, top-down, 9 x 2", {9, 2, 1, true, false, twoColours}, D3DFMT_X8R8G8B8},
        {"4 bits, top-down, 7 x 3", {7, 3, 4, true, false, sixteenColours}, D3DFMT_X8R8G8B8},
        {"8 bits, bottom-up, 5 x 3", {5, 3, 8, false, false, gradient}, D3DFMT_X8R8G8B8},
        {"16 bits 5-5-5, bottom-up, 3 x 5", {3, 5, 16, false, false, fiveBit}, D3DFMT_X8R8G8B8},
        {"24 bits, bottom-up, 5 x 3", {5, 3, 24, false, false, gradient}, D3DFMT_X8R8G8B8},
        {"24 bits, top-down, 5 x 3", {5, 3, 24, true, false, gradient}, D3DFMT_X8R8G8B8},
        // The padding byte of a plain 32-bit BMP is not alpha.
        {"32 bits, no alpha mask", {5, 3, 32, false, false, translucent}, D3DFMT_X8R8G8B8},
        {"32 bits with an alpha mask", {5, 3, 32, false, true, translucent}, D3DFMT_A8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile("variant.bmp", makeBmp(c.layout));
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &texture), S_OK);
        ASSERT_NE(texture, nullptr);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), S_OK);
        EXPECT_EQ(desc.Width, UINT(c.layout.width));
        EXPECT_EQ(desc.Height, UINT(c.layout.height));
        EXPECT_EQ(desc.Format, c.format);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
        const std::vector<uint32_t> pixels = readLevel(texture, 0);
        ASSERT_EQ(pixels.size(), size_t(c.layout.width) * c.layout.height);
        int wrong = 0;
        for (int y = 0; y < c.layout.height; ++y) {
            for (int x = 0; x < c.layout.width; ++x) {
                uint32_t expected = c.layout.color(x, y);
                if (c.format == D3DFMT_X8R8G8B8) expected |= 0xff000000u;
                if (pixels[size_t(y) * c.layout.width + x] != expected && wrong++ < 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << pixels[size_t(y) * c.layout.width + x]
                                  << " instead of " << expected;
            }
        }
        texture->Release();
    }
}

TEST_F(TextureFromFile, FullMipChainIsBoxFiltered) {
    // 6 x 3 -> 3 x 1 -> 1 x 1: level 1's pixels each cover a 2 x 3 block,
    // level 2 covers all three of level 1 (an odd axis, partial weights
    // not needed here but every column kept).
    auto color = [](int x, int y) { return 0xff000000u | uint32_t(x * 30 + y * 12) << 16 | uint32_t(200 - x * 6) << 8 | 0x10u; };
    const std::string path = writeFile("mips.bmp", makeBmp({6, 3, 24, false, false, color}));
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &texture), S_OK);
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    const UINT sizes[][2] = {{6, 3}, {3, 1}, {1, 1}};
    for (UINT level = 0; level < 3; ++level) {
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(level, &desc);
        EXPECT_EQ(desc.Width, sizes[level][0]) << "level " << level;
        EXPECT_EQ(desc.Height, sizes[level][1]) << "level " << level;
    }
    // Red of level 1 pixel x: mean over x' in {2x, 2x+1}, y in {0, 1, 2} of 30x' + 12y = 60x + 15 + 12.
    const std::vector<uint32_t> level1 = readLevel(texture, 1);
    ASSERT_EQ(level1.size(), 3u);
    for (int x = 0; x < 3; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ((level1[x] >> 16) & 0xff, uint32_t(60 * x + 27));
        EXPECT_EQ((level1[x] >> 8) & 0xff, uint32_t(200 - 12 * x - 3));
        EXPECT_EQ(level1[x] & 0xff, 0x10u);
    }
    const std::vector<uint32_t> level2 = readLevel(texture, 2);
    ASSERT_EQ(level2.size(), 1u);
    EXPECT_EQ((level2[0] >> 16) & 0xff, uint32_t(87)); // mean of 27, 87, 147
    texture->Release();
}

TEST_F(TextureFromFile, OddSizesKeepTheirLastColumn) {
    // 5 x 1 -> 2 x 1: each output pixel covers 2.5 inputs, so the fifth
    // column counts half into the second output; a white last column must
    // show up there and not in the first.
    auto color = [](int x, int) { return x == 4 ? 0xffffffffu : 0xff000000u; };
    const std::string path = writeFile("odd.bmp", makeBmp({5, 1, 24, false, false, color}));
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &texture), S_OK);
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    const std::vector<uint32_t> level1 = readLevel(texture, 1);
    ASSERT_EQ(level1.size(), 2u);
    EXPECT_EQ(level1[0] & 0xff, 0u);
    EXPECT_EQ(level1[1] & 0xff, 102u); // 255 * 1 / 2.5
    const std::vector<uint32_t> level2 = readLevel(texture, 2);
    EXPECT_EQ(level2.at(0) & 0xff, 51u); // the mean brightness survives: 255 / 5
    texture->Release();
}

TEST_F(TextureFromFile, PngWithAlphaRoundTripsThroughSaveSurface) {
    auto translucent = [](int x, int y) { return uint32_t(40 + x * 50) << 24 | uint32_t(y * 70) << 16 | 0x3366u; };
    const std::string bmp = writeFile("alpha.bmp", makeBmp({4, 4, 32, true, true, translucent}));
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(device, bmp.c_str(), &texture), S_OK);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), S_OK);
    const std::string png = scratchPath("alpha.png");
    EXPECT_EQ(D3DXSaveSurfaceToFileA(png.c_str(), D3DXIFF_PNG, surface, nullptr, nullptr), S_OK);
    surface->Release();
    texture->Release();

    IDirect3DTexture9* loaded = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(device, png.c_str(), &loaded), S_OK);
    D3DSURFACE_DESC desc{};
    loaded->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(loaded->GetLevelCount(), 3u);
    const std::vector<uint32_t> pixels = readLevel(loaded, 0);
    ASSERT_EQ(pixels.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pixels[i], translucent(i % 4, i / 4)) << "pixel " << i;
    // Even sizes: level 1 is the rounded mean of each 2 x 2 block, alpha included.
    const std::vector<uint32_t> level1 = readLevel(loaded, 1);
    ASSERT_EQ(level1.size(), 4u);
    for (int shift = 0; shift < 32; shift += 8) {
        SCOPED_TRACE(shift);
        const uint32_t sum = ((translucent(2, 2) >> shift) & 0xff) + ((translucent(3, 2) >> shift) & 0xff) +
                             ((translucent(2, 3) >> shift) & 0xff) + ((translucent(3, 3) >> shift) & 0xff);
        EXPECT_EQ((level1[3] >> shift) & 0xff, (sum + 2) / 4);
    }
    loaded->Release();
}

TEST_F(TextureFromFile, TgaJpegAndSavedBmp) {
    // 8 x 8 halves of two flat colours: JPEG keeps them within a few steps.
    const int size = 8;
    std::vector<uint8_t> rgb, rgba;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const bool left = x < size / 2;
            rgb.insert(rgb.end(), {uint8_t(left ? 0x33 : 0xcc), 0x66, uint8_t(left ? 0x99 : 0x11)});
            rgba.insert(rgba.end(), {uint8_t(left ? 0x33 : 0xcc), 0x66, uint8_t(left ? 0x99 : 0x11), uint8_t(left ? 0x80 : 0xff)});
        }
    }
    const std::string tga24 = scratchPath("rgb.tga"), tga32 = scratchPath("rgba.tga"), jpeg = scratchPath("rgb.jpg");
    ASSERT_NE(stbi_write_tga(tga24.c_str(), size, size, 3, rgb.data()), 0);
    ASSERT_NE(stbi_write_tga(tga32.c_str(), size, size, 4, rgba.data()), 0);
    ASSERT_NE(stbi_write_jpg(jpeg.c_str(), size, size, 3, rgb.data(), 100), 0);
    struct Case {
        const char* name;
        std::string path;
        D3DFORMAT format;
        uint32_t left, right;
        int tolerance;
    };
    const Case cases[] = {
        {"TGA, 24 bits (run-length coded)", tga24, D3DFMT_X8R8G8B8, 0xff336699, 0xffcc6611, 0},
        {"TGA with alpha", tga32, D3DFMT_A8R8G8B8, 0x80336699, 0xffcc6611, 0},
        {"JPEG", jpeg, D3DFMT_X8R8G8B8, 0xff336699, 0xffcc6611, 6},
    };
    auto close = [](uint32_t a, uint32_t b, int tolerance) {
        for (int shift = 0; shift < 32; shift += 8) {
            if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
        }
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileA(device, c.path.c_str(), &texture), S_OK);
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, c.format);
        EXPECT_EQ(texture->GetLevelCount(), 4u);
        const std::vector<uint32_t> pixels = readLevel(texture, 0);
        ASSERT_EQ(pixels.size(), size_t(size * size));
        EXPECT_PRED3(close, pixels[size * 3 + 1], c.left, c.tolerance) << std::hex << pixels[size * 3 + 1];
        EXPECT_PRED3(close, pixels[size * 5 + 6], c.right, c.tolerance) << std::hex << pixels[size * 5 + 6];

        // Saved as BMP (32 bits with an alpha mask) and read again, the
        // pixels survive exactly, alpha included.
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), S_OK);
        const std::string bmp = scratchPath("saved.bmp");
        EXPECT_EQ(D3DXSaveSurfaceToFileA(bmp.c_str(), D3DXIFF_BMP, surface, nullptr, nullptr), S_OK);
        surface->Release();
        IDirect3DTexture9* again = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileA(device, bmp.c_str(), &again), S_OK);
        const std::vector<uint32_t> saved = readLevel(again, 0);
        for (size_t i = 0; i < pixels.size() && i < saved.size(); ++i) {
            ASSERT_EQ(saved[i], pixels[i]) << "pixel " << i;
        }
        again->Release();
        texture->Release();
    }
}

TEST_F(TextureFromFile, RenderTargetSavesThroughReadBack) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device, 64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
              S_OK);
    IDirect3DSurface9* surface = nullptr, *backBuffer = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &surface), S_OK);
    device->GetRenderTarget(0, &backBuffer);
    device->SetRenderTarget(0, surface);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80a0b0c0, 1.0f, 0);
    device->SetRenderTarget(0, backBuffer);
    backBuffer->Release();

    const std::string png = scratchPath("target.png");
    const RECT part = {8, 4, 40, 20};
    testing::internal::CaptureStderr();
    EXPECT_EQ(D3DXSaveSurfaceToFileA(png.c_str(), D3DXIFF_PNG, surface, nullptr, &part), S_OK);
    const RECT outside = {8, 4, 80, 20};
    EXPECT_EQ(D3DXSaveSurfaceToFileA(png.c_str(), D3DXIFF_JPG, surface, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXSaveSurfaceToFileA(scratchPath("never.png").c_str(), D3DXIFF_PNG, surface, nullptr, &outside),
              D3DERR_INVALIDCALL);
    const std::string log = testing::internal::GetCapturedStderr();
    // A render target is read back without a refused lock on the way: only
    // the two rejected calls speak.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    surface->Release();
    target->Release();

    IDirect3DTexture9* loaded = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(device, png.c_str(), &loaded), S_OK);
    D3DSURFACE_DESC desc{};
    loaded->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Height, 16u);
    const std::vector<uint32_t> pixels = readLevel(loaded, 0);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x80a0b0c0u), 32 * 16);
    loaded->Release();
}

TEST_F(TextureFromFile, FailuresReturnNullAndOneLine) {
    std::vector<uint8_t> good = makeBmp({5, 3, 24, false, false, [](int, int) { return 0xff123456u; }});
    std::vector<uint8_t> cut(good.begin(), good.end() - 20);
    std::vector<uint8_t> rle = good;
    rle[30] = 1; // BI_RLE8 on a 24-bit image
    // Header fields a damaged file may carry.
    auto patched = [&](size_t at, uint32_t value, int bytes) {
        std::vector<uint8_t> copy = good;
        for (int i = 0; i < bytes; ++i) copy[at + i] = uint8_t(value >> (8 * i));
        return copy;
    };
    const std::string directory = scratchPath("a_directory");
    ::mkdir(directory.c_str(), 0755);
    struct Case {
        const char* name;
        std::string path;
        HRESULT expected;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", scratchPath("no_such_file.bmp"), HRESULT(0x80070002), "No such file"},
        {"empty", writeFile("empty.bmp", {}), D3DXERR_INVALIDDATA, "empty"},
        {"not an image", writeFile("text.bmp", {'h', 'e', 'l', 'l', 'o', '\n'}), D3DXERR_INVALIDDATA, ""},
        {"BMP cut short", writeFile("cut.bmp", cut), D3DXERR_INVALIDDATA, "cut short"},
        {"RLE BMP", writeFile("rle.bmp", rle), D3DXERR_INVALIDDATA, ""},
        {"a directory", directory, E_FAIL, "directory"},
        {"width beyond the data", writeFile("wide.bmp", patched(18, 0x7fffffff, 4)), D3DXERR_INVALIDDATA, ""},
        {"height 0", writeFile("flat.bmp", patched(22, 0, 4)), D3DXERR_INVALIDDATA, ""},
        {"7 bits per pixel", writeFile("odd_bpp.bmp", patched(28, 7, 2)), D3DXERR_INVALIDDATA, ""},
        {"unknown header size", writeFile("header.bmp", patched(14, 99, 4)), D3DXERR_INVALIDDATA, ""},
        {"pixels past the end", writeFile("offset.bmp", patched(10, 0x10000, 4)), D3DXERR_INVALIDDATA, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(uintptr_t(0x1));
        testing::internal::CaptureStderr();
        EXPECT_EQ(D3DXCreateTextureFromFileA(device, c.path.c_str(), &texture), c.expected);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(texture, nullptr);
        EXPECT_EQ(log.rfind("port: D3DXCreateTextureFromFile: " + c.path + ": ", 0), 0u) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
    IDirect3DTexture9* texture = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(D3DXCreateTextureFromFileA(nullptr, "x.bmp", &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileA(device, nullptr, &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileA(device, "x.bmp", nullptr), D3DERR_INVALIDCALL);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(texture, nullptr);
}

using CreateTexture = DeviceSuite;

TEST_F(CreateTexture, RenderTargetsAndLibraryDefaults) {
    struct Case {
        const char* name;
        UINT width, height, levels;
        DWORD usage;
        D3DPOOL pool;
        UINT expectWidth, expectHeight, expectLevels;
    };
    const Case cases[] = {
        {"the sharp target", 512, 512, 1, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP, D3DPOOL_DEFAULT, 512, 512, 1},
        {"the reduced target", 128, 128, 1, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, 128, 128, 1},
        {"default size and levels", D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DPOOL_MANAGED, 256, 256, 9},
        {"levels 0 is the full chain of 40 x 10", 40, 10, 0, 0, D3DPOOL_MANAGED, 40, 10, 6},
        {"too many levels are clamped", 4, 4, 10, 0, D3DPOOL_MANAGED, 4, 4, 3},
        {"size 0 is 1", 0, 0, 0, 0, D3DPOOL_MANAGED, 1, 1, 1},
        {"a width of 0 is 1 beside a height", 0, 8, 0, 0, D3DPOOL_MANAGED, 1, 8, 4},
        {"a default width takes the height", D3DX_DEFAULT, 32, 1, 0, D3DPOOL_MANAGED, 32, 32, 1},
        {"a default height takes the width", 16, D3DX_DEFAULT, 1, 0, D3DPOOL_MANAGED, 16, 16, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3DXCreateTexture(device, c.width, c.height, c.levels, c.usage, D3DFMT_A8R8G8B8, c.pool, &texture),
                  S_OK);
        ASSERT_NE(texture, nullptr);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), S_OK);
        EXPECT_EQ(desc.Width, c.expectWidth);
        EXPECT_EQ(desc.Height, c.expectHeight);
        EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(desc.Pool, c.pool);
        EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, c.usage & D3DUSAGE_RENDERTARGET);
        EXPECT_EQ(texture->GetLevelCount(), c.expectLevels);
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(texture->GetSurfaceLevel(0, &surface), S_OK);
        if (surface) surface->Release();
        texture->Release();
    }
    IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(uintptr_t(0x1));
    testing::internal::CaptureStderr();
    EXPECT_EQ(D3DXCreateTexture(nullptr, 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);
    // Usage that belongs to buffers, not textures.
    for (DWORD usage : {DWORD(D3DUSAGE_WRITEONLY), DWORD(D3DUSAGE_DONOTCLIP), DWORD(D3DUSAGE_POINTS)}) {
        SCOPED_TRACE(usage);
        texture = reinterpret_cast<IDirect3DTexture9*>(uintptr_t(0x1));
        EXPECT_EQ(D3DXCreateTexture(device, 16, 16, 1, usage, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
                  D3DERR_INVALIDCALL);
        EXPECT_EQ(texture, nullptr);
    }
    testing::internal::GetCapturedStderr();
}

} // namespace

// Textures from files on the real device: BMPs of every bit depth and row
// order written here byte by byte, their pixels read back from the managed
// texture, the box-filtered mip chain of odd sizes, a PNG round trip
// through D3DXSaveSurfaceToFile, and the failures a loader must report.
#include "image_files.h"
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
using namespace image_files;

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = scratchPath(name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

std::vector<uint32_t> readLevel(IDirect3DTexture9* texture, UINT level) {
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(level, &desc);
    std::vector<uint32_t> pixels(size_t(desc.Width) * desc.Height);
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY))) return {};
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(pixels.data() + size_t(y) * desc.Width,
                    static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, desc.Width * 4);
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
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex
                                  << pixels[size_t(y) * c.layout.width + x] << " instead of " << expected;
            }
        }
        texture->Release();
    }
}

TEST_F(TextureFromFile, FullMipChainIsBoxFiltered) {
    // 6 x 3 -> 3 x 1 -> 1 x 1: level 1's pixels each cover a 2 x 3 block,
    // level 2 covers all three of level 1 (an odd axis, partial weights
    // not needed here but every column kept).
    auto color = [](int x, int y) {
        return 0xff000000u | uint32_t(x * 30 + y * 12) << 16 | uint32_t(200 - x * 6) << 8 | 0x10u;
    };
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
            rgba.insert(rgba.end(),
                        {uint8_t(left ? 0x33 : 0xcc), 0x66, uint8_t(left ? 0x99 : 0x11), uint8_t(left ? 0x80 : 0xff)});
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
    IDirect3DSurface9 *surface = nullptr, *backBuffer = nullptr;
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
        {"a device that reads without end", "/dev/zero", E_FAIL, "not a regular file"},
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
    // A path (perhaps a name from a material file) with a line break and an
    // escape sequence in it still makes one line.
    {
        const std::string hostile = scratchPath("line\nbreak\x1b[2J.bmp");
        IDirect3DTexture9* texture = nullptr;
        testing::internal::CaptureStderr();
        EXPECT_EQ(D3DXCreateTextureFromFileA(device, hostile.c_str(), &texture), HRESULT(0x80070002));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "port: D3DXCreateTextureFromFile: " + scratchPath("line\\nbreak\\x1b[2J.bmp") +
                      ": No such file or directory\n");
    }
    IDirect3DTexture9* texture = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(D3DXCreateTextureFromFileA(nullptr, "x.bmp", &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileA(device, nullptr, &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileA(device, "x.bmp", nullptr), D3DERR_INVALIDCALL);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(texture, nullptr);
}

TEST_F(TextureFromFile, PngJpegAndTgaLayoutsLoadWithTheirPixels) {
    // Colours every layout holds exactly (grey ones for grey files, 5-bit
    // steps for 16-bit TGA); JPEG within a few steps.
    auto grey = [](int x, int y) { return 0xff000000u | uint32_t((x * 37 + y * 91) % 256) * 0x010101u; };
    auto greyAlpha = [](int x, int y) {
        return uint32_t(x * 60 + y * 5) << 24 | uint32_t(x * 30 + y * 40) * 0x010101u;
    };
    auto fourColours = [](int x, int y) {
        static const uint32_t c[4] = {0xff102030u, 0x80c04010u, 0x00ffffffu, 0xff00ff00u};
        return c[(x + 2 * y) % 4];
    };
    auto opaque = [](int x, int y) { return 0xff000000u | uint32_t(x * 40) << 16 | uint32_t(y * 60) << 8 | 0x80u; };
    auto translucent = [](int x, int y) { return uint32_t(x * 50 + y * 10) << 24 | uint32_t(x * 40) << 16 | 0x2040u; };
    // 5-bit levels stb_image widens exactly (it truncates n * 255 / 31).
    auto fiveBit = [](int x, int y) {
        return 0xff000000u | (x % 2 ? 0xff0000u : 0) | (y % 2 ? 0x00ff00u : 0x000800u) | 0x08u;
    };
    auto keyed = [](int x, int y) {
        return x == 0 && y == 0 ? 0xff204060u : 0xff000000u | uint32_t(x * 40 + 1) << 16 | 0x3355u;
    };
    auto blocks = [](int x, int) { return x < 8 ? 0xff336699u : 0xffcc6611u; };
    auto greyBlocks = [](int x, int) { return x < 8 ? 0xff404040u : 0xffc0c0c0u; };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        ColorAt color; // what the texture holds
        D3DFORMAT format;
        int width, height;
        int tolerance;
    };
    const Case cases[] = {
        {"PNG grey, 8 bits", makePng({5, 3, PNG_COLOR_TYPE_GRAY, 8, false, false, grey}), grey, D3DFMT_X8R8G8B8, 5, 3,
         0},
        {"PNG grey, 16 bits, interlaced", makePng({9, 7, PNG_COLOR_TYPE_GRAY, 16, true, false, grey}), grey,
         D3DFMT_X8R8G8B8, 9, 7, 0},
        {"PNG grey with alpha", makePng({5, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, greyAlpha}), greyAlpha,
         D3DFMT_A8R8G8B8, 5, 3, 0},
        {"PNG palette, 2 bits, with transparency", makePng({7, 3, PNG_COLOR_TYPE_PALETTE, 2, false, true, fourColours}),
         fourColours, D3DFMT_A8R8G8B8, 7, 3, 0},
        {"PNG palette, 8 bits, opaque", makePng({5, 3, PNG_COLOR_TYPE_PALETTE, 8, false, false, opaque}), opaque,
         D3DFMT_X8R8G8B8, 5, 3, 0},
        {"PNG RGB, 16 bits", makePng({5, 3, PNG_COLOR_TYPE_RGB, 16, false, false, opaque}), opaque, D3DFMT_X8R8G8B8, 5,
         3, 0},
        {"PNG RGB with a transparent colour", makePng({5, 3, PNG_COLOR_TYPE_RGB, 8, false, true, keyed}),
         [&](int x, int y) { return x == 0 && y == 0 ? 0x00204060u : keyed(x, y); }, D3DFMT_A8R8G8B8, 5, 3, 0},
        {"PNG RGBA, interlaced", makePng({9, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, translucent}), translucent,
         D3DFMT_A8R8G8B8, 9, 9, 0},
        {"TGA palettised", makeTga({7, 3, 1, 8, false, opaque}), opaque, D3DFMT_X8R8G8B8, 7, 3, 0},
        {"TGA palettised, run-length", makeTga({7, 3, 9, 8, true, blocks}), blocks, D3DFMT_X8R8G8B8, 7, 3, 0},
        {"TGA grey, run-length", makeTga({16, 2, 11, 8, false, greyBlocks}), greyBlocks, D3DFMT_X8R8G8B8, 16, 2, 0},
        {"TGA 16 bits", makeTga({3, 5, 2, 16, false, fiveBit}), fiveBit, D3DFMT_X8R8G8B8, 3, 5, 0},
        {"TGA 32 bits, top-down, run-length", makeTga({16, 3, 10, 32, true, translucent}), translucent, D3DFMT_A8R8G8B8,
         16, 3, 0},
        {"JPEG grey", makeJpeg(16, 8, true, false, greyBlocks), greyBlocks, D3DFMT_X8R8G8B8, 16, 8, 3},
        {"JPEG progressive", makeJpeg(16, 8, false, true, blocks), blocks, D3DFMT_X8R8G8B8, 16, 8, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile("layout.img", c.file);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &texture), S_OK);
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, c.format);
        ASSERT_EQ(desc.Width, UINT(c.width));
        ASSERT_EQ(desc.Height, UINT(c.height));
        const std::vector<uint32_t> pixels = readLevel(texture, 0);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // JPEG blocks blur their edges: compare away from them.
                if (c.tolerance && (x == 7 || x == 8)) continue;
                uint32_t expected = c.color(x, y);
                if (c.format == D3DFMT_X8R8G8B8) expected |= 0xff000000u;
                const uint32_t got = pixels[size_t(y) * c.width + x];
                bool near = true;
                for (int shift = 0; shift < 32; shift += 8)
                    near =
                        near && std::abs(int((got >> shift) & 0xff) - int((expected >> shift) & 0xff)) <= c.tolerance;
                if (!near && wrong++ < 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << got << " instead of "
                                  << expected;
            }
        }
        texture->Release();
    }
}

TEST_F(TextureFromFile, HostileFilesAreRefusedBeforeTheyCostMemory) {
    auto flat = [](int, int) { return 0xff406080u; };
    auto noise = [](int x, int y) { return 0xff000000u | uint32_t((x * 7919 + y * 104729) * 2654435761u >> 8); };
    const std::vector<uint8_t> tga = makeTga({64, 64, 2, 24, false, noise});
    const std::vector<uint8_t> rleTga = makeTga({64, 64, 10, 32, false, noise});
    const std::vector<uint8_t> png = makePng({64, 64, PNG_COLOR_TYPE_RGB, 8, false, false, noise});
    const std::vector<uint8_t> jpeg = makeJpeg(64, 64, false, false, noise);
    const std::vector<uint8_t> progressive = makeJpeg(64, 64, false, true, noise);
    auto cut = [](const std::vector<uint8_t>& file, size_t keep) {
        return std::vector<uint8_t>(file.begin(), file.begin() + std::ptrdiff_t(keep));
    };
    // A run-length TGA header claiming 8192 x 8192 and one packet: 22 bytes.
    std::vector<uint8_t> claims = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x20, 0x00, 0x20, 24, 0, 0xff, 1, 2, 3};
    std::vector<uint8_t> huge = tga;
    huge[12] = 0x00;
    huge[13] = 0x40; // 16384 wide
    std::vector<uint8_t> wideBmp = makeBmp({4, 4, 24, false, false, flat});
    wideBmp[18] = 0x28;
    wideBmp[19] = 0x23; // 9000 wide
    // A 16-bit PGM of 15 bytes, and a GIF: formats the loader does not take.
    const std::vector<uint8_t> pgm = {'P', '5', ' ', '5', '2', ' ', '2', ' ', '6', '5', '5', '3', '5', '\n', 0};
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    std::vector<uint8_t> damagedJpeg = jpeg;
    for (size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 40; ++i) damagedJpeg[i] ^= 0x5a;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;
    };
    const Case cases[] = {
        {"16-bit PGM", pgm, "not a BMP, PNG, JPEG or TGA file"},
        {"GIF", gif, "not a BMP, PNG, JPEG or TGA file"},
        {"run-length TGA claiming 8192 x 8192", claims, "TGA pixel data cut short"},
        {"TGA 16384 wide", huge, "16384 x 64 is larger than the largest texture, 8192 x 8192"},
        {"BMP 9000 wide", wideBmp, "9000 x 4 is larger than the largest texture"},
        {"PNG 16384 wide", makePng({16384, 1, PNG_COLOR_TYPE_GRAY, 8, false, false, flat}), "16384 x 1 is larger"},
        {"JPEG 8200 high", makeJpeg(8, 8200, true, false, flat), "8 x 8200 is larger"},
        {"TGA cut to a tenth of its pixels", cut(tga, 18 + 64 * 64 * 3 / 10), "TGA pixel data cut short"},
        {"TGA one byte short", cut(tga, tga.size() - 1), "TGA pixel data cut short"},
        {"run-length TGA cut short", cut(rleTga, rleTga.size() / 2), "TGA pixel data cut short"},
        {"PNG cut in its image data", cut(png, png.size() / 2), "PNG cut short"},
        {"PNG without its end chunk", cut(png, png.size() - 12), "PNG cut short"},
        {"JPEG cut short", cut(jpeg, jpeg.size() / 2), "JPEG: "},
        {"JPEG without its end marker", cut(jpeg, jpeg.size() - 2), "JPEG: "},
        {"progressive JPEG cut short", cut(progressive, progressive.size() * 2 / 3), "JPEG: "},
        {"JPEG with damaged data", damagedJpeg, "JPEG: "},
        {"PNG signature only", cut(png, 8), "PNG cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeFile("hostile.img", c.file);
        IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(uintptr_t(0x1));
        testing::internal::CaptureStderr();
        EXPECT_EQ(D3DXCreateTextureFromFileA(device, path.c_str(), &texture), D3DXERR_INVALIDDATA);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(texture, nullptr);
        EXPECT_EQ(log.rfind("port: D3DXCreateTextureFromFile: " + path + ": ", 0), 0u) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
    // The whole files load: the cuts above are what the loader refuses.
    for (const std::vector<uint8_t>* whole : {&tga, &rleTga, &png, &jpeg, &progressive}) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(D3DXCreateTextureFromFileA(device, writeFile("whole.img", *whole).c_str(), &texture), S_OK);
        texture->Release();
    }
}

TEST_F(TextureFromFile, SavingASurfaceThatCannotBeWrittenWholeFails) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device, 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), S_OK);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), S_OK);
    const std::string full = scratchPath("full.png");
    std::remove(full.c_str());
    ASSERT_EQ(::symlink("/dev/full", full.c_str()), 0);
    struct Case {
        const char* name;
        std::string path;
        D3DXIMAGE_FILEFORMAT format;
        const char* reason;
    };
    const Case cases[] = {
        {"PNG onto a full disk", full, D3DXIFF_PNG, "No space left on device"},
        {"BMP onto a full disk", full, D3DXIFF_BMP, "No space left on device"},
        {"into a missing directory", scratchPath("missing/saved.png"), D3DXIFF_PNG, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(D3DXSaveSurfaceToFileA(c.path.c_str(), c.format, surface, nullptr, nullptr), E_FAIL);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "port: D3DXSaveSurfaceToFile: " + c.path + ": " + c.reason + "\n");
    }
    std::remove(full.c_str());
    surface->Release();
    texture->Release();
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

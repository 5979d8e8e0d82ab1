/*
 * Checks icons from two ends: one loaded through LoadIconA must hold the same pixels as the .ico
 * file given straight to decodeIco, and the decoder also gets a hand-built image and damaged
 * copies of the real file. The first test needs the window fixture, while the IconDecoder tests
 * work on byte vectors alone. readIconFile supplies the real file for both the comparison and the
 * damage cases, and put32 patches header fields in place.
 */
#include "win32_fixture.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>

#include "win32/resources.h"

namespace {

// A file that cannot be opened gives an empty vector and no error, so callers notice only through
// their own assertions.
std::vector<unsigned char> readIconFile() {
    std::ifstream file(std::string(DOF_SOURCE_DIR) + "/app/dof.ico", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Stores the low byte first, as .ico fields are laid out: 0x7FFFFFF0 becomes F0 FF FF 7F. The
// vector is not grown, so at + 4 must not exceed its size.
void put32(std::vector<unsigned char>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

} // namespace

TEST_F(Win32Test, ResourceIconIsCompiledInAndDecoded) {
    HINSTANCE instance = port::win32::moduleInstance();
    HICON icon = LoadIconA(instance, MAKEINTRESOURCE(129));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconA(instance, MAKEINTRESOURCE(129)), icon) << "loaded once";
    EXPECT_EQ(LoadIconA(instance, MAKEINTRESOURCE(130)), nullptr);

    const port::win32::IconImage* image = port::win32::iconImage(icon);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(image->height, 32);
    // Sixteen colours at most, and the mask makes some pixels see-through.
    std::set<uint32_t> colours;
    size_t transparent = 0;
    // Four bytes per pixel with alpha last. Pixels with zero alpha are kept out of the set, so
    // their hidden colour cannot count towards the sixteen.
    for (size_t i = 0; i < image->rgba.size(); i += 4) {
        if (image->rgba[i + 3] == 0) ++transparent;
        else colours.insert(image->rgba[i] | image->rgba[i + 1] << 8 | image->rgba[i + 2] << 16);
    }
    EXPECT_LE(colours.size(), 16u);
    EXPECT_GT(colours.size(), 1u);
    EXPECT_GT(transparent, 0u);
    EXPECT_LT(transparent, 32u * 32u);

    // Decoding the file itself gives the same picture.
    std::vector<unsigned char> file = readIconFile();
    port::win32::IconImage direct;
    ASSERT_TRUE(port::win32::decodeIco(file.data(), file.size(), direct, nullptr));
    EXPECT_EQ(direct.rgba, image->rgba);
}

TEST(IconDecoder, RowZeroIsTheTopOfTheImage) {
    // A 1 x 2 image at 24 bits: bottom row red, top row blue, as stored
    // bottom-up; the AND mask keeps both opaque.
    std::vector<unsigned char> ico = {0, 0, 1, 0, 1, 0,                                  // directory
                                      1, 2, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 22, 0, 0, 0}; // entry
    // A 40-byte header, two colour rows and two mask rows. One pixel takes 3 bytes at 24 bits and
    // one bit in the mask, but rows are padded to 4 bytes, so the total is 56.
    std::vector<unsigned char> image(40 + 2 * 4 + 2 * 4, 0);
    put32(image, 0, 40);
    put32(image, 4, 1);
    // The stored height counts colour and mask rows together, so two rows are written as 4.
    put32(image, 8, 4);
    image[12] = 1;
    image[14] = 24;
    image[40] = 0, image[41] = 0, image[42] = 255; // bottom row: red (BGR)
    image[44] = 255, image[45] = 0, image[46] = 0; // top row: blue
    // The entry begins at byte 6 with its size field 8 bytes in, hence 14. The offset field at 18
    // already holds 22, which is where the image is appended.
    put32(ico, 14, static_cast<uint32_t>(image.size()));
    ico.insert(ico.end(), image.begin(), image.end());

    port::win32::IconImage out;
    std::string error;
    ASSERT_TRUE(port::win32::decodeIco(ico.data(), ico.size(), out, &error)) << error;
    ASSERT_EQ(out.rgba.size(), 8u);
    EXPECT_EQ(out.rgba[2], 255) << "top pixel is blue";
    EXPECT_EQ(out.rgba[4], 255) << "bottom pixel is red";
    EXPECT_EQ(out.rgba[3], 255);
}

TEST(IconDecoder, MalformedFilesAreRejectedWithoutReadingPastThem) {
    const std::vector<unsigned char> good = readIconFile();
    // An unreadable file stops the test here, before a case indexes into an empty vector.
    ASSERT_GT(good.size(), 22u);
    const size_t image = 22; // the one image follows the directory
    // Each change damages one field of a fresh copy, so a refusal points at that field. 0xFFFFFFE0
    // is -32 when read as signed, and 0x40000000 pixels of 4 bytes each would wrap to 0 in 32-bit
    // arithmetic.
    struct Case {
        const char* name;
        std::function<void(std::vector<unsigned char>&)> change;
    } cases[] = {
        {"not an icon (cursor type)", [](auto& b) { b[2] = 2; }},
        {"no images", [](auto& b) { b[4] = 0; }},
        {"more entries than the file holds", [](auto& b) { b[4] = 200; }},
        {"image offset past the end", [](auto& b) { put32(b, 18, 0x7FFFFFF0u); }},
        {"image size past the end", [](auto& b) { put32(b, 14, static_cast<uint32_t>(b.size())); }},
        {"odd doubled height", [&](auto& b) { put32(b, image + 8, 63); }},
        {"huge width", [&](auto& b) { put32(b, image + 4, 0x40000000u); }},
        {"negative width", [&](auto& b) { put32(b, image + 4, 0xFFFFFFE0u); }},
        {"three bits per pixel", [&](auto& b) { b[image + 14] = 3; }},
        {"compressed", [&](auto& b) { put32(b, image + 16, 2); }},
        {"palette larger than the depth", [&](auto& b) { put32(b, image + 32, 17); }},
        {"header size past the image", [&](auto& b) { put32(b, image, 0x10000u); }},
        {"pixel outside a short palette", [&](auto& b) { put32(b, image + 32, 1); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<unsigned char> bytes = good;
        test.change(bytes);
        port::win32::IconImage out;
        std::string error;
        EXPECT_FALSE(port::win32::decodeIco(bytes.data(), bytes.size(), out, &error));
        EXPECT_FALSE(error.empty());
    }
    // Every truncation of the real file fails cleanly.
    for (size_t length = 0; length < good.size(); ++length) {
        port::win32::IconImage out;
        // The full length is left out because it must decode. The first shorter length that is
        // accepted ends the test and is printed.
        ASSERT_FALSE(port::win32::decodeIco(good.data(), length, out, nullptr)) << length;
    }
}

/*
 * Holds the program's embedded resources in one process-wide table and turns icon resources into
 * RGBA images. Static ResourceRegistration objects fill the table before icons are asked for.
 * loadIconResource() then finds the entry, decodeIco() picks one image from its directory, and
 * decodeBitmapImage() unpacks the pixels. The result is cached by id, and its address serves as
 * the HICON, which iconImage() maps back to the pixels.
 */
#include "win32/resources.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace port::win32 {
namespace {

// Created on first use, so registration works in whatever order static constructors run, and never
// freed, so it outlives every static destructor.
std::vector<Resource>& resourceTable() {
    static auto* table = new std::vector<Resource>; // filled by static constructors
    return *table;
}

// The map owns the images. Each sits in its own allocation and no entry is removed here, so a
// handle stays valid as further icons load.
std::map<unsigned, std::unique_ptr<IconImage>>& loadedIcons() {
    static auto* icons = new std::map<unsigned, std::unique_ptr<IconImage>>;
    return *icons;
}

// Little-endian reads, byte by byte, so neither alignment nor host byte order matters. The caller
// must have checked the bounds.
uint16_t read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t read32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Always returns false, so a caller can record the reason and leave in one statement; error may be
// null.
bool fail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return false;
}

// One BMP-based icon image: BITMAPINFOHEADER (height doubled for the mask),
// the palette, the XOR bitmap and the 1-bit AND mask, rows bottom-up, each
// padded to four bytes.
bool decodeBitmapImage(const unsigned char* data, std::size_t size, IconImage& out, std::string* error) {
    constexpr std::size_t kHeaderSize = 40;
    if (size < kHeaderSize) return fail(error, "icon image shorter than its header");
    uint32_t headerSize = read32(data);
    int32_t width = static_cast<int32_t>(read32(data + 4));
    int32_t doubledHeight = static_cast<int32_t>(read32(data + 8));
    uint16_t bitCount = read16(data + 14);
    uint32_t compression = read32(data + 16);
    uint32_t colorsUsed = read32(data + 32);
    // Headers longer than 40 bytes are accepted, and the palette is then looked for after the
    // stated length.
    if (headerSize < kHeaderSize || headerSize > size) return fail(error, "bad icon image header size");
    if (compression != 0) return fail(error, "compressed icon images are not supported");
    // These limits also keep the size arithmetic below far from overflow. An odd height could not
    // be halved into bitmap and mask.
    if (width <= 0 || width > 256 || doubledHeight <= 0 || doubledHeight > 512 || doubledHeight % 2)
        return fail(error, "bad icon image dimensions");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return fail(error, "unsupported icon bit depth");
    int32_t height = doubledHeight / 2;

    std::size_t paletteEntries = 0;
    if (bitCount <= 8) {
        std::size_t full = std::size_t(1) << bitCount;
        // A count of zero means a full palette, such as 256 entries at 8 bits.
        paletteEntries = colorsUsed == 0 ? full : colorsUsed;
        if (paletteEntries > full) return fail(error, "icon palette larger than its bit depth allows");
    }
    std::size_t paletteOffset = headerSize;
    // Rounds each row up to whole 32-bit units: 17 pixels at 24 bits are 51 bytes, stored as 52.
    std::size_t xorStride = ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4;
    std::size_t andStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
    std::size_t xorOffset = paletteOffset + paletteEntries * 4;
    std::size_t andOffset = xorOffset + xorStride * static_cast<std::size_t>(height);
    std::size_t end = andOffset + andStride * static_cast<std::size_t>(height);
    // This one check covers every row read in the loops below.
    if (end > size) return fail(error, "icon image data shorter than its dimensions");

    const unsigned char* palette = data + paletteOffset;
    out.width = width;
    out.height = height;
    out.rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    bool anyAlpha = false;
    for (int32_t y = 0; y < height; ++y) {
        // Rows are stored bottom-up, so output row 0 comes from the last stored row.
        const unsigned char* xorRow = data + xorOffset + xorStride * static_cast<std::size_t>(height - 1 - y);
        const unsigned char* andRow = data + andOffset + andStride * static_cast<std::size_t>(height - 1 - y);
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* pixel = &out.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                        static_cast<std::size_t>(x)) *
                                       4];
            uint8_t b = 0, g = 0, r = 0, a = 255;
            if (bitCount <= 8) {
                // Pixels are packed from the high bits down. At 4 bits, x = 3 starts at bit 12, so
                // the shift is 0 and the index is the low half of byte 1.
                unsigned bitOffset = static_cast<unsigned>(x) * bitCount;
                unsigned shift = 8 - bitCount - (bitOffset % 8);
                unsigned index = (xorRow[bitOffset / 8] >> shift) & ((1u << bitCount) - 1);
                // Possible only with a shortened palette. By now out is partly filled, so callers
                // must not use it after a failure.
                if (index >= paletteEntries) return fail(error, "icon pixel outside its palette");
                b = palette[index * 4];
                g = palette[index * 4 + 1];
                r = palette[index * 4 + 2];
            } else {
                const unsigned char* p = xorRow + static_cast<std::size_t>(x) * (bitCount / 8);
                b = p[0];
                g = p[1];
                r = p[2];
                if (bitCount == 32) {
                    a = p[3];
                    anyAlpha = anyAlpha || a != 0;
                }
            }
            bool transparent = (andRow[x / 8] >> (7 - x % 8)) & 1;
            pixel[0] = r;
            pixel[1] = g;
            pixel[2] = b;
            // A 32-bit image takes its own alpha here, and its mask is ignored unless the pass
            // below applies.
            pixel[3] = bitCount == 32 ? a : (transparent ? 0 : 255);
        }
    }
    // A 32-bit image with an all-zero alpha channel relies on its mask.
    if (bitCount == 32 && !anyAlpha) {
        for (int32_t y = 0; y < height; ++y) {
            const unsigned char* andRow = data + andOffset + andStride * static_cast<std::size_t>(height - 1 - y);
            for (int32_t x = 0; x < width; ++x) {
                bool transparent = (andRow[x / 8] >> (7 - x % 8)) & 1;
                out.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                             4 +
                         3] = transparent ? 0 : 255;
            }
        }
    }
    return true;
}

} // namespace

ResourceRegistration::ResourceRegistration(const Resource* resources, std::size_t count) {
    resourceTable().insert(resourceTable().end(), resources, resources + count);
}

// The first registered match wins. The pointer is into the vector, so a later registration may
// invalidate it.
const Resource* findResource(ResourceType type, unsigned id) {
    for (const Resource& resource : resourceTable())
        if (resource.type == type && resource.id == id) return &resource;
    return nullptr;
}

bool decodeIco(const unsigned char* data, std::size_t size, IconImage& out, std::string* error) {
    constexpr std::size_t kDirSize = 6, kEntrySize = 16;
    if (!data || size < kDirSize) return fail(error, "icon file shorter than its directory");
    if (read16(data) != 0 || read16(data + 2) != 1) return fail(error, "not an icon file");
    std::size_t count = read16(data + 4);
    if (count == 0) return fail(error, "icon file without images");
    if (kDirSize + count * kEntrySize > size) return fail(error, "icon directory runs past the file");

    // The image closest to 32 x 32 (a window icon), the deepest on a tie.
    std::size_t best = count;
    // Not compared until a first entry is chosen, which best == count signals; real scores are
    // often negative.
    long bestScore = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = data + kDirSize + i * kEntrySize;
        // The directory has one byte for the width, and 0 stands for 256.
        long width = entry[0] ? entry[0] : 256;
        long bits = read16(entry + 6);
        // A pixel of distance costs 1000, more than usual bit depths can make up: 32 wide at 8
        // bits scores 8, 48 wide at 32 bits scores -15968.
        long score = -std::labs(width - 32) * 1000 + bits;
        if (best == count || score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    const unsigned char* entry = data + kDirSize + best * kEntrySize;
    uint32_t bytes = read32(entry + 8);
    uint32_t offset = read32(entry + 12);
    // Written as a subtraction because offset + bytes could wrap in 32 bits.
    if (offset > size || bytes > size - offset) return fail(error, "icon image runs past the file");
    const unsigned char* image = data + offset;
    if (bytes >= 8 && image[0] == 0x89 && image[1] == 'P' && image[2] == 'N' && image[3] == 'G')
        return fail(error, "PNG icon images are not supported");
    return decodeBitmapImage(image, bytes, out, error);
}

HICON loadIconResource(unsigned id) {
    auto& icons = loadedIcons();
    // Repeated loads of one id return the same handle.
    if (auto it = icons.find(id); it != icons.end()) return reinterpret_cast<HICON>(it->second.get());
    const Resource* resource = findResource(ResourceType::Icon, id);
    if (!resource) return nullptr;
    auto image = std::make_unique<IconImage>();
    std::string error;
    // A failure is not cached, so the next request decodes and reports again.
    if (!decodeIco(resource->data, resource->size, *image, &error)) {
        std::fprintf(stderr, "port: LoadIconA: icon %u: %s\n", id, error.c_str());
        return nullptr;
    }
    // Taken before the move, which leaves image empty.
    HICON handle = reinterpret_cast<HICON>(image.get());
    icons.emplace(id, std::move(image));
    return handle;
}

// The handle is compared with the owned images and never dereferenced, so a foreign one, such as
// LoadIconA's stock application icon, gives null.
const IconImage* iconImage(HICON icon) {
    if (!icon) return nullptr;
    for (auto& [id, image] : loadedIcons())
        if (reinterpret_cast<HICON>(image.get()) == icon) return image.get();
    return nullptr;
}

} // namespace port::win32

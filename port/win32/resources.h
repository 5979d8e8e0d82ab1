// The program's resources, compiled from its resource script at build time
// (port_add_resources in CMake) and registered here before main runs, so
// LoadIconA finds them by id as Windows finds them in the executable.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace port::win32 {

enum class ResourceType { Icon };

struct Resource {
    unsigned id;
    ResourceType type;
    const unsigned char* data; // the file's bytes, as the script named it
    std::size_t size;
};

// One per generated resource file, as a static object: adds its table.
class ResourceRegistration {
public:
    ResourceRegistration(const Resource* resources, std::size_t count);
};

const Resource* findResource(ResourceType type, unsigned id);

// A decoded icon: RGBA bytes, row 0 at the top.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Decodes an .ico file's best image for a 32 x 32 window icon (BMP-based:
// 1, 4, 8, 24 or 32 bits with the AND mask). Every offset and size is
// checked against the data; false with a reason on anything malformed.
bool decodeIco(const unsigned char* data, std::size_t size, IconImage& out, std::string* error);

// LoadIconA's resource path: the decoded icon with this id, once per id.
HICON loadIconResource(unsigned id);

// The image behind a handle from loadIconResource; null for stock icons
// and anything else.
const IconImage* iconImage(HICON icon);

} // namespace port::win32

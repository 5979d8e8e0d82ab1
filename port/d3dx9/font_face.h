// One typeface at one pixel size: found through fontconfig, rasterised by
// FreeType with 8-bit antialiased coverage.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace port::d3dx9 {

struct GlyphBitmap {
    int width = 0, height = 0;     // coverage size in pixels (0 for blanks such as space)
    int left = 0, top = 0;         // bitmap origin relative to the pen on the baseline (top up)
    int advance = 0;               // pen advance in whole pixels
    std::vector<uint8_t> coverage; // width * height bytes, rows top first
};

class FontFace {
public:
    // `height` as the platform's fonts take it: negative asks for a
    // character (em) height of -height pixels, positive for a cell height
    // (ascent + descent) of height pixels, 0 for a default size. Weight 0
    // leaves the weight to the face; otherwise the usual 100..900 scale.
    // Null with a reason when no face can be found or opened.
    static std::unique_ptr<FontFace> open(const std::string& faceName, int height, unsigned weight, bool italic,
                                          std::string* reason);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    int ascent() const { return m_ascent; }   // baseline below the line's top, pixels
    int descent() const { return m_descent; } // line's bottom below the baseline, pixels
    int lineHeight() const { return m_ascent + m_descent; }
    int averageWidth() const { return m_averageWidth; } // the face's mean character width, pixels
    const std::string& file() const { return m_file; }
    const std::string& family() const { return m_family; }

    // The glyph for a character of the text (a byte of the Western Windows
    // code page). A character the face lacks gives its missing-glyph box.
    GlyphBitmap render(unsigned char character) const;

private:
    FontFace() = default;
    struct FreeType;
    std::unique_ptr<FreeType> m_ft;
    int m_ascent = 0, m_descent = 0, m_averageWidth = 0;
    std::string m_file, m_family;
};

} // namespace port::d3dx9

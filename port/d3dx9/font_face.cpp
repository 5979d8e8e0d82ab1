// Finding and sizing the overlay's typeface. fontconfig picks the file:
// the requested family where the machine has it, else its best sans-serif
// match (DejaVu Sans on a bare Debian). FreeType then sizes it the way the
// platform's fonts are sized: a negative height is the em in pixels, a
// positive one the cell, ascent plus descent from the face's Windows
// metrics (OS/2 winAscent + winDescent, as the platform measures a cell).
#include "d3dx9/font_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>

namespace port::d3dx9 {

struct FontFace::FreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeType() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

namespace {

struct FontMatch {
    std::string file, family;
    int index = 0;
};

// fontconfig's own configuration, loaded for the lookup and dropped after
// it, so that no process-wide state outlives the font.
bool matchFace(const std::string& faceName, unsigned weight, bool italic, FontMatch* match, std::string* reason) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) {
        *reason = "fontconfig cannot load its configuration";
        return false;
    }
    FcPattern* pattern = FcPatternCreate();
    if (!faceName.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName.c_str()));
    // Second choice, behind the requested family: any sans-serif face.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    if (weight != 0) FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(int(weight)));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);

    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(config, pattern, &result);
    bool ok = false;
    if (found) {
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file) {
            match->file = reinterpret_cast<const char*>(file);
            if (FcPatternGetString(found, FC_FAMILY, 0, &family) == FcResultMatch && family)
                match->family = reinterpret_cast<const char*>(family);
            if (FcPatternGetInteger(found, FC_INDEX, 0, &match->index) != FcResultMatch) match->index = 0;
            ok = true;
        }
        FcPatternDestroy(found);
    }
    if (!ok) *reason = "fontconfig has no face for \"" + faceName + "\" nor any sans-serif face";
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return ok;
}

// The platform's cell: winAscent + winDescent in font units, or the
// horizontal header's ascender - descender where the face has no OS/2 table.
double cellUnits(FT_Face face) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) return double(os2->usWinAscent) + os2->usWinDescent;
    return double(face->ascender) - face->descender;
}

// The text is in the Western Windows code page, which is Latin-1 but for
// 0x80..0x9F, where it has typographic marks instead of control codes.
// Its five unassigned bytes stay as they are (the face's missing glyph).
FT_ULong unicodeOf(unsigned char c) {
    static const uint16_t kWindows1252[32] = {
        0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
        0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178,
    };
    return c >= 0x80 && c < 0xa0 ? kWindows1252[c - 0x80] : c;
}

} // namespace

std::unique_ptr<FontFace> FontFace::open(const std::string& faceName, int height, unsigned weight, bool italic,
                                         std::string* reason) {
    FontMatch match;
    if (!matchFace(faceName, weight, italic, &match, reason)) return nullptr;

    std::unique_ptr<FontFace> font(new FontFace);
    font->m_ft = std::make_unique<FreeType>();
    FreeType& ft = *font->m_ft;
    if (FT_Init_FreeType(&ft.library) != 0) {
        *reason = "FreeType cannot start";
        return nullptr;
    }
    if (FT_New_Face(ft.library, match.file.c_str(), match.index, &ft.face) != 0 || !FT_IS_SCALABLE(ft.face)) {
        *reason = "FreeType cannot open " + match.file;
        return nullptr;
    }

    // The em in pixels, in 26.6 fixed point.
    double em = 0;
    if (height < 0) {
        em = -double(height);
    } else {
        int cell = height > 0 ? height : 16;
        em = cell * double(ft.face->units_per_EM) / cellUnits(ft.face);
    }
    FT_F26Dot6 size = std::max<FT_F26Dot6>(64, FT_F26Dot6(std::lround(em * 64)));
    if (FT_Set_Char_Size(ft.face, 0, size, 72, 72) != 0) {
        *reason = "FreeType cannot size " + match.file;
        return nullptr;
    }

    // Line metrics from the same Windows cell, so that a positive height
    // gives exactly that line height.
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft.face, FT_SFNT_OS2));
    double scale = (size / 64.0) / ft.face->units_per_EM;
    double ascent = os2 && os2->usWinAscent ? os2->usWinAscent : ft.face->ascender;
    double descent = os2 && os2->usWinDescent ? os2->usWinDescent : -ft.face->descender;
    font->m_ascent = int(std::lround(ascent * scale));
    font->m_descent = int(std::lround(descent * scale));
    if (height > 0) font->m_descent = height - font->m_ascent; // rounding never changes the cell asked for
    // The OS/2 table's mean width, or that of a lower-case x without one.
    if (os2 && os2->xAvgCharWidth > 0) {
        font->m_averageWidth = int(std::lround(os2->xAvgCharWidth * scale));
    } else if (FT_Load_Char(ft.face, 'x', FT_LOAD_DEFAULT) == 0) {
        font->m_averageWidth = int((ft.face->glyph->advance.x + 32) >> 6);
    }
    font->m_file = match.file;
    font->m_family = match.family;
    return font;
}

FontFace::~FontFace() = default;

GlyphBitmap FontFace::render(unsigned char character) const {
    GlyphBitmap glyph;
    FT_Face face = m_ft->face;
    FT_UInt index = FT_Get_Char_Index(face, unicodeOf(character));
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return glyph;
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.advance = int((slot->advance.x + 32) >> 6);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0) return glyph;
    glyph.width = int(bitmap.width);
    glyph.height = int(bitmap.rows);
    glyph.coverage.resize(size_t(glyph.width) * glyph.height);
    for (int y = 0; y < glyph.height; ++y) {
        const unsigned char* row = bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch;
        std::copy(row, row + glyph.width, glyph.coverage.begin() + std::ptrdiff_t(y) * glyph.width);
    }
    return glyph;
}

} // namespace port::d3dx9

// The face behind the font, without a device: which file fontconfig gives,
// how the height's sign sizes it, and how the text's bytes become glyphs.
#include "d3dx9/font_face.h"

#include <gtest/gtest.h>

namespace {

using port::d3dx9::FontFace;

TEST(FontFace, HeightSignAndCodePage) {
    std::string reason;
    auto cell = FontFace::open("Tahoma", 20, 0, false, &reason);
    auto em = FontFace::open("Tahoma", -20, 0, false, &reason);
    ASSERT_NE(cell, nullptr) << reason;
    ASSERT_NE(em, nullptr) << reason;
    EXPECT_FALSE(cell->file().empty());
    EXPECT_EQ(cell->lineHeight(), 20);
    EXPECT_GT(em->lineHeight(), 20);
    // A capital stands about 0.7 em tall.
    const auto capital = em->render('H');
    EXPECT_GE(capital.height, 12);
    EXPECT_LE(capital.height, 16);
    EXPECT_EQ(capital.top, capital.height); // on the baseline
    EXPECT_EQ(em->render(' ').width, 0);
    EXPECT_GT(em->render(' ').advance, 0);

    // 0x80 is the euro sign in the Windows code page, not a control code;
    // 0x81 is unassigned there and gives the missing-glyph box.
    const auto euro = em->render(0x80), missing = em->render(0x81), c = em->render('C');
    EXPECT_GT(euro.width, 0);
    EXPECT_NE(euro.coverage, missing.coverage);
    EXPECT_NE(euro.coverage, c.coverage);
}

} // namespace

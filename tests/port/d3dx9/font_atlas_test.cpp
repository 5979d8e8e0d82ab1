// The glyph atlas on the real device: blocks packed without overlap, the
// atlas growing up to its limit and refusing past it, and the texture
// holding each block's coverage in alpha over white.
#include "test_device.h"

#include "d3dx9/font_atlas.h"

namespace {

using FontAtlasTest = d3dx9_test::DeviceSuite;

struct Block {
    int x, y;
    uint8_t value;
};

TEST_F(FontAtlasTest, PacksGrowsToItsLimitAndUploads) {
    port::d3dx9::FontAtlas atlas(device, 512);
    const int width = 40, height = 30;
    std::vector<Block> blocks;
    for (;;) {
        const uint8_t value = uint8_t(1 + blocks.size() % 255);
        std::vector<uint8_t> coverage(width * height, value);
        Block block{0, 0, value};
        if (!atlas.insert(width, height, coverage.data(), &block.x, &block.y)) break;
        blocks.push_back(block);
        ASSERT_LT(blocks.size(), 1000u);
    }
    // One pixel between neighbours: 12 blocks of 41 a row, 16 rows of 31.
    EXPECT_EQ(atlas.width(), 512);
    EXPECT_EQ(atlas.height(), 512);
    EXPECT_EQ(blocks.size(), 12u * 16u);
    for (size_t i = 0; i < blocks.size(); ++i) {
        for (size_t j = i + 1; j < blocks.size(); ++j) {
            const bool apart = blocks[i].x + width <= blocks[j].x || blocks[j].x + width <= blocks[i].x ||
                               blocks[i].y + height <= blocks[j].y || blocks[j].y + height <= blocks[i].y;
            ASSERT_TRUE(apart) << "blocks " << i << " and " << j;
        }
    }

    IDirect3DTexture9* texture = atlas.texture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(atlas.texture(), texture); // nothing changed: no new texture, no upload
    EXPECT_EQ(atlas.uploads(), 1u);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    auto texel = [&](int x, int y) {
        uint32_t value;
        std::memcpy(&value, static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch + size_t(x) * 4, 4);
        return value;
    };
    for (const Block& b : blocks) {
        SCOPED_TRACE(testing::Message() << "block at " << b.x << ", " << b.y);
        const uint32_t expected = uint32_t(b.value) << 24 | 0x00ffffffu;
        EXPECT_EQ(texel(b.x, b.y), expected);
        EXPECT_EQ(texel(b.x + width - 1, b.y + height - 1), expected);
        EXPECT_EQ(texel(b.x + width, b.y) >> 24, 0u); // the gap stays empty
    }
    texture->UnlockRect(0);

    // Too big for the limit, and a fresh start after clearing.
    std::vector<uint8_t> huge(600 * 10, 1);
    int x = -1, y = -1;
    EXPECT_FALSE(atlas.insert(600, 10, huge.data(), &x, &y));
    atlas.clear();
    EXPECT_TRUE(atlas.insert(width, height, huge.data(), &x, &y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(atlas.texture(), texture); // same size: the texture stays, its contents go up again

    // A glyph added later goes up alone; the rest keeps what it had.
    std::vector<uint8_t> seven(width * height, 7);
    ASSERT_TRUE(atlas.insert(width, height, seven.data(), &x, &y));
    EXPECT_EQ(x, width + 1);
    ASSERT_EQ(atlas.texture(), texture);
    EXPECT_EQ(atlas.uploads(), 3u);
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), S_OK);
    EXPECT_EQ(texel(0, 0) >> 24, 1u);
    EXPECT_EQ(texel(x, 0) >> 24, 7u);
    EXPECT_EQ(texel(x + width - 1, height - 1) >> 24, 7u);
    EXPECT_EQ(texel(3 * (width + 1), 0) >> 24, 0u); // cleared before
    texture->UnlockRect(0);
}

} // namespace

// Shelf packing: glyphs of one font are of similar height, so rows of
// equal-height cells waste little and keep insertion trivial. A one-pixel
// gap around each glyph keeps filtered samples from bleeding into a
// neighbour.
#include "d3dx9/font_atlas.h"

#include <algorithm>
#include <cstring>

namespace port::d3dx9 {

namespace {
constexpr int kGap = 1;
}

FontAtlas::FontAtlas(IDirect3DDevice9* device, int maxSize) : m_device(device), m_maxSize(std::max(1, maxSize)) {
    D3DCAPS9 caps{};
    // If the caps call fails or reports a zero side, the caller's limit stands alone; taking the
    // zero would leave an atlas with no area.
    if (SUCCEEDED(device->GetDeviceCaps(&caps)) && caps.MaxTextureWidth && caps.MaxTextureHeight)
        m_maxSize = std::min({m_maxSize, int(caps.MaxTextureWidth), int(caps.MaxTextureHeight)});
    m_width = m_height = std::min(256, m_maxSize);
    m_coverage.assign(size_t(m_width) * m_height, 0);
}

FontAtlas::~FontAtlas() {
    if (m_texture) m_texture->Release();
}

bool FontAtlas::place(int width, int height, int* x, int* y) {
    // The gap is added only to the right and below, so a 10 x 12 glyph takes an 11 x 13 cell while
    // x and y still name its first texel.
    const int w = width + kGap, h = height + kGap;
    for (Shelf& shelf : m_shelves) {
        // First shelf that fits wins. A shelf's height is fixed by the glyph that opened it, so a
        // taller one has to open another.
        if (h <= shelf.height && shelf.x + w <= m_width) {
            *x = shelf.x;
            *y = shelf.y;
            shelf.x += w;
            return true;
        }
    }
    // Refusal leaves the shelves untouched, so insert can grow the atlas and simply ask again.
    if (m_nextShelfY + h > m_height || w > m_width) return false;
    m_shelves.push_back({m_nextShelfY, h, w});
    *x = 0;
    *y = m_nextShelfY;
    m_nextShelfY += h;
    return true;
}

bool FontAtlas::grow() {
    if (m_width >= m_maxSize && m_height >= m_maxSize) return false;
    const int width = std::min(m_width * 2, m_maxSize), height = std::min(m_height * 2, m_maxSize);
    // Rows are copied one by one because the row stride changes with the width. Cells keep their x
    // and y, and existing shelves gain the new room on their right.
    std::vector<uint8_t> coverage(size_t(width) * height, 0);
    for (int row = 0; row < m_height; ++row)
        std::memcpy(coverage.data() + size_t(row) * width, m_coverage.data() + size_t(row) * m_width, m_width);
    m_coverage.swap(coverage);
    m_width = width;
    m_height = height;
    m_resized = true;
    markDirty(0, 0, m_width, m_height);
    return true;
}

void FontAtlas::markDirty(int left, int top, int right, int bottom) {
    if (!m_dirty) {
        m_dirtyLeft = left, m_dirtyTop = top, m_dirtyRight = right, m_dirtyBottom = bottom;
    } else {
        m_dirtyLeft = std::min(m_dirtyLeft, left), m_dirtyTop = std::min(m_dirtyTop, top);
        m_dirtyRight = std::max(m_dirtyRight, right), m_dirtyBottom = std::max(m_dirtyBottom, bottom);
    }
    m_dirty = true;
}

bool FontAtlas::insert(int width, int height, const uint8_t* coverage, int* x, int* y) {
    if (width <= 0 || height <= 0) return false;
    // Ends because grow refuses once both sides are at the limit: a glyph 300 wide fails at 256
    // (301 > 256) and fits after one doubling to 512.
    while (!place(width, height, x, y)) {
        if (!grow()) return false;
    }
    for (int row = 0; row < height; ++row) {
        std::memcpy(m_coverage.data() + size_t(*y + row) * m_width + *x, coverage + size_t(row) * width, size_t(width));
    }
    markDirty(*x, *y, *x + width, *y + height);
    return true;
}

void FontAtlas::clear() {
    std::fill(m_coverage.begin(), m_coverage.end(), 0);
    m_shelves.clear();
    m_nextShelfY = 0;
    markDirty(0, 0, m_width, m_height);
}

// The pointer is lent without an AddRef and is released when a later call follows a growth, so
// callers must not keep it.
IDirect3DTexture9* FontAtlas::texture() {
    if (!m_dirty) return m_texture;
    if (m_resized || !m_texture) {
        if (m_texture) m_texture->Release();
        m_texture = nullptr;
        if (FAILED(m_device->CreateTexture(UINT(m_width), UINT(m_height), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                           &m_texture, nullptr)))
            return m_texture = nullptr;
        m_resized = false;
        // A new texture holds none of the earlier glyphs, so the whole image goes up.
        markDirty(0, 0, m_width, m_height);
    }
    const RECT area = {m_dirtyLeft, m_dirtyTop, m_dirtyRight, m_dirtyBottom};
    D3DLOCKED_RECT locked{};
    // On failure m_dirty stays set, and the next call tries the upload again.
    if (FAILED(m_texture->LockRect(0, &locked, &area, 0))) return nullptr;
    for (int row = area.top; row < area.bottom; ++row) {
        // pBits points at the locked area's corner, so rows count from area.top; Pitch is in
        // bytes, hence the byte pointer.
        auto* out =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(row - area.top) * locked.Pitch);
        const uint8_t* in = m_coverage.data() + size_t(row) * m_width + area.left;
        // Coverage 0x80 becomes 0x80ffffff.
        for (int x = 0; x < area.right - area.left; ++x) out[x] = 0x00ffffffu | (uint32_t(in[x]) << 24);
    }
    m_texture->UnlockRect(0);
    m_dirty = false;
    ++m_uploads;
    return m_texture;
}

} // namespace port::d3dx9

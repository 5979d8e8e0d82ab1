// The glyph atlas of one font: coverage packed on shelves in a CPU image
// and mirrored into one managed A8R8G8B8 texture (white, coverage in
// alpha). It grows by doubling up to the device's limit; a glyph placed
// once keeps its position while the atlas lives, so only the texture
// coordinates' divisor changes when it grows.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <vector>

namespace port::d3dx9 {

class FontAtlas {
public:
    // Starts at 256 x 256 (or maxSize, if smaller) and grows up to maxSize
    // on each side, or the device's limit.
    explicit FontAtlas(IDirect3DDevice9* device, int maxSize = 2048);
    ~FontAtlas();
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    // Copies a width x height coverage block in and returns where it went.
    // False when it does not fit even at the largest size.
    bool insert(int width, int height, const uint8_t* coverage, int* x, int* y);
    // Forgets every glyph (the caller re-inserts what it needs).
    void clear();

    // The texture with every inserted glyph, uploaded if anything changed;
    // null if the device refuses it.
    IDirect3DTexture9* texture();
    int width() const { return m_width; }
    int height() const { return m_height; }
    unsigned uploads() const { return m_uploads; }

private:
    struct Shelf {
        int y, height, x;
    };
    bool place(int width, int height, int* x, int* y);
    bool grow();
    void markDirty(int left, int top, int right, int bottom);

    IDirect3DDevice9* m_device; // the font holds the reference
    IDirect3DTexture9* m_texture = nullptr;
    int m_width = 256, m_height = 256, m_maxSize = 2048;
    std::vector<uint8_t> m_coverage;
    std::vector<Shelf> m_shelves;
    int m_nextShelfY = 0;
    // The part of the texture behind the CPU image (right, bottom exclusive);
    // only that goes up, so a new glyph costs its own cell, not the atlas.
    int m_dirtyLeft = 0, m_dirtyTop = 0, m_dirtyRight = 0, m_dirtyBottom = 0;
    bool m_dirty = true, m_resized = true;
    unsigned m_uploads = 0;
};

} // namespace port::d3dx9

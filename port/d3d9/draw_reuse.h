// Draw reuse: a draw that would make, in its target, exactly the pixels
// another target already holds becomes one copy of that target.
//
// Content identities. Every render-target surface (a level of a render
// target texture, the back buffer) and the depth buffer carry a ContentId
// that names their pixels:
//   - a clear of the whole surface names its result by the value alone
//     (the colour, or the depth), so surfaces cleared alike share it;
//   - the port makes every render target and the back buffer with every
//     byte zero (glClearTexImage at creation, where GL would leave the
//     storage undefined), which is what a clear to colour 0 leaves: targets
//     made alike start alike, and the very first frame is covered too;
//   - a copy gives the destination the source's identity;
//   - every other write (a draw, a clear of part of the surface) gives a
//     fresh identity, one never handed out before.
// Identities are only ever compared between surfaces of one size and
// format, so they need not name either.
//
// Versions. What a draw reads besides its target carries a version that is
// fresh after every change: a texture (a write through a lock, a draw,
// clear or copy into a level), a vertex buffer (a write through a lock) and
// a shader program (a uniform upload; the effect runtime uploads a uniform
// only when its parameter changed). A key holds those, never pixels.
//
// The key of a draw holds everything that decides its pixels: the program
// and its uniform version, every render state, every bound texture's
// version with its sampler states, the viewport, the vertex format, the
// vertices (the bytes of a DrawPrimitiveUP, a vertex buffer's version with
// the offset, stride and first vertex), the primitive type and count, and,
// when the depth test runs, the depth buffer's identity.
//
// The rule. A draw into T whose key equals that of the last draw into
// another target S of T's size and format, where S's identity before that
// draw equals T's identity now and S has not changed since, would make S's
// pixels: S is copied into T and T takes S's identity. A draw that samples
// a texture holding its own target, or that writes the depth buffer (its
// result is more than its target's pixels), is neither replaced nor
// remembered; nor is one whose vertex input the key cannot describe.
#pragma once

#include <d3d9.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace port::d3d9 {

using ContentId = uint64_t;

class DrawReuse;

// What a draw reads its vertices from, as far as the key is concerned.
struct DrawVertices {
    enum class Kind { Unknown, Memory, Buffer };
    Kind kind = Kind::Unknown;  // Unknown: the draw is never replaced
    const void* data = nullptr; // Memory: the caller's bytes
    size_t bytes = 0;
    ContentId buffer = 0; // Buffer: the vertex buffer's version
};

// The contents of one render-target surface, and the last draw into it.
class TargetContent {
public:
    // `owner`: the texture whose level this is (null for the back buffer),
    // so that a draw can tell when it samples its own target.
    TargetContent(DrawReuse& reuse, const void* owner, GLuint texture, GLint level, UINT width, UINT height,
                  D3DFORMAT format);
    ~TargetContent();
    TargetContent(const TargetContent&) = delete;
    TargetContent& operator=(const TargetContent&) = delete;

    ContentId id() const { return m_id; }
    void setId(ContentId id) { m_id = id; }
    // Written by anything but a whole clear or a copy.
    void changed();

    const void* owner() const { return m_owner; }
    GLuint texture() const { return m_texture; }
    GLint level() const { return m_level; }
    UINT width() const { return m_width; }
    UINT height() const { return m_height; }
    D3DFORMAT format() const { return m_format; }

private:
    friend class DrawReuse;

    DrawReuse& m_reuse;
    const void* m_owner;
    GLuint m_texture;
    GLint m_level;
    UINT m_width, m_height;
    D3DFORMAT m_format;
    ContentId m_id;

    // The last draw into this surface: its key, and the identities before
    // and after it. It stands for the surface's pixels while m_id == m_after.
    bool m_drawn = false;
    uint64_t m_keyHash = 0;
    std::vector<uint32_t> m_key;
    ContentId m_before = 0, m_after = 0;
};

class DrawReuse {
public:
    // What a whole clear leaves. Fresh identities count up from 1 and never
    // reach these.
    static constexpr ContentId cleared(D3DCOLOR color) { return (ContentId(1) << 63) | color; }
    static ContentId clearedDepth(float z) {
        uint32_t bits;
        std::memcpy(&bits, &z, sizeof bits);
        return (ContentId(1) << 62) | bits;
    }
    // The contents every render target and the back buffer are made with.
    static constexpr ContentId kCreated = ContentId(1) << 63; // cleared(0)

    // Off (--no-draw-reuse): every draw is drawn; identities are not kept up.
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on) { m_enabled = on; }

    ContentId fresh() { return m_next++; }

    ContentId depth() const { return m_depth; }
    void setDepth(ContentId id) { m_depth = id; }

    // The key of the draw being prepared: cleared, then filled word by
    // word, hashed on the way so that a lookup compares whole keys only
    // when they very likely match.
    void beginKey() {
        m_key.clear();
        m_keyHash = 0x9e3779b97f4a7c15ull;
    }
    void add(uint32_t word) {
        m_key.push_back(word);
        mix(word);
    }
    void add64(uint64_t word) {
        add(static_cast<uint32_t>(word));
        add(static_cast<uint32_t>(word >> 32));
    }
    void addBytes(const void* data, size_t bytes);
    void addWords(const uint32_t* words, size_t count) {
        for (size_t i = 0; i < count; ++i) add(words[i]);
    }
    // Compared when the hash matches, but left out of it: the render
    // states, a quarter of a kilobyte that seldom tells two keys apart.
    void addUnhashed(const uint32_t* words, size_t count) { m_key.insert(m_key.end(), words, words + count); }

    // The surface whose last draw had the key just made, started from what
    // `target` holds now and still stands; null when there is none.
    TargetContent* source(const TargetContent& target);
    // The draw with the key just made took `target` from `before` to what
    // it holds now.
    void remember(TargetContent& target, ContentId before);

private:
    friend class TargetContent;
    void mix(uint32_t word) {
        m_keyHash = (m_keyHash ^ word) * 0xff51afd7ed558ccdull;
        m_keyHash ^= m_keyHash >> 32;
    }

    bool m_enabled = true;
    ContentId m_next = 1;
    ContentId m_depth = 0; // what the depth buffer was made with
    std::vector<uint32_t> m_key;
    uint64_t m_keyHash = 0;
    std::vector<TargetContent*> m_targets; // every live render-target surface
};

} // namespace port::d3d9

// What a draw needs of whatever a program bound to a sampler stage, a 2D
// texture or a cube texture: the GL name to bind on the unit, the version
// the draw-reuse key records, and a chance to bring mip levels up to date.
#pragma once

#include <d3d9.h>

#include "d3d9/draw_reuse.h"
#include "d3d9/gl_objects.h"
#include "d3d9/gl_state.h"

namespace port::d3d9 {

class SampledTexture {
public:
    // The object the program holds (for its references and GetTexture).
    virtual IDirect3DBaseTexture9* d3d() = 0;
    virtual GLuint glName() const = 0;
    virtual bool isCube() const = 0;
    // Fresh after every change to any level.
    virtual ContentId version() const = 0;
    // Called before a draw samples the texture; `mipmapped`: the sampler
    // reads levels below 0 (its mip filter is not D3DTEXF_NONE).
    virtual void prepareForSampling(bool mipmapped) = 0;

protected:
    ~SampledTexture() = default;
};

// Makes a texture's GL levels below 0 again from level 0 when they are
// `stale` (D3DUSAGE_AUTOGENMIPMAP after a change to level 0), if it has any,
// and counts the pass.
inline void regenerateStaleMips(GLuint texture, UINT glLevels, bool& stale, GlCallStats& stats) {
    if (!stale) return;
    stale = false;
    if (glLevels > 1) {
        glGenerateTextureMipmap(texture);
        ++stats.mipmapGenerations;
    }
}

} // namespace port::d3d9

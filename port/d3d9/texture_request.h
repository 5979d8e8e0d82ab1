// What CreateTexture and CreateCubeTexture check alike, and how many
// levels each makes. The kind-specific rules (render targets, which only
// 2D textures may be) stay with each.
#pragma once

#include <d3d9.h>

#include "d3d9/enum_tables.h"

namespace port::d3d9 {

// A texture's levels as the program sees them (one for AUTOGENMIPMAP) and
// as GL holds them (the whole chain for AUTOGENMIPMAP).
struct MipLevels {
    UINT d3d = 0;
    UINT gl = 0;
};

// The size (each edge 1 to 8192), a format the port offers, a pool the
// device knows, and no level count beside AUTOGENMIPMAP; what it rejects
// is logged under `call` ("CreateTexture"). Fills `levels` from the asked
// count (0 or more than the chain: the whole chain).
HRESULT checkTextureRequest(const char* call, UINT width, UINT height, UINT levelsAsked, DWORD usage,
                            const GlFormat& gl, D3DFORMAT format, D3DPOOL pool, MipLevels& levels);

} // namespace port::d3d9

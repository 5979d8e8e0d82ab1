#include "d3d9/texture_request.h"

#include <algorithm>
#include <bit>

#include "d3d9/log.h"

namespace port::d3d9 {

HRESULT checkTextureRequest(const char* call, UINT width, UINT height, UINT levelsAsked, DWORD usage,
                            const GlFormat& gl, D3DFORMAT format, D3DPOOL pool, MipLevels& levels) {
    if (width == 0 || height == 0) return logRejected("%s: %u x %u", call, width, height), D3DERR_INVALIDCALL;
    if (width > 8192 || height > 8192)
        return logRejected("%s: %u x %u too large", call, width, height), D3DERR_INVALIDCALL;
    if (gl.internalFormat == GL_NONE) return logRejected("%s: format %d", call, format), D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH)
        return logRejected("%s: pool %d", call, pool), D3DERR_INVALIDCALL;
    const bool autoGen = (usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
    if (autoGen && levelsAsked > 1)
        return logRejected("%s: AUTOGENMIPMAP with %u levels", call, levelsAsked), D3DERR_INVALIDCALL;

    const UINT fullChain = static_cast<UINT>(std::bit_width(std::max(width, height)));
    const UINT made = (levelsAsked == 0 || levelsAsked > fullChain) ? fullChain : levelsAsked;
    levels.d3d = autoGen ? 1 : made;
    levels.gl = autoGen ? fullChain : made;
    return D3D_OK;
}

} // namespace port::d3d9

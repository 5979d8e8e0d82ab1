// Direct3D 9 enumerations in GL terms. One table per enumeration, indexed
// by the Direct3D value; a value outside its table answers `valid == false`
// so callers can reject it at the interface edge.
#pragma once

#include <d3d9.h>
#include <epoxy/gl.h>

#include <array>

namespace port::d3d9 {

struct GlEnum {
    GLenum value = GL_NONE;
    bool valid = false;
};

GlEnum glCompareFunc(DWORD d3dCmp);
GlEnum glBlendFactor(DWORD d3dBlend);
GlEnum glBlendOp(DWORD d3dBlendOp);
GlEnum glAddressMode(DWORD d3dAddress);
GlEnum glPolygonMode(DWORD d3dFill);
GlEnum glPrimitive(DWORD d3dPrimitive);

// Vertices a draw of `count` primitives consumes.
UINT verticesFor(D3DPRIMITIVETYPE type, UINT count);

// How a Direct3D texture or surface format lives in GL.
struct GlFormat {
    GLenum internalFormat = GL_NONE;
    GLenum format = GL_NONE; // pixel transfer: the bytes as Direct3D lays them out
    GLenum type = GL_NONE;
    int bytesPerPixel = 0;
    std::array<GLint, 4> swizzle{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    bool renderable = false;
};

// Null `internalFormat` for formats the port does not offer.
GlFormat glFormat(D3DFORMAT format);

} // namespace port::d3d9

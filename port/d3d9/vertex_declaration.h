// IDirect3DVertexDeclaration9: the elements of a vertex, and what the
// device makes of them once, when the declaration is created: the GL
// attribute format of each element it feeds (by semantic, at the locations
// of port/common/glsl_abi.h, for the effect runtime's shaders and the
// fixed-function emulation alike), the FVF code it is equivalent to (0 when
// none), and the inputs the fixed-function emulation reads.
//
// SetFVF works through a declaration too: the device converts the code
// once (declarationFromFvf) and keeps the result, so every draw reads its
// vertex layout from a declaration.
#pragma once

#include <d3d9.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/com_object.h"
#include "d3d9/device_core.h"
#include "d3d9/gl_objects.h"

namespace port::d3d9 {

// One element as GL reads it.
struct VertexAttribute {
    int location = 0;
    GLint size = 0; // components, or GL_BGRA for D3DCOLOR
    GLenum type = GL_FLOAT;
    GLboolean normalised = GL_FALSE;
    GLuint offset = 0;
};

// What the fixed-function emulation needs to know of a layout.
struct VertexInputs {
    bool pretransformed = false; // POSITIONT (XYZRHW)
    bool normal = false;
    bool diffuse = false;                    // COLOR0
    bool specular = false;                   // COLOR1
    std::array<int, 8> texCoordComponents{}; // per TEXCOORDn; 0 when absent
};

// Elements of `fvf`, D3DDECL_END() included; false for a code with no
// position or more than eight coordinate sets.
bool declarationFromFvf(DWORD fvf, std::vector<D3DVERTEXELEMENT9>* elements);
// The FVF code with exactly these elements in this order, or 0.
DWORD fvfFromDeclaration(const D3DVERTEXELEMENT9* elements);
// Bytes of one element of the type, 0 for an unknown type.
UINT declTypeSize(BYTE type);
// Why `elements` is no declaration the device takes (empty when it is one).
std::string checkDeclaration(const D3DVERTEXELEMENT9* elements);

class VertexDeclaration final : public ComObject<IDirect3DVertexDeclaration9> {
public:
    // `elements` end with D3DDECL_END() and passed checkDeclaration.
    VertexDeclaration(std::shared_ptr<DeviceCore> core, const D3DVERTEXELEMENT9* elements);

    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    HRESULT STDMETHODCALLTYPE GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* numElements) override;

    uint64_t serial() const { return m_serial; }
    DWORD fvf() const { return m_fvf; }
    // Bytes up to the end of the last element of stream 0.
    UINT vertexSize() const { return m_vertexSize; }
    const std::vector<VertexAttribute>& attributes() const { return m_attributes; }
    const VertexInputs& inputs() const { return m_inputs; }

private:
    std::shared_ptr<DeviceCore> m_core;
    std::vector<D3DVERTEXELEMENT9> m_elements; // D3DDECL_END() included
    std::vector<VertexAttribute> m_attributes;
    VertexInputs m_inputs;
    DWORD m_fvf = 0;
    UINT m_vertexSize = 0;
    uint64_t m_serial;
};

} // namespace port::d3d9

#include "d3d9/enum_tables.h"

namespace port::d3d9 {
namespace {

template <size_t N>
GlEnum lookup(const std::array<GLenum, N>& table, DWORD value) {
    if (value >= N || table[value] == GL_NONE) return {};
    return {table[value], true};
}

// D3DCMPFUNC: NEVER = 1 .. ALWAYS = 8.
constexpr std::array<GLenum, 9> kCompare = {
    GL_NONE, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS,
};
static_assert(kCompare.size() == D3DCMP_ALWAYS + 1);

// D3DBLEND: ZERO = 1 .. INVBLENDFACTOR = 15. BOTHSRCALPHA and
// BOTHINVSRCALPHA are resolved by the caller (they set both factors).
constexpr std::array<GLenum, 16> kBlend = {
    GL_NONE,
    GL_ZERO,
    GL_ONE,
    GL_SRC_COLOR,
    GL_ONE_MINUS_SRC_COLOR,
    GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA,
    GL_ONE_MINUS_DST_ALPHA,
    GL_DST_COLOR,
    GL_ONE_MINUS_DST_COLOR,
    GL_SRC_ALPHA_SATURATE,
    GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_ALPHA,
    GL_CONSTANT_COLOR,
    GL_ONE_MINUS_CONSTANT_COLOR,
};
static_assert(kBlend.size() == D3DBLEND_INVBLENDFACTOR + 1);

// D3DBLENDOP: ADD = 1 .. MAX = 5.
constexpr std::array<GLenum, 6> kBlendOp = {
    GL_NONE, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX,
};
static_assert(kBlendOp.size() == D3DBLENDOP_MAX + 1);

// D3DTEXTUREADDRESS: WRAP = 1 .. MIRRORONCE = 5.
constexpr std::array<GLenum, 6> kAddress = {
    GL_NONE, GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRROR_CLAMP_TO_EDGE,
};
static_assert(kAddress.size() == D3DTADDRESS_MIRRORONCE + 1);

// D3DFILLMODE: POINT = 1 .. SOLID = 3.
constexpr std::array<GLenum, 4> kFill = {GL_NONE, GL_POINT, GL_LINE, GL_FILL};
static_assert(kFill.size() == D3DFILL_SOLID + 1);

// D3DPRIMITIVETYPE: POINTLIST = 1 .. TRIANGLEFAN = 6.
constexpr std::array<GLenum, 7> kPrimitive = {
    GL_NONE, GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN,
};
static_assert(kPrimitive.size() == D3DPT_TRIANGLEFAN + 1);

} // namespace

GlEnum glCompareFunc(DWORD d3dCmp) { return lookup(kCompare, d3dCmp); }
GlEnum glBlendFactor(DWORD d3dBlend) { return lookup(kBlend, d3dBlend); }
GlEnum glBlendOp(DWORD d3dBlendOp) { return lookup(kBlendOp, d3dBlendOp); }
GlEnum glAddressMode(DWORD d3dAddress) { return lookup(kAddress, d3dAddress); }
GlEnum glPolygonMode(DWORD d3dFill) { return lookup(kFill, d3dFill); }
GlEnum glPrimitive(DWORD d3dPrimitive) { return lookup(kPrimitive, d3dPrimitive); }

UINT verticesFor(D3DPRIMITIVETYPE type, UINT count) {
    if (count == 0) return 0;
    switch (type) {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return count * 2;
    case D3DPT_LINESTRIP: return count + 1;
    case D3DPT_TRIANGLELIST: return count * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count + 2;
    default: return 0;
    }
}

GlFormat glFormat(D3DFORMAT format) {
    // Transfers use the byte order Direct3D has in memory: A8R8G8B8 is the
    // bytes B, G, R, A (GL_BGRA), the 16-bit formats are little-endian words
    // with red in the high bits. X8R8G8B8 lives in an RGB8 texture so that
    // sampling, blending and read-back all see alpha 1 without help.
    GlFormat f;
    switch (format) {
    case D3DFMT_A8R8G8B8:
        f = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true};
        break;
    case D3DFMT_X8R8G8B8: f = {GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, true}; break;
    case D3DFMT_R5G6B5:
        f = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, false};
        break;
    case D3DFMT_A1R5G5B5:
        f = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false};
        break;
    case D3DFMT_A4R4G4B4:
        f = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false};
        break;
    case D3DFMT_A8: f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}, false}; break;
    case D3DFMT_L8: f = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, {GL_RED, GL_RED, GL_RED, GL_ONE}, false}; break;
    default: break;
    }
    return f;
}

} // namespace port::d3d9

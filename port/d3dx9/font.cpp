// ID3DXFont: text drawn with one face, glyphs rasterised once into the
// font's atlas, each DrawTextA one batched draw of textured quads in
// screen pixels (one triangle list through the font's own small program).
//
// Layout follows the platform's DrawText: lines split at line breaks
// (unless DT_SINGLELINE) and, with DT_WORDBREAK, at spaces; each line
// aligned left, centred or right in the rectangle; the block aligned at
// the top, centred or at the bottom; quads clipped to the rectangle unless
// DT_NOCLIP. DT_CALCRECT runs the same layout and writes its bounds
// instead of drawing.
//
// The draw changes device state (program, vertex format, texture and
// sampler of stage 0, blending, depth, culling, stream 0) and puts every
// piece back before returning: a caller's frame must not notice the text.
#include <d3dx9.h>

#include "common/com_object.h"
#include "common/glsl_abi.h"
#include "d3d9/shader_program.h"
#include "d3dx9/font_atlas.h"
#include "d3dx9/font_face.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using port::d3dx9::FontAtlas;
using port::d3dx9::FontFace;
using port::d3dx9::GlyphBitmap;

const char* const kVertexShader = R"(
layout(location = 0) in vec4 a_position;
layout(location = 2) in vec4 a_color;
layout(location = 4) in vec2 a_texcoord;
uniform vec4 font_ScreenToClip;
uniform vec4 port_PositionFixup;
out vec4 v_color;
out vec2 v_texcoord;
void main() {
    gl_Position = vec4(a_position.xy * font_ScreenToClip.xy + font_ScreenToClip.zw, 0.0, 1.0);
    v_color = a_color;
    v_texcoord = a_texcoord;
    gl_Position.xy += port_PositionFixup.xy * gl_Position.w;
}
)";

const char* const kFragmentShader = R"(
layout(binding = 0) uniform sampler2D font_Atlas;
in vec4 v_color;
in vec2 v_texcoord;
out vec4 fragColor;
void main() {
    fragColor = vec4(v_color.rgb, v_color.a * texture(font_Atlas, v_texcoord).a);
}
)";

struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(sizeof(Vertex) == 28);

struct CachedGlyph {
    bool known = false;  // rendered (and, if it has pixels, in the atlas)
    bool placed = false; // has a cell in the atlas
    int x = 0, y = 0;    // cell in the atlas
    int width = 0, height = 0, left = 0, top = 0, advance = 0;
};

struct Line {
    size_t begin, end; // byte range of the text
    int width;         // advance sum in pixels
};

// States the draw needs, each set only when the caller's value differs and
// put back afterwards.
struct RenderStateValue {
    D3DRENDERSTATETYPE state;
    DWORD value;
};
constexpr RenderStateValue kTextRenderStates[] = {
    {D3DRS_ALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_CULLMODE, D3DCULL_NONE},
    {D3DRS_ZENABLE, D3DZB_FALSE},
    {D3DRS_ZWRITEENABLE, FALSE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_COLORWRITEENABLE, 0xf},
};
struct SamplerStateValue {
    D3DSAMPLERSTATETYPE state;
    DWORD value;
};
// Glyph quads sit texel for pixel, so point sampling is exact and stays
// crisp whatever the rasteriser does with a half-pixel tie.
constexpr SamplerStateValue kTextSamplerStates[] = {
    {D3DSAMP_MINFILTER, D3DTEXF_POINT},    {D3DSAMP_MAGFILTER, D3DTEXF_POINT},    {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
    {D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP}, {D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP},
};

// Everything DrawTextA changes, read before the draw and written back in
// its destructor, so no return path can leave the device altered.
class SavedState {
public:
    explicit SavedState(IDirect3DDevice9* device) : m_device(device) {
        m_program = port::d3d9::currentShaderProgram(device);
        device->GetFVF(&m_fvf);
        device->GetTexture(0, &m_texture);
        device->GetStreamSource(0, &m_stream, &m_streamOffset, &m_streamStride);
        for (size_t i = 0; i < std::size(kTextRenderStates); ++i)
            device->GetRenderState(kTextRenderStates[i].state, &m_renderStates[i]);
        for (size_t i = 0; i < std::size(kTextSamplerStates); ++i)
            device->GetSamplerState(0, kTextSamplerStates[i].state, &m_samplerStates[i]);
    }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

    void applyTextStates(port::d3d9::ShaderProgram* program, IDirect3DTexture9* atlas) {
        m_applied = true;
        port::d3d9::setShaderProgram(m_device, program);
        if (m_fvf != kVertexFormat) m_device->SetFVF(kVertexFormat);
        m_device->SetTexture(0, atlas);
        for (size_t i = 0; i < std::size(kTextRenderStates); ++i) {
            if (m_renderStates[i] != kTextRenderStates[i].value)
                m_device->SetRenderState(kTextRenderStates[i].state, kTextRenderStates[i].value);
        }
        for (size_t i = 0; i < std::size(kTextSamplerStates); ++i) {
            if (m_samplerStates[i] != kTextSamplerStates[i].value)
                m_device->SetSamplerState(0, kTextSamplerStates[i].state, kTextSamplerStates[i].value);
        }
    }

    ~SavedState() {
        if (m_applied) {
            for (size_t i = 0; i < std::size(kTextSamplerStates); ++i) {
                if (m_samplerStates[i] != kTextSamplerStates[i].value)
                    m_device->SetSamplerState(0, kTextSamplerStates[i].state, m_samplerStates[i]);
            }
            for (size_t i = 0; i < std::size(kTextRenderStates); ++i) {
                if (m_renderStates[i] != kTextRenderStates[i].value)
                    m_device->SetRenderState(kTextRenderStates[i].state, m_renderStates[i]);
            }
            m_device->SetTexture(0, m_texture);
            if (m_fvf != kVertexFormat) m_device->SetFVF(m_fvf);
            // DrawPrimitiveUP lets go of stream 0, as the platform's does.
            m_device->SetStreamSource(0, m_stream, m_streamOffset, m_streamStride);
            port::d3d9::setShaderProgram(m_device, m_program);
        }
        if (m_texture) m_texture->Release();
        if (m_stream) m_stream->Release();
    }

private:
    IDirect3DDevice9* m_device;
    port::d3d9::ShaderProgram* m_program = nullptr;
    DWORD m_fvf = 0;
    IDirect3DBaseTexture9* m_texture = nullptr;
    IDirect3DVertexBuffer9* m_stream = nullptr;
    UINT m_streamOffset = 0, m_streamStride = 0;
    DWORD m_renderStates[std::size(kTextRenderStates)] = {};
    DWORD m_samplerStates[std::size(kTextSamplerStates)] = {};
    bool m_applied = false;
};

class Font final : public port::ComObject<ID3DXFont> {
public:
    Font(IDirect3DDevice9* device, const D3DXFONT_DESCA& desc, std::unique_ptr<FontFace> face,
         std::unique_ptr<port::d3d9::ShaderProgram> program)
        : ComObject("ID3DXFont", IID_ID3DXFont),
          m_device(device),
          m_desc(desc),
          m_face(std::move(face)),
          m_program(std::move(program)),
          m_atlas(std::make_unique<FontAtlas>(device)) {
        m_device->AddRef();
        m_screenToClipLocation = m_program->uniformLocation("font_ScreenToClip");
    }

    ~Font() override {
        // GL objects first, while the device they belong to is surely alive.
        m_program.reset();
        m_atlas.reset();
        m_device->Release();
    }

    HRESULT STDMETHODCALLTYPE GetDevice(LPDIRECT3DDEVICE9* device) override {
        if (!device) return D3DERR_INVALIDCALL;
        m_device->AddRef();
        *device = m_device;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDescA(D3DXFONT_DESCA* desc) override {
        if (!desc) return D3DERR_INVALIDCALL;
        *desc = m_desc;
        return S_OK;
    }

    INT STDMETHODCALLTYPE DrawTextA(LPD3DXSPRITE sprite, LPCSTR text, INT count, LPRECT rect, DWORD format,
                                    D3DCOLOR color) override;

    // The atlas is managed and the program survives a reset: nothing to do.
    HRESULT STDMETHODCALLTYPE OnLostDevice() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnResetDevice() override { return S_OK; }

private:
    const CachedGlyph& glyph(unsigned char c);
    bool makeResident(const unsigned char* text, size_t length);
    std::vector<Line> layout(const unsigned char* text, size_t length, DWORD format, int rectWidth);
    int advance(unsigned char c, int pen, DWORD format);
    int measure(const unsigned char* text, size_t begin, size_t end, int pen, DWORD format);

    IDirect3DDevice9* m_device;
    D3DXFONT_DESCA m_desc;
    std::unique_ptr<FontFace> m_face;
    std::unique_ptr<port::d3d9::ShaderProgram> m_program;
    std::unique_ptr<FontAtlas> m_atlas;
    int m_screenToClipLocation = -1;
    float m_screenToClip[4] = {0, 0, 0, 0};
    std::array<CachedGlyph, 256> m_glyphs{};
    std::vector<Vertex> m_vertices; // kept between draws: no allocation per frame
};

bool isLineBreak(unsigned char c) { return c == '\n' || c == '\r'; }
bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// Glyphs of the text's characters, rendered on first use. Line breaks and
// other control characters draw nothing and take no room.
const CachedGlyph& Font::glyph(unsigned char c) {
    CachedGlyph& cached = m_glyphs[c];
    if (cached.known) return cached;
    cached = CachedGlyph{};
    cached.known = true;
    if (c < 0x20 || c == 0x7f) return cached;
    GlyphBitmap bitmap = m_face->render(c);
    cached.width = bitmap.width;
    cached.height = bitmap.height;
    cached.left = bitmap.left;
    cached.top = bitmap.top;
    cached.advance = bitmap.advance;
    if (bitmap.width > 0 && bitmap.height > 0)
        cached.placed = m_atlas->insert(bitmap.width, bitmap.height, bitmap.coverage.data(), &cached.x, &cached.y);
    return cached;
}

// Every glyph of the text in the atlas at once. When the atlas is full at
// its largest, it starts over with only this text's glyphs; false if even
// those do not fit (the missing ones then draw nothing).
bool Font::makeResident(const unsigned char* text, size_t length) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool complete = true;
        for (size_t i = 0; i < length; ++i) {
            const CachedGlyph& g = glyph(text[i]);
            if (g.width > 0 && !g.placed) complete = false;
        }
        if (complete) return true;
        m_atlas->clear();
        for (CachedGlyph& g : m_glyphs) g = CachedGlyph{};
    }
    return false;
}

// The pen's step over one character at `pen` pixels from the line's
// start. With DT_EXPANDTABS a tab moves to the next stop, every eight
// average character widths, as the platform's DrawText places them;
// without it a tab is a control character and takes no room.
int Font::advance(unsigned char c, int pen, DWORD format) {
    if (c == '\t' && (format & DT_EXPANDTABS)) {
        const int stop = 8 * std::max(1, m_face->averageWidth());
        return (pen / stop + 1) * stop - pen;
    }
    return glyph(c).advance;
}

// Where the pen ends after text[begin, end) when it starts at `pen`.
int Font::measure(const unsigned char* text, size_t begin, size_t end, int pen, DWORD format) {
    for (size_t i = begin; i < end; ++i) pen += advance(text[i], pen, format);
    return pen;
}

std::vector<Line> Font::layout(const unsigned char* text, size_t length, DWORD format, int rectWidth) {
    std::vector<Line> lines;
    const bool single = format & DT_SINGLELINE;
    const bool wordBreak = (format & DT_WORDBREAK) && !single;
    size_t begin = 0;
    for (;;) {
        size_t end = begin;
        if (single) {
            end = length;
        } else {
            while (end < length && !isLineBreak(text[end])) ++end;
        }
        if (!wordBreak) {
            lines.push_back({begin, end, measure(text, begin, end, 0, format)});
        } else {
            // Greedy: as many words as fit, the spaces at a break dropped; a
            // word wider than the rectangle stands alone on its line.
            size_t start = begin;
            for (;;) {
                size_t pos = start, cut = start;
                int width = 0, cutWidth = 0;
                bool haveCut = false;
                while (pos < end) {
                    size_t wordEnd = pos;
                    while (wordEnd < end && !isBlank(text[wordEnd])) ++wordEnd;
                    const int withWord = measure(text, pos, wordEnd, width, format);
                    if (haveCut && withWord > rectWidth) break;
                    haveCut = true;
                    cut = wordEnd;
                    cutWidth = withWord;
                    size_t next = wordEnd;
                    while (next < end && isBlank(text[next])) ++next;
                    width = measure(text, wordEnd, next, withWord, format);
                    pos = next;
                }
                lines.push_back({start, cut, cutWidth});
                if (pos >= end) break;
                start = pos;
            }
        }
        if (end >= length) break;
        // "\r\n" is one break; a break at the very end opens no new line.
        begin = end + ((text[end] == '\r' && end + 1 < length && text[end + 1] == '\n') ? 2 : 1);
        if (begin >= length) break;
    }
    return lines;
}

INT Font::DrawTextA(LPD3DXSPRITE /*sprite*/, LPCSTR text, INT count, LPRECT rect, DWORD format, D3DCOLOR color) {
    if (!text) return 0;
    // A count longer than the text stops at its NUL rather than reading on.
    const size_t length = count < 0 ? std::strlen(text) : strnlen(text, size_t(count));
    if (length == 0) {
        if ((format & DT_CALCRECT) && rect) {
            rect->right = rect->left;
            rect->bottom = rect->top;
        }
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);

    // Without a rectangle the text starts at the target's origin, unclipped.
    RECT area = rect ? *rect : RECT{0, 0, 0, 0};
    if (!rect) format |= DT_NOCLIP;

    makeResident(bytes, length);
    const std::vector<Line> lines = layout(bytes, length, format, int(area.right - area.left));
    const int lineHeight = m_face->lineHeight();
    const int blockHeight = int(lines.size()) * lineHeight;

    int top = area.top;
    if (format & DT_BOTTOM) top = area.bottom - blockHeight;
    else if (format & DT_VCENTER) top = area.top + (area.bottom - area.top - blockHeight) / 2;
    auto lineLeft = [&](const Line& line) {
        if (format & DT_RIGHT) return int(area.right) - line.width;
        if (format & DT_CENTER) return int(area.left) + (int(area.right - area.left) - line.width) / 2;
        return int(area.left);
    };
    // What the platform returns: the height, or with vertical alignment
    // the distance from the rectangle's top to the text's bottom.
    const int result = (format & (DT_BOTTOM | DT_VCENTER)) ? top + blockHeight - int(area.top) : blockHeight;

    if (format & DT_CALCRECT) {
        if (rect) {
            int left = lineLeft(lines.front()), right = left + lines.front().width;
            for (const Line& line : lines) {
                left = std::min(left, lineLeft(line));
                right = std::max(right, lineLeft(line) + line.width);
            }
            *rect = RECT{left, top, right, top + blockHeight};
        }
        return result;
    }

    // Quads in whole pixels, clipped to the rectangle with their texture
    // coordinates; drawn half a pixel up and left so that each texel's
    // centre lands on a pixel centre.
    const bool clip = !(format & DT_NOCLIP);
    const float atlasWidth = float(m_atlas->width()), atlasHeight = float(m_atlas->height());
    m_vertices.clear();
    for (size_t l = 0; l < lines.size(); ++l) {
        const Line& line = lines[l];
        const int start = lineLeft(line);
        int pen = start;
        const int baseline = top + int(l) * lineHeight + m_face->ascent();
        for (size_t i = line.begin; i < line.end; ++i) {
            const CachedGlyph& g = m_glyphs[bytes[i]];
            if (g.placed) {
                int x0 = pen + g.left, y0 = baseline - g.top, x1 = x0 + g.width, y1 = y0 + g.height;
                int u0 = g.x, v0 = g.y;
                if (clip) {
                    const int cx0 = std::max<int>(x0, area.left), cy0 = std::max<int>(y0, area.top);
                    const int cx1 = std::min<int>(x1, area.right), cy1 = std::min<int>(y1, area.bottom);
                    u0 += cx0 - x0;
                    v0 += cy0 - y0;
                    x0 = cx0, y0 = cy0, x1 = cx1, y1 = cy1;
                }
                if (x0 < x1 && y0 < y1) {
                    const int u1 = u0 + (x1 - x0), v1 = v0 + (y1 - y0);
                    const float left = float(x0) - 0.5f, right = float(x1) - 0.5f;
                    const float upper = float(y0) - 0.5f, lower = float(y1) - 0.5f;
                    const float s0 = float(u0) / atlasWidth, s1 = float(u1) / atlasWidth;
                    const float t0 = float(v0) / atlasHeight, t1 = float(v1) / atlasHeight;
                    const Vertex a{left, upper, 0, 1, color, s0, t0}, b{right, upper, 0, 1, color, s1, t0};
                    const Vertex c{left, lower, 0, 1, color, s0, t1}, d{right, lower, 0, 1, color, s1, t1};
                    m_vertices.insert(m_vertices.end(), {a, b, c, b, d, c});
                }
            }
            pen += advance(bytes[i], pen - start, format);
        }
    }
    if (m_vertices.empty()) return result;

    IDirect3DTexture9* atlas = m_atlas->texture();
    D3DVIEWPORT9 viewport{};
    if (!atlas || FAILED(m_device->GetViewport(&viewport)) || viewport.Width == 0 || viewport.Height == 0) return 0;
    // Screen pixels to clip space of the current viewport (y down on screen, up in clip).
    const float screenToClip[4] = {2.0f / float(viewport.Width), -2.0f / float(viewport.Height),
                                   -1.0f - 2.0f * float(viewport.X) / float(viewport.Width),
                                   1.0f + 2.0f * float(viewport.Y) / float(viewport.Height)};
    if (std::memcmp(screenToClip, m_screenToClip, sizeof screenToClip) != 0) {
        std::memcpy(m_screenToClip, screenToClip, sizeof screenToClip);
        m_program->setFloats(m_screenToClipLocation, 1, 4, 1, m_screenToClip);
    }

    SavedState saved(m_device);
    saved.applyTextStates(m_program.get(), atlas);
    HRESULT hr =
        m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(m_vertices.size() / 3), m_vertices.data(), sizeof(Vertex));
    return SUCCEEDED(hr) ? result : 0;
}

void logFailure(const std::string& reason) { std::fprintf(stderr, "port: D3DXCreateFont: %s\n", reason.c_str()); }

} // namespace

HRESULT WINAPI D3DXCreateFontA(LPDIRECT3DDEVICE9 device, INT height, UINT width, UINT weight, UINT mipLevels,
                               BOOL italic, DWORD charSet, DWORD outputPrecision, DWORD quality, DWORD pitchAndFamily,
                               LPCSTR faceName, LPD3DXFONT* font) {
    if (font) *font = nullptr;
    if (!device || !font) {
        logFailure(device ? "null font pointer" : "null device");
        return D3DERR_INVALIDCALL;
    }
    D3DXFONT_DESCA desc{};
    desc.Height = height;
    desc.Width = width;
    desc.Weight = weight;
    desc.MipLevels = mipLevels;
    desc.Italic = italic;
    desc.CharSet = BYTE(charSet);
    desc.OutputPrecision = BYTE(outputPrecision);
    desc.Quality = BYTE(quality);
    desc.PitchAndFamily = BYTE(pitchAndFamily);
    if (faceName) std::snprintf(desc.FaceName, sizeof desc.FaceName, "%s", faceName);

    std::string reason;
    std::unique_ptr<FontFace> face = FontFace::open(desc.FaceName, height, weight, italic != FALSE, &reason);
    if (!face) {
        logFailure(reason);
        return E_FAIL;
    }
    std::string log;
    auto program = port::d3d9::createShaderProgram(device, std::string(port::glsl::kVersionLine) + kVertexShader,
                                                   std::string(port::glsl::kVersionLine) + kFragmentShader, &log);
    if (!program) {
        logFailure("the text program does not build: " + log);
        return E_FAIL;
    }
    *font = new Font(device, desc, std::move(face), std::move(program));
    return S_OK;
}

// The overlay font on the real device: text drawn into a render target
// and read back. Ink must stay inside the rectangle (unless DT_NOCLIP),
// sit where the alignment flags put it, lie within what DT_CALCRECT
// measures, and the device must come out of DrawTextA as it went in.
#include "test_device.h"

#include "d3d9/device_access.h"
#include "d3d9/shader_program.h"
#include "d3dx9/font_face.h"

#include <algorithm>
#include <cstdlib>

namespace {

using d3dx9_test::DeviceSuite;

// The bounds start inside out, so the first inked pixel sets all four through min and max. With
// count at 0 they mean nothing, and would even pass a test such as "left at least 10", so check
// for ink before trusting them.
struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // bounds, right/bottom exclusive
    // outside counts inked pixels beyond the given rectangle; full counts those whose RGB equals
    // the text's colour exactly, which blending over black gives where an opaque glyph covers the
    // whole pixel.
    int count = 0, outside = 0, full = 0;
    uint32_t strayColor = 0; // a pixel whose colour is not the text's (0 if none)
    bool empty() const { return count == 0; }
};

// The target, its surface and the font are static: made once for the suite and shared by its
// tests, so a test must not release or replace them. backBuffer belongs to a single test. The
// usual path is draw(), which leaves the target bound and filled, then ink(), which reads it back.
class Font : public DeviceSuite {
protected:
    // The base goes first because it provides the device. The results of the creation calls are
    // not looked at here: a failure leaves a null pointer, which the assertions in SetUp report
    // for each test.
    static void SetUpTestSuite() {
        DeviceSuite::SetUpTestSuite();
        if (!device) return;
        // One level, in the default pool, since Direct3D 9 allows render targets in no other pool.
        D3DXCreateTexture(device, 512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target);
        if (target) target->GetSurfaceLevel(0, &targetSurface);
        // As the demo makes it: a 10-point character height at 96 dpi.
        D3DXCreateFontA(device, -13, 0, FW_DONTCARE, 0, FALSE, DEFAULT_CHARSET, 0, 0, 0, "Tahoma", &font);
    }
    // The font and surfaces go before the base tears down the device they came from. Nulling the
    // pointers matters when the suite is set up again in one process, as with repeated runs: a
    // failed creation must then show as null, not as a stale address.
    static void TearDownTestSuite() {
        if (font) font->Release();
        if (targetSurface) targetSurface->Release();
        if (target) target->Release();
        font = nullptr;
        targetSurface = nullptr;
        target = nullptr;
        DeviceSuite::TearDownTestSuite();
    }
    void SetUp() override {
        DeviceSuite::SetUp();
        ASSERT_NE(font, nullptr);
        ASSERT_NE(targetSurface, nullptr);
        // GetRenderTarget adds a reference, which backBuffer holds until TearDown gives it back.
        device->GetRenderTarget(0, &backBuffer);
    }
    void TearDown() override {
        // TearDown also runs when an assertion stopped SetUp before the back buffer was fetched,
        // so the pointer may still be null.
        if (backBuffer) {
            device->SetRenderTarget(0, backBuffer);
            backBuffer->Release();
        }
    }

    // Clears the target to transparent black, draws, and returns the
    // height DrawTextA reported.
    int draw(ID3DXFont* with, const char* text, RECT rect, DWORD format, D3DCOLOR color = 0xffffffff, int count = -1) {
        // Setting a render target resets the viewport to the whole surface, so the Clear below,
        // which is bounded by the viewport, wipes all of it. Reversing the two would clear the
        // previous target.
        device->SetRenderTarget(0, targetSurface);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
        device->BeginScene();
        // rect is this function's own copy, so whatever DrawTextA writes to it does not reach the
        // caller. A count of -1 means the text runs to its terminating null.
        int height = with->DrawTextA(nullptr, text, count, &rect, format, color);
        device->EndScene();
        return height;
    }

    // Where the last draw put ink, against a rectangle it should stay in.
    Ink ink(const RECT& inside, D3DCOLOR color = 0xffffffff) {
        // Scans the whole surface, not just the rectangle, so that ink spilled anywhere on it is
        // found.
        unsigned width = 0, height = 0;
        std::vector<uint32_t> pixels = d3dx9_test::readTarget(device, targetSurface, &width, &height);
        Ink result;
        for (unsigned y = 0; y < height; ++y) {
            for (unsigned x = 0; x < width; ++x) {
                uint32_t p = pixels[size_t(y) * width + x];
                // Ink is any colour other than black; alpha is ignored. Text drawn in black would
                // therefore count as no ink at all.
                if ((p & 0x00ffffff) == 0) continue;
                ++result.count;
                result.left = std::min(result.left, int(x));
                result.top = std::min(result.top, int(y));
                // The +1 makes the edge exclusive, as in a RECT: a last inked column of 69 gives
                // right = 70, which still fits a rectangle whose right is 70.
                result.right = std::max(result.right, int(x) + 1);
                result.bottom = std::max(result.bottom, int(y) + 1);
                if (int(x) < inside.left || int(x) >= inside.right || int(y) < inside.top || int(y) >= inside.bottom)
                    ++result.outside;
                if ((p & 0x00ffffff) == (color & 0x00ffffff)) ++result.full;
                // Blending over black scales the text's colour: a channel the
                // colour lacks must stay dark.
                for (int shift = 0; shift < 24; shift += 8) {
                    // For red text, 0xffff0000, green and blue must be zero: a pixel of 0x800000
                    // passes, while 0x808080 is recorded as stray. White text has no zero channel,
                    // so this check finds nothing for it. The last stray pixel wins.
                    if (((color >> shift) & 0xff) == 0 && ((p >> shift) & 0xff) != 0) result.strayColor = p;
                }
            }
        }
        return result;
    }

    static inline IDirect3DTexture9* target = nullptr;
    static inline IDirect3DSurface9* targetSurface = nullptr;
    static inline ID3DXFont* font = nullptr;
    IDirect3DSurface9* backBuffer = nullptr;
};

// DT_CALCRECT makes DrawTextA measure instead of draw and write the box back through the pointer.
// The rectangle is taken by value, so callers can pass the same one again and get the changed copy
// as the result.
RECT calcRect(ID3DXFont* font, const char* text, RECT rect, DWORD format) {
    font->DrawTextA(nullptr, text, -1, &rect, format | DT_CALCRECT, 0xffffffff);
    return rect;
}

TEST_F(Font, DemoLineInksOnlyItsRectangle) {
    // The rectangle ends at 512, the bottom edge of the target, as a line at the foot of the
    // screen would.
    const RECT rect = {5, 472, 507, 512};
    const int height = draw(font, "ZUK Depth of Field Demo", rect, DT_SINGLELINE);
    const Ink result = ink(rect);
    // The font is 13 pixels by character height, and the line adds the internal leading, so the
    // height must be above 13 yet well short of double.
    EXPECT_GT(height, 13);
    EXPECT_LT(height, 20);
    EXPECT_GT(result.count, 100);
    EXPECT_EQ(result.outside, 0);
    EXPECT_GT(result.full, 20) << "stems of the glyphs are fully covered white";
    // Top-left alignment: the text starts at the left edge, and the first
    // line's ink starts within its cell.
    EXPECT_LE(result.left, rect.left + 2);
    EXPECT_GE(result.top, rect.top);
    // For integers this means bottom may equal rect.top + height: it is exclusive, so ink may fill
    // the last row of the line.
    EXPECT_LT(result.bottom, rect.top + height + 1);
}

TEST_F(Font, GlyphCoverageLandsTexelForPixel) {
    // The face the font uses, opened alone, says what each pixel should be:
    // white at full opacity over black leaves exactly the coverage.
    std::string reason;
    // Name, height, weight and italic must match the font made in SetUpTestSuite, or the metrics
    // and coverage compared below belong to different glyphs.
    auto face = port::d3dx9::FontFace::open("Tahoma", -13, 0, false, &reason);
    ASSERT_NE(face, nullptr) << reason;
    const RECT rect = {37, 61, 200, 100};
    for (unsigned char c : std::string("HgW@")) {
        SCOPED_TRACE(c);
        const port::d3dx9::GlyphBitmap glyph = face->render(c);
        draw(font, std::string(1, char(c)).c_str(), rect, DT_SINGLELINE);
        unsigned width = 0, height = 0;
        const std::vector<uint32_t> pixels = d3dx9_test::readTarget(device, targetSurface, &width, &height);
        // The baseline lies ascent() rows below the rectangle's top, and glyph.top counts from the
        // baseline up to the bitmap's first row. With an ascent of 13 and a top of 10, that row
        // lands at 61 + 13 - 10 = 64.
        const int left = rect.left + glyph.left, top = rect.top + face->ascent() - glyph.top;
        int wrong = 0, covered = 0;
        for (int y = rect.top; y < rect.bottom; ++y) {
            for (int x = rect.left; x < rect.right; ++x) {
                const int gx = x - left, gy = y - top;
                const bool inside = gx >= 0 && gy >= 0 && gx < glyph.width && gy < glyph.height;
                // Pixels off the bitmap are expected to be 0, so a glyph shifted by one pixel
                // fails on both its old and its new edge.
                const int expected = inside ? glyph.coverage[size_t(gy) * glyph.width + gx] : 0;
                // Green stands for all three channels, since the text is white and its coverage
                // scales them equally.
                const int actual = int((pixels[size_t(y) * width + x] >> 8) & 0xff);
                covered += expected > 0;
                // A difference of 1 is allowed for rounding in the blend. wrong goes up only on a
                // mismatch, because && stops before it otherwise, and just the first three
                // mismatches per glyph are reported.
                if (std::abs(actual - expected) > 1 && wrong++ < 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << actual << " instead of " << expected;
            }
        }
        // Without this, a blank glyph drawn as nothing would match perfectly and pass.
        EXPECT_GT(covered, 10);
    }
}

TEST_F(Font, TabsExpandOnlyWhenAsked) {
    std::string reason;
    auto face = port::d3dx9::FontFace::open("Tahoma", -13, 0, false, &reason);
    ASSERT_NE(face, nullptr) << reason;
    // A tab stop is eight average character widths, taken from the face rather than written as a
    // number.
    const int stop = 8 * face->averageWidth();
    const int a = face->render('a').advance, b = face->render('b').advance;
    // Makes sure 'a' ends well before the first stop, so the tab after it goes to stop and not to
    // 2 * stop.
    ASSERT_GT(stop, 2 * a);
    struct Case {
        const char* text;
        DWORD format;
        int width;
    };
    // With an advance of 7 for both letters and a stop of 48, the widths are 14, 55, 103 and 55.
    // Without DT_EXPANDTABS a tab adds no width. In the last case the second line is the wider one
    // and sets the result.
    const Case cases[] = {
        {"a\tb", DT_SINGLELINE, a + b},
        {"a\tb", DT_SINGLELINE | DT_EXPANDTABS, stop + b},
        {"\t\tb", DT_SINGLELINE | DT_EXPANDTABS, 2 * stop + b},
        {"x\nb\tb", DT_EXPANDTABS, stop + b}, // stops count from each line's start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RECT measured = calcRect(font, c.text, {10, 10, 500, 100}, c.format);
        EXPECT_EQ(measured.right - measured.left, c.width);
    }
    // The glyph after a tab is drawn where it was measured.
    const RECT rect = {10, 10, 500, 100};
    // A leading tab leaves no ink of its own, so the left bound found is that of 'b', which must
    // not start before the stop.
    draw(font, "\tb", rect, DT_SINGLELINE | DT_EXPANDTABS);
    const Ink result = ink(rect);
    EXPECT_GE(result.left, rect.left + stop);
    EXPECT_LE(result.right, rect.left + stop + b + 1);
}

TEST_F(Font, AlignmentClippingAndCalcRect) {
    struct Case {
        const char* name;
        const char* text;
        RECT rect;
        DWORD format;
    };
    // The rectangles are chosen to force each behaviour: the clipped one is 8 pixels high, less
    // than a line; the word-break one is 80 wide, too narrow for its text; the unclipped one is 10
    // by 5, so its text has to spill.
    const Case cases[] = {
        {"single line, top left", "cursor left/right to adjust focal plane: 25.00", {5, 492, 507, 512}, DT_SINGLELINE},
        {"clipped right and below", "Clipped on two sides", {20, 100, 70, 108}, DT_SINGLELINE},
        {"centred both ways", "Centre", {100, 200, 400, 300}, DT_SINGLELINE | DT_CENTER | DT_VCENTER},
        {"right and bottom", "Corner", {100, 200, 400, 300}, DT_SINGLELINE | DT_RIGHT | DT_BOTTOM},
        {"two lines", "first line\nsecond line", {10, 10, 300, 100}, 0},
        {"word break", "words that wrap inside a narrow box", {10, 10, 90, 200}, DT_WORDBREAK},
        {"unclipped", "Spills over", {50, 50, 60, 55}, DT_SINGLELINE | DT_NOCLIP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RECT measured = calcRect(font, c.text, c.rect, c.format);
        const int height = draw(font, c.text, c.rect, c.format);
        const Ink result = ink(c.rect);
        ASSERT_FALSE(result.empty());
        // Requiring ink outside shows that DT_NOCLIP has an effect; merely allowing it would also
        // accept a draw that clipped.
        if (c.format & DT_NOCLIP) {
            EXPECT_GT(result.outside, 0);
        } else {
            EXPECT_EQ(result.outside, 0);
        }
        // What a draw covers lies inside what DT_CALCRECT measured (one
        // pixel of slack for a glyph's overhang past its advance).
        EXPECT_GE(result.left, measured.left - 1);
        EXPECT_LE(result.right, measured.right + 1);
        EXPECT_GE(result.top, measured.top);
        EXPECT_LE(result.bottom, measured.bottom);
        // With DT_VCENTER or DT_BOTTOM the returned value follows another convention than the
        // plain text height, so the two are compared just for text starting at the top.
        if (!(c.format & (DT_VCENTER | DT_BOTTOM))) {
            EXPECT_EQ(height, measured.bottom - measured.top);
        }
    }

    // Where the flags put the text, against its measured box.
    const RECT box = {100, 200, 400, 300};
    const RECT centred = calcRect(font, "Centre", box, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    // An odd remainder cannot be split evenly: text 37 wide in this 300 wide box leaves 263, so
    // 131 on one side and 132 on the other.
    EXPECT_LE(std::abs((centred.left - box.left) - (box.right - centred.right)), 1);
    EXPECT_LE(std::abs((centred.top - box.top) - (box.bottom - centred.bottom)), 1);
    const RECT corner = calcRect(font, "Corner", box, DT_SINGLELINE | DT_RIGHT | DT_BOTTOM);
    EXPECT_EQ(corner.right, box.right);
    EXPECT_EQ(corner.bottom, box.bottom);
    const RECT one = calcRect(font, "first line", box, 0);
    const RECT two = calcRect(font, "first line\nsecond line", box, 0);
    EXPECT_EQ(two.bottom - two.top, 2 * (one.bottom - one.top));
    const RECT wrapped = calcRect(font, "words that wrap inside a narrow box", {10, 10, 90, 200}, DT_WORDBREAK);
    EXPECT_LE(wrapped.right, 90);
    // The upper limit of 90 is a coordinate, not a width, and three lines is the least the text
    // may take at this width.
    EXPECT_GE(wrapped.bottom - wrapped.top, 3 * (one.bottom - one.top));
}

TEST_F(Font, ColourAlphaAndCount) {
    const RECT rect = {10, 10, 300, 40};
    draw(font, "Red text", rect, DT_SINGLELINE, 0xffff0000);
    const Ink red = ink(rect, 0xffff0000);
    EXPECT_GT(red.full, 10);
    EXPECT_EQ(red.strayColor, 0u);

    // Half-transparent white over black: no pixel brighter than about half.
    draw(font, "Faint text", rect, DT_SINGLELINE, 0x80ffffff);
    unsigned width = 0, height = 0;
    std::vector<uint32_t> pixels = d3dx9_test::readTarget(device, targetSurface, &width, &height);
    uint32_t brightest = 0;
    for (uint32_t p : pixels) brightest = std::max(brightest, (p >> 16) & 0xff);
    // Alpha 0x80 is 128 of 255, so a fully covered pixel comes out near 128. The lower limit
    // proves such a pixel was drawn; the upper one, that alpha was applied.
    EXPECT_GE(brightest, 120u);
    EXPECT_LE(brightest, 135u);

    // A count draws that many characters: "Red" of "Red text".
    const RECT whole = calcRect(font, "Red text", rect, DT_SINGLELINE);
    // The call overwrites the rectangle, so the partial measurement works on a copy. All three
    // boxes start at the same left, so comparing right edges compares widths.
    RECT part = rect;
    font->DrawTextA(nullptr, "Red text", 3, &part, DT_SINGLELINE | DT_CALCRECT, 0xffffffff);
    const RECT word = calcRect(font, "Red", rect, DT_SINGLELINE);
    EXPECT_EQ(part.right, word.right);
    EXPECT_LT(part.right, whole.right);
    RECT empty = rect;
    EXPECT_EQ(font->DrawTextA(nullptr, "", -1, &empty, DT_SINGLELINE, 0xffffffff), 0);
}

TEST_F(Font, HeightSignChoosesCharacterOrCellHeight) {
    struct Case {
        int height;
        bool cell;
    };
    // Each size is tried with both signs: positive asks for the height of the whole cell, negative
    // for the character height without internal leading.
    const Case cases[] = {{20, true}, {-20, false}, {13, true}, {-13, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        ID3DXFont* sized = nullptr;
        ASSERT_EQ(D3DXCreateFontA(device, c.height, 0, 0, 0, FALSE, DEFAULT_CHARSET, 0, 0, 0, "Tahoma", &sized), S_OK);
        const RECT line = calcRect(sized, "Hg", {0, 0, 200, 200}, DT_SINGLELINE);
        const int size = c.height < 0 ? -c.height : c.height;
        if (c.cell) {
            EXPECT_EQ(line.bottom - line.top, size);
        } else {
            // The em excludes the internal leading: the cell is taller.
            EXPECT_GT(line.bottom - line.top, size);
            // In integers, size 13 gives a limit of 19, so 14 to 18 pass; size 20 gives 30, so 21
            // to 29 pass.
            EXPECT_LT(line.bottom - line.top, size * 3 / 2);
        }
        D3DXFONT_DESCA desc{};
        EXPECT_EQ(sized->GetDescA(&desc), S_OK);
        // The description must return the height with its sign as passed in, not the positive
        // size.
        EXPECT_EQ(desc.Height, c.height);
        EXPECT_STREQ(desc.FaceName, "Tahoma");
        sized->Release();
    }
}

// Everything a caller may have set that DrawTextA touches or could touch.
struct DeviceState {
    // Values are stored in the order of the lists in read(), so two snapshots compare element by
    // element. To cover another state, add it to the list there.
    std::vector<DWORD> renderStates, samplerStates;
    DWORD fvf = 0;
    // These pointers hold no reference once read() returns. Compare them, but do not call through
    // them.
    IDirect3DBaseTexture9* texture = nullptr;
    IDirect3DVertexBuffer9* stream = nullptr;
    UINT offset = 0, stride = 0;
    IDirect3DSurface9* target = nullptr;
    D3DVIEWPORT9 viewport{};
    port::d3d9::ShaderProgram* program = nullptr;

    static DeviceState read(IDirect3DDevice9* device) {
        static const D3DRENDERSTATETYPE kRenderStates[] = {
            D3DRS_ZENABLE,
            D3DRS_FILLMODE,
            D3DRS_ZWRITEENABLE,
            D3DRS_ALPHATESTENABLE,
            D3DRS_SRCBLEND,
            D3DRS_DESTBLEND,
            D3DRS_CULLMODE,
            D3DRS_ZFUNC,
            D3DRS_ALPHAREF,
            D3DRS_ALPHAFUNC,
            D3DRS_ALPHABLENDENABLE,
            D3DRS_STENCILENABLE,
            D3DRS_LIGHTING,
            D3DRS_COLORWRITEENABLE,
            D3DRS_BLENDOP,
            D3DRS_SCISSORTESTENABLE,
            D3DRS_SEPARATEALPHABLENDENABLE,
            D3DRS_SRCBLENDALPHA,
            D3DRS_DESTBLENDALPHA,
        };
        static const D3DSAMPLERSTATETYPE kSamplerStates[] = {
            D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER,
        };
        DeviceState s;
        for (D3DRENDERSTATETYPE state : kRenderStates) {
            DWORD value = 0xdeadbeef;
            device->GetRenderState(state, &value);
            s.renderStates.push_back(value);
        }
        for (D3DSAMPLERSTATETYPE state : kSamplerStates) {
            DWORD value = 0xdeadbeef;
            device->GetSamplerState(0, state, &value);
            s.samplerStates.push_back(value);
        }
        device->GetFVF(&s.fvf);
        device->GetTexture(0, &s.texture);
        device->GetStreamSource(0, &s.stream, &s.offset, &s.stride);
        device->GetRenderTarget(0, &s.target);
        device->GetViewport(&s.viewport);
        s.program = port::d3d9::currentShaderProgram(device);
        // Only identities are compared; the references go back at once.
        if (s.texture) s.texture->Release();
        if (s.stream) s.stream->Release();
        if (s.target) s.target->Release();
        return s;
    }
};

TEST_F(Font, DrawTextLeavesDeviceStateAsFound) {
    // A caller's state as unlike the text's as possible.
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), S_OK);
    IDirect3DVertexBuffer9* buffer = nullptr;
    // Room for four vertices of 20 bytes: 12 for the position and 8 for one pair of texture
    // coordinates.
    ASSERT_EQ(device->CreateVertexBuffer(20 * 4, 0, D3DFVF_XYZ | D3DFVF_TEX1, D3DPOOL_MANAGED, &buffer, nullptr), S_OK);
    std::string log;
    // This vertex shader puts every vertex at the same point, so nothing drawn through it can
    // leave ink. The ink count at the end thus also shows that the text did not go through the
    // caller's program.
    auto program =
        port::d3d9::createShaderProgram(device, "#version 450 core\nvoid main() { gl_Position = vec4(0.0); }\n",
                                        "#version 450 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n", &log);
    ASSERT_NE(program, nullptr) << log;

    // The target is bound and cleared before the snapshot: binding resets the viewport, and the
    // ink counted at the end must come from this text alone.
    device->SetRenderTarget(0, targetSurface);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device->SetTexture(0, texture);
    // The offset of one vertex, 20 bytes, is deliberately not 0, so a restore that dropped the
    // offset would show.
    device->SetStreamSource(0, buffer, 20, 20);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // Blending is off and the factors are plain replacement, so the text has to set up its own
    // blending and then put these back.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    port::d3d9::setShaderProgram(device, program.get());

    const DeviceState before = DeviceState::read(device);
    device->BeginScene();
    RECT rect = {5, 472, 507, 512};
    EXPECT_GT(font->DrawTextA(nullptr, "ZUK Depth of Field Demo", -1, &rect, DT_SINGLELINE, 0xffffffff), 0);
    device->EndScene();
    const DeviceState after = DeviceState::read(device);

    EXPECT_EQ(after.renderStates, before.renderStates);
    EXPECT_EQ(after.samplerStates, before.samplerStates);
    EXPECT_EQ(after.fvf, before.fvf);
    EXPECT_EQ(after.texture, before.texture);
    EXPECT_EQ(after.stream, before.stream);
    EXPECT_EQ(after.offset, before.offset);
    EXPECT_EQ(after.stride, before.stride);
    EXPECT_EQ(after.target, before.target);
    EXPECT_EQ(std::memcmp(&after.viewport, &before.viewport, sizeof before.viewport), 0);
    // Compared with the program itself rather than the snapshot, which also confirms that it was
    // bound in the first place.
    EXPECT_EQ(after.program, program.get());

    // The text drew under that state all the same.
    EXPECT_GT(ink({5, 472, 507, 512}).count, 100);

    // Unbind first, release second: the device was given a bare pointer to the program, and later
    // tests share this device.
    port::d3d9::setShaderProgram(device, nullptr);
    device->SetTexture(0, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
    program.reset();
    buffer->Release();
    texture->Release();
}

TEST_F(Font, EachDrawTextIsOneBatchedDraw) {
    struct Case {
        const char* name;
        const char* text;
        DWORD format;
    };
    // The second text spans three lines and brings in new glyphs, so neither line breaks nor
    // adding to the atlas may split the batch. Spaces have no ink and must cost no draw at all.
    const Case cases[] = {
        {"the demo line", "ZUK Depth of Field Demo", DT_SINGLELINE},
        {"three lines, first use of their glyphs", "Quartz jinx\nVex BLOWZY\n{[(#@&%$)]}", 0},
        {"nothing to draw", "   ", DT_SINGLELINE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetRenderTarget(0, targetSurface);
        device->BeginScene();
        // The counter is reset just before the text and read before EndScene, so that work done by
        // the scene calls stays out of the count.
        port::d3d9::resetGlCallStats(device);
        RECT rect = {10, 10, 500, 200};
        font->DrawTextA(nullptr, c.text, -1, &rect, c.format, 0xffffffff);
        const uint64_t draws = port::d3d9::glCallStats(device).drawCalls;
        device->EndScene();
        // strspn gives the length of the leading run of spaces. For "   " it is 3, the whole
        // length, so 0 draws are expected; for the demo line it is 0 of 23, so 1.
        EXPECT_EQ(draws, std::strspn(c.text, " ") == std::strlen(c.text) ? 0u : 1u);
    }
}

TEST_F(Font, HugeGlyphsEvictTheAtlasAndStillDraw) {
    // At 700 pixels only a handful of capitals fit the largest atlas, so
    // new letters push the old ones out; each must still draw when asked.
    ID3DXFont* huge = nullptr;
    ASSERT_EQ(D3DXCreateFontA(device, -700, 0, 0, 0, FALSE, DEFAULT_CHARSET, 0, 0, 0, "Tahoma", &huge), S_OK);
    const RECT rect = {0, 0, 512, 512};
    // W comes first and last, so the final round asks for a letter that the ones between have had
    // the chance to push out.
    const char letters[] = "WMBHKNRDGQUW";
    for (const char* c = letters; *c; ++c) {
        SCOPED_TRACE(*c);
        // A line this tall is larger than the 512 pixel target, so each letter is cut by the
        // target's edge. The threshold of 5000 is about 2 percent of its 262144 pixels.
        draw(huge, std::string(1, *c).c_str(), rect, DT_NOCLIP);
        EXPECT_GT(ink(rect).count, 5000);
    }
    // More than fits at once: no crash, and what fits is drawn.
    draw(huge, "ABCDEFGHIJKLMNOP", {0, 0, 512, 512}, DT_NOCLIP);
    EXPECT_GT(ink(rect).count, 5000);
    // A single letter after the overfull string checks that the atlas is still usable afterwards.
    draw(huge, "O", rect, DT_NOCLIP);
    EXPECT_GT(ink(rect).count, 5000);
    huge->Release();
}

TEST_F(Font, CreationFallsBackToASansFace) {
    ID3DXFont* other = nullptr;
    ASSERT_EQ(
        D3DXCreateFontA(device, -13, 0, FW_BOLD, 0, TRUE, DEFAULT_CHARSET, 0, 0, 0, "No Such Face Anywhere", &other),
        S_OK);
    ASSERT_NE(other, nullptr);
    IDirect3DDevice9* owner = nullptr;
    EXPECT_EQ(other->GetDevice(&owner), S_OK);
    EXPECT_EQ(owner, device);
    // GetDevice adds a reference to the device, which has to be given back even though the pointer
    // equals the shared one.
    owner->Release();
    const RECT rect = {10, 10, 300, 40};
    draw(other, "Bold italic", rect, DT_SINGLELINE);
    EXPECT_GT(ink(rect).count, 50);
    other->Release();

    // A non-null marker, so that finding null afterwards proves the failed call wrote to its
    // output. It is never dereferenced.
    ID3DXFont* none = reinterpret_cast<ID3DXFont*>(uintptr_t(0x1));
    // Captures what the failing call may print, to keep it out of the test log. Each capture must
    // be ended by GetCapturedStderr; its text is dropped here.
    testing::internal::CaptureStderr();
    EXPECT_EQ(D3DXCreateFontA(nullptr, -13, 0, 0, 0, FALSE, DEFAULT_CHARSET, 0, 0, 0, "Tahoma", &none),
              D3DERR_INVALIDCALL);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(none, nullptr);
}

} // namespace

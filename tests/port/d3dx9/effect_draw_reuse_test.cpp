// Draw reuse on the real device: a draw that repeats, into a second target,
// the last draw into a first one from the same prior contents becomes a
// copy, and every difference that could change a pixel keeps it a draw.
// Each case draws into S, changes one thing, draws into T and looks at how
// T was made and at what it holds.
#include "effect_fixture.h"

#include <functional>

#include "d3d9/device_access.h"

namespace {

// out = the texture + tint, then whatever the technique's states do with it.
const char* kReuseEffect = R"(
float4 tint;
texture source;
sampler2D sourceSampler = sampler_state
{
    Texture = <source>;
    MinFilter = Point;
    MagFilter = Point;
    MipFilter = None;
};
float4 TintPS(float2 uv : TEXCOORD0) : COLOR { return tex2D(sourceSampler, uv) + tint; }

technique Replace { pass P0 {
    ZEnable = false; ZWriteEnable = false; AlphaBlendEnable = false;
    VertexShader = compile vs_2_0 QuadVS(); PixelShader = compile ps_2_0 TintPS(); } }
technique Add { pass P0 {
    ZEnable = false; ZWriteEnable = false; AlphaBlendEnable = true; SrcBlend = One; DestBlend = One;
    VertexShader = compile vs_2_0 QuadVS(); PixelShader = compile ps_2_0 TintPS(); } }
technique DepthWritten { pass P0 {
    ZEnable = true; ZWriteEnable = true; ZFunc = Less; AlphaBlendEnable = false;
    VertexShader = compile vs_2_0 QuadVS(); PixelShader = compile ps_2_0 TintPS(); } }
technique DepthRead { pass P0 {
    ZEnable = true; ZWriteEnable = false; ZFunc = Less; AlphaBlendEnable = false;
    VertexShader = compile vs_2_0 QuadVS(); PixelShader = compile ps_2_0 TintPS(); } }
)";

const D3DXVECTOR4 kRed(0.5f, 0.0f, 0.0f, 1.0f);
const D3DXVECTOR4 kBlue(0.0f, 0.0f, 0.5f, 1.0f);
constexpr D3DCOLOR kGreenTexel = 0x00004000; // (0, 64, 0, 0)
constexpr D3DCOLOR kRedTexel = 0x00400000;   // (64, 0, 0, 0)
// Blue is the channel that neither kGreenTexel nor kRed touches, so a 64 there in a result shows
// that the prior contents were blended in.
constexpr D3DCOLOR kPrior = 0x00000040;      // (0, 0, 64, 0)

// Holds what the cases share: the source texture, the quad's shape and the references to release
// at the end. The base fixture counts live objects after its own teardown, so each reference taken
// here must be given back first.
class DrawReuse : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone; without this check
        // build() would go on to use a device that may not exist.
        if (HasFatalFailure()) return;
        build(kReuseEffect);
    }

    // A 2 x 2 texture of kGreenTexel, in place of the last one.
    void newSource() {
        // A fresh texture per case, because one case overwrites the texels. This drops the
        // fixture's own reference; the effect's parameter is replaced later, when the loop calls
        // SetTexture.
        if (m_source) m_source->Release();
        const D3DCOLOR texels[4] = {kGreenTexel, kGreenTexel, kGreenTexel, kGreenTexel};
        m_source = makeTexture(2, 2, texels);
        ASSERT_NE(m_source, nullptr);
    }

    void TearDown() override {
        for (IUnknown* o : m_made) o->Release();
        // Unbinds whatever the last case left in the parameter. This has to come before the base
        // TearDown, which releases the effect and the device.
        if (m_effect) m_effect->SetTexture("source", nullptr);
        if (m_source) m_source->Release();
        EffectTest::TearDown();
    }

    IDirect3DSurface9* target(UINT size = kSize, D3DFORMAT format = D3DFMT_A8R8G8B8) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(
            m_device->CreateTexture(size, size, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture, nullptr),
            D3D_OK);
        IDirect3DSurface9* surface = nullptr;
        if (texture) texture->GetSurfaceLevel(0, &surface);
        // GetSurfaceLevel adds a reference of its own, so texture and surface are recorded
        // separately. Targets pile up until TearDown rather than being freed after each case.
        // Cases whose draw misses T's middle expect (0, 0, 0, 0) there, so they count on a new
        // target reading as zero.
        m_made.push_back(texture);
        m_made.push_back(surface);
        return surface;
    }

    static IDirect3DTexture9* textureOf(IDirect3DSurface9* surface) {
        IDirect3DTexture9* texture = nullptr;
        // GetContainer adds a reference, which is dropped at once: the result is borrowed, and the
        // caller must not release it.
        surface->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture));
        if (texture) texture->Release(); // the surface keeps it alive
        return texture;
    }

    // The technique over the whole viewport, or over its left half only;
    // `corner`: the viewport is the top-left quarter of the target.
    void drawInto(IDirect3DSurface9* surface, const char* technique, bool corner) {
        // The layout has to match the FVF set below: three position floats, then one pair of
        // texture coordinates, 20 bytes in total.
        struct Vertex {
            float x, y, z, u, v;
        };
        static const Vertex whole[4] = {{-1, -1, 0, 0, 1}, {-1, 1, 0, 0, 0}, {1, -1, 0, 1, 1}, {1, 1, 0, 1, 0}};
        // Clip x from -1 to 0 covers columns 0 to 7 of a 16-pixel target, so the middle pixel, in
        // column 8, stays undrawn.
        static const Vertex left[4] = {{-1, -1, 0, 0, 1}, {-1, 1, 0, 0, 0}, {0, -1, 0, 1, 1}, {0, 1, 0, 1, 0}};
        m_device->SetRenderTarget(0, surface);
        // SetRenderTarget resets the viewport to the full target, so the smaller one must be set
        // after it. The quarter is 8 x 8, the full viewport of a T of kSize / 2, which leaves the
        // target's size as the difference between the two draws.
        if (corner) {
            D3DVIEWPORT9 quarter{0, 0, kSize / 2, kSize / 2, 0.f, 1.f};
            ASSERT_EQ(m_device->SetViewport(&quarter), D3D_OK);
        }
        ASSERT_EQ(m_effect->SetTechnique(technique), D3D_OK);
        // Begin with flags 0 saves the device state and End restores it, so the draw has to sit
        // between them. The pass count is not asked for, as each technique has just P0.
        ASSERT_EQ(m_effect->Begin(nullptr, 0), D3D_OK);
        ASSERT_EQ(m_effect->Pass(0), D3D_OK);
        m_device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, m_leftHalf ? left : whole, sizeof(Vertex));
        ASSERT_EQ(m_effect->End(), D3D_OK);
    }

    // The middle pixel of any target.
    Rgba middle(IDirect3DSurface9* surface) {
        D3DSURFACE_DESC desc{};
        surface->GetDesc(&desc);
        IDirect3DSurface9* copy = nullptr;
        Rgba out{-1, -1, -1, -1};
        // GetRenderTargetData needs a system memory surface of the same size and format. Targets
        // here vary in both, so the copy is made from the description instead of reusing the
        // fixture's m_readback.
        m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        if (!copy) return out;
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(m_device->GetRenderTargetData(surface, copy)) &&
            SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            // Pitch is in bytes and may exceed the width of a row, so the step down is made on
            // bytes before the cast to pixels. A 16 x 16 target is read at (8, 8), an 8 x 8 one at
            // (4, 4).
            const auto* row = static_cast<const unsigned char*>(locked.pBits) + desc.Height / 2 * UINT(locked.Pitch);
            const D3DCOLOR c = reinterpret_cast<const D3DCOLOR*>(row)[desc.Width / 2];
            out = {int((c >> 16) & 0xff), int((c >> 8) & 0xff), int(c & 0xff), int(c >> 24)};
            copy->UnlockRect();
        }
        copy->Release();
        return out;
    }

    void clearTo(IDirect3DSurface9* surface, DWORD flags, D3DCOLOR color, float z) {
        // Binding the surface also sets the viewport to its size, and Clear stays inside the
        // viewport. Through a 16 x 16 target a depth clear therefore reaches just that corner of
        // the 64 x 64 depth buffer, which the targets share.
        m_device->SetRenderTarget(0, surface);
        m_device->Clear(0, nullptr, flags, color, z, 0);
    }

    // All of the depth buffer, through the back buffer of its size.
    void clearDepth(float z) {
        IDirect3DSurface9* backBuffer = nullptr;
        m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
        clearTo(backBuffer, D3DCLEAR_ZBUFFER, 0, z);
        backBuffer->Release();
    }

    IDirect3DTexture9* m_source = nullptr;
    // Read by drawInto at each draw; a case's `between` can set it to change the second draw's
    // vertices, and the loop puts it back.
    bool m_leftHalf = false;
    std::vector<IUnknown*> m_made;
};

struct Surfaces {
    IDirect3DSurface9* s;
    IDirect3DSurface9* t;
};

TEST_F(DrawReuse, ADrawBecomesACopyOnlyWhenNothingThatDecidesItsPixelsDiffers) {
    struct Case {
        const char* name;
        const char* technique;
        UINT tSize;
        D3DFORMAT tFormat;
        bool cornerOfS;                        // S is drawn through a viewport of T's size
        // Runs after the loop has set tint and source, so what it changes in the effect holds for
        // both draws, while a change made in `between` reaches the second one alone.
        std::function<void(Surfaces)> before;  // ahead of the draw into S
        std::function<void(Surfaces)> between; // between the two draws
        // 1 when T should be made by a copy, 0 when it should be drawn; the expected number of
        // draw calls is derived from it.
        uint64_t copies;
        // False where T is sampled while being drawn into: Direct3D leaves that result undefined,
        // so just the counts are checked.
        bool checkPixel;
        Rgba expected; // T's middle pixel; alpha -1: not compared (no alpha channel)
    };
    // The loop calls both hooks unconditionally, and an empty std::function would throw, so a case
    // with nothing to do passes this.
    auto none = [](Surfaces) {};
    // The rows share one device and one depth buffer, and depth values survive from row to row. A
    // row that tests depth must therefore clear it itself, as the ones below do.
    const Case cases[] = {
        {"nothing differs", "Replace", kSize, D3DFMT_A8R8G8B8, false, none, none, 1, true, {128, 64, 0, 255}},
        {"a uniform differs",
         "Replace",
         kSize,
         D3DFMT_A8R8G8B8,
         false,
         none,
         [this](Surfaces) { m_effect->SetVector("tint", &kBlue); },
         0,
         true,
         {0, 64, 128, 255}},
        {"a bound texture's contents changed",
         "Replace",
         kSize,
         D3DFMT_A8R8G8B8,
         false,
         none,
         [this](Surfaces) {
             // The texture pointer stays the same and its texels change, so comparing bindings
             // alone would wrongly allow a copy. S holds (128, 64, 0) by now, while T must become
             // 64 + 128 = 192 in red with no green.
             D3DLOCKED_RECT locked{};
             ASSERT_EQ(m_source->LockRect(0, &locked, nullptr, 0), D3D_OK);
             for (int y = 0; y < 2; ++y)
                 for (int x = 0; x < 2; ++x)
                     reinterpret_cast<D3DCOLOR*>(static_cast<char*>(locked.pBits) + y * locked.Pitch)[x] = kRedTexel;
             m_source->UnlockRect(0);
         },
         0,
         true,
         {192, 0, 0, 255}},
        {"the target's prior contents differ: T was cleared",
         "Replace",
         kSize,
         D3DFMT_A8R8G8B8,
         false,
         none,
         [this](Surfaces d) { clearTo(d.t, D3DCLEAR_TARGET, kPrior, 1.f); },
         0,
         true,
         {128, 64, 0, 255}},
        {"S changed after its draw",
         "Replace",
         kSize,
         D3DFMT_A8R8G8B8,
         false,
         none,
         [this](Surfaces d) { clearTo(d.s, D3DCLEAR_TARGET, kPrior, 1.f); },
         0,
         true,
         {128, 64, 0, 255}},
        {"blending, with different prior contents",
         "Add",
         kSize,
         D3DFMT_A8R8G8B8,
         false,
         none,
         [this](Surfaces d) { clearTo(d.t, D3DCLEAR_TARGET, kPrior, 1.f); },
         0,
         true,
         {128, 64, 64, 255}},
        {"blending, both cleared to one colour",
         "Add",
         kSize,
         D3DFMT_A8R8G8B8,
         false,
         [this](Surfaces d) {
             // With equal prior contents even a blended draw repeats exactly: (0, 0, 64, 0) plus
             // (128, 64, 0, 255) gives (128, 64, 64, 255) in both targets. Clearing one of them
             // alone would make this a draw.
             clearTo(d.t, D3DCLEAR_TARGET, kPrior, 1.f);
             clearTo(d.s, D3DCLEAR_TARGET, kPrior, 1.f);
         },
         none,
         1,
         true,
         {128, 64, 64, 255}},
        {"T is also the texture the draw samples",
         "Replace",
         kSize,
         D3DFMT_A8R8G8B8,
         false,
         [this](Surfaces d) { m_effect->SetTexture("source", textureOf(d.t)); },
         none,
         0,
         false,
         {}},
        {"another size, the same viewport",
         "Replace",
         kSize / 2,
         D3DFMT_A8R8G8B8,
         true,
         none,
         none,
         0,
         true,
         {128, 64, 0, 255}},
        {"another format", "Replace", kSize, D3DFMT_X8R8G8B8, false, none, none, 0, true, {128, 64, 0, -1}},
        {"different vertices",
         "Replace",
         kSize,
         D3DFMT_A8R8G8B8,
         false,
         none,
         [this](Surfaces) { m_leftHalf = true; },
         0,
         true,
         {0, 0, 0, 0}},
        // The quad lies at depth 0: S passes the test and writes 0, so the
        // same draw into T fails it and T keeps what it held.
        {"the depth S wrote fails T",
         "DepthWritten",
         kSize,
         D3DFMT_A8R8G8B8,
         false,
         [this](Surfaces d) { clearTo(d.s, D3DCLEAR_ZBUFFER, 0, 1.f); },
         none,
         0,
         true,
         {0, 0, 0, 0}},
        // Both start from the whole depth buffer cleared to 1, but a copy
        // would not leave the depth T's draw writes.
        {"the draw writes depth",
         "DepthWritten",
         kSize,
         D3DFMT_A8R8G8B8,
         false,
         [this](Surfaces) { clearDepth(1.f); },
         [this](Surfaces) { clearDepth(1.f); },
         0,
         true,
         {128, 64, 0, 255}},
        {"the depth it tests against changed",
         "DepthRead",
         kSize,
         D3DFMT_A8R8G8B8,
         false,
         [this](Surfaces d) { clearTo(d.s, D3DCLEAR_ZBUFFER, 0, 1.f); },
         [this](Surfaces d) { clearTo(d.t, D3DCLEAR_ZBUFFER, 0, 0.f); },
         0,
         true,
         {0, 0, 0, 0}},
        {"the depth it tests against is the same",
         "DepthRead",
         kSize,
         D3DFMT_A8R8G8B8,
         false,
         [this](Surfaces d) { clearTo(d.s, D3DCLEAR_ZBUFFER, 0, 1.f); },
         none,
         1,
         true,
         {128, 64, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fatal assertion inside a helper ends the helper, not the test; the wrapper stops the
        // loop here as well.
        ASSERT_NO_FATAL_FAILURE(newSource());
        // Undoes what an earlier row may have changed: the tint, the bound texture and the
        // vertices. It must precede `before`, whose own settings would otherwise be overwritten.
        m_effect->SetVector("tint", &kRed);
        m_effect->SetTexture("source", m_source);
        m_leftHalf = false;
        Surfaces d{target(), target(c.tSize, c.tFormat)};
        ASSERT_TRUE(d.s && d.t);
        c.before(d);
        ASSERT_NO_FATAL_FAILURE(drawInto(d.s, c.technique, c.cornerOfS));
        c.between(d);
        // Reset after `between`, so that the draw into S and any clears stay out of the counts and
        // the numbers describe the draw into T alone.
        port::d3d9::resetGlCallStats(m_device);
        ASSERT_NO_FATAL_FAILURE(drawInto(d.t, c.technique, false));
        // Taken before middle() reads T back, so nothing the readback does can enter the counts.
        const port::d3d9::GlCallStats stats = port::d3d9::glCallStats(m_device);
        EXPECT_EQ(stats.copies, c.copies);
        // One draw was requested, so it shows up either as one copy and no draw call or as no copy
        // and one draw call.
        EXPECT_EQ(stats.drawCalls, 1 - c.copies);
        if (!c.checkPixel) continue;
        Rgba got = middle(d.t);
        // A format without alpha leaves the top byte meaningless; setting it to the expected -1
        // takes it out of the comparison.
        if (c.expected.a < 0) got.a = -1;
        // similar() allows a difference of 2 per channel, which absorbs rounding: 0.5 * 255 is
        // 127.5 and may be stored as 127 or 128.
        EXPECT_TRUE(similar(got, c.expected)) << got << " instead of " << c.expected;
    }
}

} // namespace

// One frame of the real program, target by target: what each step leaves in
// its render target, and the device states that carry over to the next frame.
#include "started_program.h"

#include "model/obj_model.h"
#include "render/effect_names.h"
#include "render/frame.h"
#include "render/scene.h"

#include <algorithm>
#include <cmath>

namespace {

using FrameTest = StartedProgram;

// Pixels whose colour is not black.
size_t litPixels(const std::vector<uint32_t>& pixels) {
    return static_cast<size_t>(
        std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return (p & 0xFFFFFF) != 0; }));
}

TEST_F(FrameTest, EveryTargetReceivesItsPartOfTheImage) {
    renderFrame();

    struct Target {
        const char* name;
        IDirect3DSurface9* surface;
        size_t minimumLit; // the six models cover well over a tenth of the view
    };
    IDirect3DSurface9* backBuffer = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    const Target targets[] = {
        {"backBufferHigh", backBufferHighSurface, 512 * 512 / 10},
        {"backBufferLow", backBufferLowSurface, 128 * 128 / 10},
        {"blend1", blend1Surface, 512 * 512 / 10},
        {"back buffer", backBuffer, 512 * 512 / 10},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        EXPECT_GT(litPixels(readBack(t.surface)), t.minimumLit);
    }
    backBuffer->Release();
}

} // namespace

namespace {

D3DXVECTOR4 vectorOf(const char* name) {
    D3DXVECTOR4 v(0, 0, 0, 0);
    EXPECT_EQ(effect->GetVector(name, &v), D3D_OK) << name;
    return v;
}

D3DXMATRIX matrixOf(const char* name) {
    D3DXMATRIX m;
    EXPECT_EQ(effect->GetMatrix(name, &m), D3D_OK) << name;
    return m;
}

void expectNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "element " << r << c;
}

// The scene alone, as renderFrame runs it: InitialPass current, into the
// scene target.
void drawScene() {
    device->BeginScene();
    device->SetRenderTarget(0, backBufferHighSurface);
    effect->SetTechnique(technique::initialPass);
    setupScene();
    device->EndScene();
}

TEST_F(FrameTest, TheFocalPlaneIsClampedBeforeTheEffectSeesIt) {
    struct Case {
        float before, after;
    };
    const Case cases[] = {{25.0f, 25.0f},  {3.0f, 3.0f},  {40.0f, 40.0f}, {2.75f, 3.0f},
                          {40.25f, 40.0f}, {-8.0f, 3.0f}, {41.0f, 40.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        focalPlane = c.before;
        drawScene();
        EXPECT_EQ(focalPlane, c.after);
        D3DXVECTOR4 distances = vectorOf(parameter::distances);
        EXPECT_EQ(distances, D3DXVECTOR4(3.0f, c.after, 40.0f, 1.0f));
    }
    focalPlane = 25.0f;
}

// At tick 0 the eye stands at (24, 5, 0) and looks at (0, -2, 0).
TEST_F(FrameTest, TheCameraAndLightAtTickZero) {
    drawScene();
    EXPECT_EQ(vectorOf(parameter::cameraPosition), D3DXVECTOR4(24.0f, 5.0f, 0.0f, 1.0f));
    EXPECT_EQ(vectorOf(parameter::lightPosition), D3DXVECTOR4(0.0f, 4.0f, 4.0f, 1.0f));
    D3DXVECTOR4 direction = vectorOf(parameter::cameraDirection);
    const float length = std::sqrt(626.0f);
    EXPECT_NEAR(direction.x, -24.0f / length, 1e-6f);
    EXPECT_NEAR(direction.y, -7.0f / length, 1e-6f);
    EXPECT_NEAR(direction.z, 0.0f, 1e-6f);
    EXPECT_NEAR(direction.w, -1.0f / length, 1e-6f);
}

// The projection takes its 45 as radians; the effect gets every matrix
// transposed, and matWV is the world matrix alone.
TEST_F(FrameTest, TheMatricesOfTheLastInstance) {
    drawScene();
    D3DXMATRIX projection;
    device->GetTransform(D3DTS_PROJECTION, &projection);
    D3DXMATRIX expectedProjection(1.7925910f, 0, 0, 0, 0, 1.7925910f, 0, 0, 0, 0, 40.0f / 37.0f, 1.0f, 0, 0,
                                  -120.0f / 37.0f, 0);
    expectNear(projection, expectedProjection, 1e-5f);

    // The fifth copy on the circle is drawn last.
    const float b = 4.0f * 1.2566f;
    D3DXMATRIX world;
    device->GetTransform(D3DTS_WORLD, &world);
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, 12.0f * std::cos(b), 0.0f, 12.0f * std::sin(b));
    expectNear(world, translation, 1e-5f);

    D3DXMATRIX transposedWorld;
    D3DXMatrixTranspose(&transposedWorld, &translation);
    expectNear(matrixOf(parameter::matWV), transposedWorld, 1e-5f);

    D3DXVECTOR3 eye(24.0f, 5.0f, 0.0f), target(0.0f, -2.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    D3DXMATRIX view, wvp;
    D3DXMatrixLookAtLH(&view, &eye, &target, &up);
    D3DXMatrixMultiply(&wvp, &translation, &view);
    D3DXMatrixMultiply(&wvp, &wvp, &expectedProjection);
    D3DXMatrixTranspose(&wvp, &wvp);
    expectNear(matrixOf(parameter::matWVP), wvp, 1e-4f);
}

// The quads leave counter-clockwise culling behind and the overlay an
// always-passing depth test; the next frame sets the depth test back first.
TEST_F(FrameTest, StatesThatCarryOverToTheNextFrame) {
    renderFrame();
    DWORD cull = 0, zfunc = 0;
    device->GetRenderState(D3DRS_CULLMODE, &cull);
    device->GetRenderState(D3DRS_ZFUNC, &zfunc);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(zfunc, static_cast<DWORD>(D3DCMP_ALWAYS));
}

// Without a font the overlay is left out, and with it the change of the
// depth comparison.
TEST_F(FrameTest, WithoutAFontTheOverlayIsSkipped) {
    ID3DXFont* font = overlayFont;
    overlayFont = nullptr;
    renderFrame();
    overlayFont = font;
    DWORD zfunc = 0;
    device->GetRenderState(D3DRS_ZFUNC, &zfunc);
    EXPECT_EQ(zfunc, static_cast<DWORD>(D3DCMP_LESSEQUAL));
}

// The three DepthOfField runs differ only in their target.
TEST_F(FrameTest, TheThreeBlendTargetsAreAlike) {
    renderFrame();
    std::vector<uint32_t> first = readBack(blend1Surface);
    EXPECT_EQ(readBack(blend2Surface), first);
    EXPECT_EQ(readBack(blend3Surface), first);
}

} // namespace

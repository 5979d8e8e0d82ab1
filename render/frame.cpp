// The frame's spine. Every step runs every frame, nothing is cached, and no
// result is examined: the loop draws whatever the device makes of it. No
// viewport is ever set, so each target switch leaves the viewport at the
// whole of the new target and every quad covers it.
#include "render/frame.h"

#include <cstdio>

#include "app/globals.h"
#include "render/effect_names.h"
#include "render/scene.h"

namespace {

// Where the overlay's two lines stand in the 512 x 512 back buffer: the
// focal plane at the very bottom, the title 20 pixels above it.
RECT focalPlaneLineRect = {5, 492, 507, 512};
RECT titleLineRect = {5, 472, 507, 512};

const D3DCOLOR overlayColor = 0xFFFFFFFF;

void drawOverlay() {
    // Text goes over everything already drawn, whatever the depth buffer
    // holds; the next frame sets the comparison back.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);

    // setupScene has brought the value into range, so the line is at most
    // 46 characters.
    char text[256];
    std::snprintf(text, sizeof text, "cursor left/right to adjust focal plane: %2.2f", static_cast<double>(focalPlane));
    overlayFont->DrawTextA(nullptr, text, -1, &focalPlaneLineRect, DT_SINGLELINE, overlayColor);
    overlayFont->DrawTextA(nullptr, "ZUK Depth of Field Demo", -1, &titleLineRect, DT_SINGLELINE, overlayColor);
}

} // namespace

void renderFrame() {
    setFrameStartStates();
    device->BeginScene();

    // The device keeps its back buffer alive, so the reference can go back
    // at once and the pointer still serves for BlendAll at the end.
    IDirect3DSurface9* backBuffer = nullptr;
    device->GetRenderTarget(0, &backBuffer);
    if (backBuffer) backBuffer->Release();

    beginSceneTarget();
    setupScene();

    device->SetRenderTarget(0, backBufferLowSurface);
    effect->SetTechnique(technique::downsample);
    effect->SetTexture(parameter::backBufferHigh, backBufferHigh);
    UINT passes = 0;
    effect->Begin(&passes, 0);
    for (UINT pass = 0; pass < passes; ++pass) {
        effect->Pass(pass);
        drawScreenQuad();
    }
    effect->End();

    // Three identical runs into the three blend targets; only the target
    // differs, and BlendAll combines them.
    effect->SetTechnique(technique::depthOfField);
    effect->SetTexture(parameter::backBufferHigh, backBufferHigh);
    effect->SetTexture(parameter::backBufferLow, backBufferLow);
    IDirect3DSurface9* const blendSurfaces[] = {blend1Surface, blend2Surface, blend3Surface};
    for (IDirect3DSurface9* blendSurface : blendSurfaces) {
        device->SetRenderTarget(0, blendSurface);
        effect->Begin(nullptr, 0);
        effect->Pass(0);
        drawScreenQuad();
        effect->End();
    }

    effect->SetTechnique(technique::blendAll);
    device->SetRenderTarget(0, backBuffer);
    effect->SetTexture(parameter::blend1, blend1);
    effect->SetTexture(parameter::blend2, blend2);
    effect->SetTexture(parameter::blend3, blend3);
    effect->Begin(nullptr, 0);
    effect->Pass(0);
    drawScreenQuad();
    effect->End();

    if (overlayFont) drawOverlay();

    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}

void setFrameStartStates() {
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
}

void beginSceneTarget() {
    // The scene goes into its own texture, cleared to black with alpha 0:
    // the effect keeps its blur amount in alpha, and the empty background
    // keeps what it was cleared to.
    device->SetRenderTarget(0, backBufferHighSurface);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0);
    effect->SetTechnique(technique::initialPass);
}

void drawScreenQuad() {
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    // Both triangles of the strip are clockwise on screen and survive
    // counter-clockwise culling. The mode is left so for the rest of the
    // frame and the next one's model, unless a pass sets its own.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, screenQuad, sizeof(ScreenVertex));
}

// Start-up, in the order the device needs: the Direct3D object, a check of
// the depth format and the caps, the device with its fixed states, the model
// (its buffer needs the device), the shader-version check, then what the
// frame draws with. The window is already shown, black, while this runs.
#include "app/startup.h"

#include <cstdlib>

#include "app/globals.h"
#include "app/shutdown.h"
#include "model/obj_model.h"

namespace {

// One 512 x 512 windowed back buffer in a fixed format, whatever the desktop
// is, with the program's only depth buffer: every render target is drawn
// with it, so it must be as large as the largest of them.
D3DPRESENT_PARAMETERS presentParameters() {
    D3DPRESENT_PARAMETERS parameters = {};
    parameters.BackBufferWidth = 512;
    parameters.BackBufferHeight = 512;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.BackBufferCount = 0;
    parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    parameters.MultiSampleQuality = 0;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = nullptr; // the focus window serves
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D16;
    parameters.Flags = 0;
    parameters.FullScreen_RefreshRateInHz = 0;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    return parameters;
}

} // namespace

void initDirect3D() {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) fatalError("Error creating Direct3D Object");

    D3DDISPLAYMODE displayMode = {};
    if (FAILED(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &displayMode)))
        fatalError("Error getting Adapter Display Mode");

    // Only a plain "not available" rules the depth buffer out; drivers that
    // answer otherwise get their chance at device creation, which reports
    // its own failure.
    if (d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, displayMode.Format, D3DUSAGE_DEPTHSTENCIL,
                               D3DRTYPE_SURFACE, D3DFMT_D16) == D3DERR_NOTAVAILABLE)
        fatalError("Desired Z-Buffer Format (16Bit) not available");

    D3DCAPS9 caps = {};
    if (FAILED(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps))) fatalError("Error reading Device Caps");

    DWORD behaviorFlags =
        caps.VertexProcessingCaps != 0 ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    D3DPRESENT_PARAMETERS parameters = presentParameters();
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mainWindow, behaviorFlags, &parameters, &device)))
        fatalError("Error creating Direct3D device");

    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);

    // The reader reports its own troubles; a model that could not be read
    // is empty and simply draws nothing.
    model = new ObjModel();
    model->load("./data/beethoven.obj");
    model->normalizeSize();
    model->buildVertexBuffer(device, OBJ_VERTEX_NORMALS);

    // The effect needs these shader models; a device without them cannot
    // show anything, and the run ends at once.
    if (caps.PixelShaderVersion < D3DPS_VERSION(2, 0) || caps.VertexShaderVersion < D3DVS_VERSION(1, 1)) std::exit(1);

    loadEffectAndTexture();
    createOverlayFont();

    // The scene is rendered into backBufferHigh, whose mip chain the later
    // techniques may sample; the 128 x 128 target holds its reduction.
    createRenderTexture(512, 512, &backBufferHigh, &backBufferHighSurface, D3DFMT_A8R8G8B8, D3DUSAGE_AUTOGENMIPMAP);
    createRenderTexture(128, 128, &backBufferLow, &backBufferLowSurface, D3DFMT_A8R8G8B8, 0);
    createRenderTexture(512, 512, &blend1, &blend1Surface, D3DFMT_A8R8G8B8, 0);
    createRenderTexture(512, 512, &blend2, &blend2Surface, D3DFMT_A8R8G8B8, 0);
    createRenderTexture(512, 512, &blend3, &blend3Surface, D3DFMT_A8R8G8B8, 0);

    requireFrameResources();
}

void loadEffectAndTexture() {
    // A missing texture is no reason to stop: the scene binds a null one.
    D3DXCreateTextureFromFileA(device, "./data/mbasemap.bmp", &diffuseTexture);

    ID3DXBuffer* errors = nullptr;
    HRESULT result = D3DXCreateEffectFromFileA(device, "dof.fx", nullptr, nullptr, 0, nullptr, &effect, &errors);
    if (FAILED(result)) {
        // Without messages from the compiler the file itself could not be
        // read; the box still names what is wrong.
        const char* text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "dof.fx could not be read";
        MessageBoxA(nullptr, text, "Fx Compile Error", MB_OK | MB_ICONEXCLAMATION);
    }
    // The messages are ours to give back, warnings of a good compile too.
    releaseIfCreated(errors);
}

void createOverlayFont() {
    HDC screen = GetDC(nullptr);
    int pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    int height = MulDiv(10, pixelsPerInch, 72);
    ReleaseDC(nullptr, screen);

    // The negated height asks for a character height, not a cell height, of
    // 10 points. Without a font the overlay is skipped.
    D3DXCreateFontA(device, -height, 0, FW_DONTCARE, 0, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, 0,
                    "Tahoma", &overlayFont);
}

HRESULT createRenderTexture(UINT width, UINT height, IDirect3DTexture9** textureOut, IDirect3DSurface9** surfaceOut,
                            D3DFORMAT format, DWORD usage) {
    HRESULT created =
        D3DXCreateTexture(device, width, height, 1, usage | D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, textureOut);
    if (!*textureOut) {
        *surfaceOut = nullptr;
        return FAILED(created) ? created : E_FAIL;
    }
    return (*textureOut)->GetSurfaceLevel(0, surfaceOut);
}

void requireFrameResources() {
    // The compile failure has been shown in its own box already; going on
    // would only present black frames, so the run ends as after any other
    // start-up failure, with everything given back.
    if (!effect) {
        releaseAll();
        std::exit(1);
    }
    if (!backBufferHighSurface || !backBufferLowSurface || !blend1Surface || !blend2Surface || !blend3Surface)
        fatalError("Error creating Render Targets");
}

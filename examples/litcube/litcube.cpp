// A turning cube, drawn the way Direct3D 9 programs of its day draw
// meshes: its corners in a vertex buffer described by a vertex
// declaration, its faces as 16-bit indices, the fixed-function pipeline
// lighting it with one directional light and a material, and the states
// of a frame recorded once into a state block and applied every frame.
//
//   Left / Right   turn the cube faster one way or the other
//   Space          light on or off
//   Escape         quit (closing the window quits too)

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

namespace {

// State shared by the window procedure, the setup and the frame loop, all on one thread. The
// objects are created in the order d3d, device, vertices, indices, declaration, frameStates, each
// needing some of those before it. Key presses change only spin and lightOn, which renderFrame
// reads afresh for each frame.
HWND window = nullptr;
IDirect3D9* d3d = nullptr;
IDirect3DDevice9* device = nullptr;
IDirect3DVertexBuffer9* vertices = nullptr;
IDirect3DIndexBuffer9* indices = nullptr;
IDirect3DVertexDeclaration9* declaration = nullptr;
IDirect3DStateBlock9* frameStates = nullptr;
float spin = 0.5f; // radians a second
bool lightOn = true;

// kElements describes this layout by byte offset: position at 0, normal at 12, colour at 24, 28
// bytes in all. A field added, moved or resized here needs the same change there.
struct Vertex {
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    D3DCOLOR colour;
};

const D3DVERTEXELEMENT9 kElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    D3DDECL_END(),
};

// A cube has only 8 corners, but each is stored once for each of the three faces that meet there,
// because normal and colour differ by face. That gives 24 vertices and 36 indices.
constexpr UINT kFaces = 6, kVerticesPerFace = 4, kIndicesPerFace = 6;

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) PostQuitMessage(0);
        if (wParam == VK_LEFT) spin -= 0.25f;
        if (wParam == VK_RIGHT) spin += 0.25f;
        if (wParam == VK_SPACE) lightOn = !lightOn;
        return 0;
    case WM_CLOSE:
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// Takes the pointer by reference, so the global itself becomes null and releasing it again does
// nothing.
template <class T>
void release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Reverse order of creation, with the device and d3d last. Objects not yet created are null and
// skipped, so fail can call this from any stage of the setup.
void releaseAll() {
    release(frameStates);
    release(declaration);
    release(indices);
    release(vertices);
    release(device);
    release(d3d);
}

// Reports the error, undoes the setup so far and returns false, so a caller can pass the result
// straight on.
bool fail(const char* text) {
    MessageBoxA(nullptr, text, "Lit cube", MB_OK | MB_ICONEXCLAMATION);
    releaseAll();
    return false;
}

// Four corners and two triangles per face, each face in its own colour
// with its own normal, wound clockwise as seen from outside.
bool buildCube() {
    const D3DXVECTOR3 normals[kFaces] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    const D3DCOLOR colours[kFaces] = {D3DCOLOR_XRGB(230, 80, 60),  D3DCOLOR_XRGB(60, 200, 90),
                                      D3DCOLOR_XRGB(70, 110, 230), D3DCOLOR_XRGB(230, 200, 60),
                                      D3DCOLOR_XRGB(200, 80, 220), D3DCOLOR_XRGB(80, 210, 220)};
    if (FAILED(device->CreateVertexBuffer(kFaces * kVerticesPerFace * sizeof(Vertex), D3DUSAGE_WRITEONLY, 0,
                                          D3DPOOL_MANAGED, &vertices, nullptr)))
        return fail("CreateVertexBuffer failed");
    if (FAILED(device->CreateIndexBuffer(kFaces * kIndicesPerFace * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                         D3DPOOL_MANAGED, &indices, nullptr)))
        return fail("CreateIndexBuffer failed");
    Vertex* v = nullptr;
    WORD* i = nullptr;
    // A size of 0 locks the whole buffer. Both buffers were created write-only, so the loop below
    // only stores through these pointers and never reads back.
    if (FAILED(vertices->Lock(0, 0, reinterpret_cast<void**>(&v), 0))) return fail("Lock failed");
    if (FAILED(indices->Lock(0, 0, reinterpret_cast<void**>(&i), 0))) return fail("Lock failed");
    for (UINT face = 0; face < kFaces; ++face) {
        // Two axes across the face, chosen so that n = u x w points out.
        D3DXVECTOR3 n = normals[face];
        // u must not be parallel to n, or the cross product would be zero and the face would
        // collapse to a line. The top and bottom faces therefore use the x axis and the other four
        // the y axis.
        D3DXVECTOR3 u = n.y != 0 ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 1, 0);
        D3DXVECTOR3 w;
        D3DXVec3Cross(&w, &n, &u);
        // Steps along u and w from the face's centre, which is n itself, so the cube spans -1 to 1
        // on each axis. For the first face, n = (0, 0, -1) gives u = (0, 1, 0) and w = (1, 0, 0),
        // and the corners come out as (-1, -1, -1), (1, -1, -1), (1, 1, -1) and (-1, 1, -1).
        const float corners[kVerticesPerFace][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
        for (UINT c = 0; c < kVerticesPerFace; ++c)
            v[face * kVerticesPerFace + c] = {n + u * corners[c][0] + w * corners[c][1], n, colours[face]};
        const WORD first = static_cast<WORD>(face * kVerticesPerFace);
        // Both triangles share the diagonal from corner 0 to corner 2 and run clockwise from
        // outside, which the D3DCULL_CCW state relies on to keep them. For the third face first is
        // 8, giving 8, 10, 9 and 8, 11, 10.
        const WORD quad[kIndicesPerFace] = {0, 2, 1, 0, 3, 2};
        for (UINT k = 0; k < kIndicesPerFace; ++k) i[face * kIndicesPerFace + k] = static_cast<WORD>(first + quad[k]);
    }
    indices->Unlock();
    vertices->Unlock();
    if (FAILED(device->CreateVertexDeclaration(kElements, &declaration))) return fail("CreateVertexDeclaration failed");
    return true;
}

// Everything a frame sets that does not change, recorded once.
bool recordFrameStates() {
    D3DMATERIAL9 material = {};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {0.9f, 0.9f, 0.9f, 1};
    light.Direction = {0.4f, -0.6f, 0.7f};
    D3DXMATRIX view, projection;
    // The eye is about 5.6 units from the centre and the cube's corners 1.73, so at any rotation
    // the cube stays well between the near plane at 1 and the far plane at 20. The aspect ratio of
    // 1 matches the square back buffer.
    D3DXVECTOR3 eye(0, 2.5f, -5), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 1.0f, 1.0f, 20.0f);

    // From here to EndStateBlock the Set calls are recorded and not carried out; they reach the
    // device only when renderFrame applies the block. The declaration and both buffers must
    // already exist, since the block records them too.
    if (FAILED(device->BeginStateBlock())) return fail("BeginStateBlock failed");
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, D3DCOLOR_XRGB(40, 40, 48));
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // The faces' colours are the diffuse and the ambient material.
    device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    // With the light off only this ambient term is left: a red of 230 under the ambient level of
    // 40 becomes about 36, so the cube is dark but still visible.
    device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
    device->SetMaterial(&material);
    device->SetLight(0, &light);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetVertexDeclaration(declaration);
    device->SetStreamSource(0, vertices, 0, sizeof(Vertex));
    device->SetIndices(indices);
    if (FAILED(device->EndStateBlock(&frameStates))) return fail("EndStateBlock failed");
    return true;
}

bool initDevice() {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return fail("Direct3DCreate9 failed");
    D3DPRESENT_PARAMETERS present = {};
    present.BackBufferWidth = 512;
    present.BackBufferHeight = 512;
    present.BackBufferFormat = D3DFMT_X8R8G8B8;
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.Windowed = TRUE;
    present.EnableAutoDepthStencil = TRUE;
    present.AutoDepthStencilFormat = D3DFMT_D16;
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                 &present, &device)))
        return fail("CreateDevice failed");
    D3DCAPS9 caps = {};
    device->GetDeviceCaps(&caps);
    // The device is created with hardware vertex processing, so the lighting has to come from the
    // hardware; without a directional light the setup stops here.
    if (!(caps.VertexProcessingCaps & D3DVTXPCAPS_DIRECTIONALLIGHTS) || caps.MaxActiveLights < 1)
        return fail("The device cannot light");
    // The order matters, because recordFrameStates uses what buildCube creates. Whichever fails
    // has already shown its message and released everything.
    return buildCube() && recordFrameStates();
}

void renderFrame() {
    D3DXMATRIX world;
    // The angle is computed from the tick count and not summed up frame by frame, so the frame
    // rate does not affect the speed: at 0.5 radians a second and 2000 ms it is 0.5 * 2 + 0.6 =
    // 1.6. The pitch is a fixed tilt. A pure rotation also keeps the normals at unit length, as
    // the lighting needs.
    D3DXMatrixRotationYawPitchRoll(&world, spin * static_cast<float>(GetTickCount()) / 1000.0f + 0.6f, -0.35f, 0.0f);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(12, 12, 20), 1.0f, 0);
    device->BeginScene();
    frameStates->Apply();
    // The light switch and the world matrix are left out of the state block because they change
    // between frames.
    device->LightEnable(0, lightOn);
    device->SetTransform(D3DTS_WORLD, &world);
    // 24 vertices from index 0 and 12 triangles, two for each face.
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kFaces * kVerticesPerFace, 0, kFaces * 2);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int cmdShow) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "LitCube";
    if (!RegisterClassExA(&windowClass)) return E_FAIL;

    window = CreateWindowExA(0, "LitCube", "Lit cube, Direct3D 9", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 512, 512,
                             nullptr, nullptr, instance, nullptr);
    if (!window) return E_FAIL;
    ShowWindow(window, cmdShow);
    UpdateWindow(window);
    // On failure fail has already released the Direct3D objects, so there is nothing to release
    // here.
    if (!initDevice()) return 1;

    MSG msg = {};
    while (msg.message != WM_QUIT) {
        // Waiting messages come first and a frame is drawn when there are none. WM_QUIT ends the
        // loop, and its wParam, the value given to PostQuitMessage, becomes the exit code.
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            renderFrame();
        }
    }
    releaseAll();
    UnregisterClassA("LitCube", instance);
    return static_cast<int>(msg.wParam);
}

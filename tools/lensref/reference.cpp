#include "reference.h"

#include "app/globals.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "common/options.h"
#include "render/frame.h"
#include "render/scene.h"

namespace lensref {

namespace {

constexpr unsigned sceneSize = 512;
const char* const windowClassName = "DofLensReference";

} // namespace

void startProgram() {
    port::options().headless = true;
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = windowClassName;
    RegisterClassExA(&windowClass);
    mainWindow = CreateWindowExA(0, windowClassName, "ZUK Depth of Field - lens reference", WS_OVERLAPPEDWINDOW, 0, 0,
                                 512, 512, nullptr, nullptr, nullptr, nullptr);
    if (!mainWindow) fatalError("Error creating the window");
    initDirect3D();
}

void stopProgram() {
    releaseAll();
    resetProgramGlobals();
    if (mainWindow) DestroyWindow(mainWindow);
    mainWindow = nullptr;
    UnregisterClassA(windowClassName, nullptr);
}

std::optional<float> effectLensRadius() {
    if (!effect) return std::nullopt;
    D3DXHANDLE handle = effect->GetParameterByName(nullptr, "lensRadius");
    D3DXPARAMETER_DESC desc = {};
    if (!handle || FAILED(effect->GetParameterDesc(handle, &desc))) return std::nullopt;
    if (desc.Class != D3DXPC_SCALAR || desc.Type != D3DXPT_FLOAT || desc.Elements != 0) return std::nullopt;
    float value = 0.0f;
    if (FAILED(effect->GetFloat(handle, &value))) return std::nullopt;
    return value;
}

SceneViews::SceneViews() {
    device->GetRenderTarget(0, &m_target);
    device->CreateOffscreenPlainSurface(sceneSize, sceneSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &m_copy, nullptr);
}

SceneViews::~SceneViews() {
    if (m_copy) m_copy->Release();
    if (m_target) {
        device->SetRenderTarget(0, m_target);
        m_target->Release();
    }
}

bool SceneViews::add(uint32_t clock, float focus, LensSample s, LinearAverage& average) {
    // Each view is the first part of a frame of the demo and nothing else:
    // its start states, its cleared scene target with InitialPass current,
    // the scene's own view and vectors, then the six copies seen through
    // the lens point.
    setFrameStartStates();
    device->BeginScene();
    beginSceneTarget();
    focalPlane = focus;
    setupSceneView(clock);
    const D3DXMATRIX centre = viewMatrix;
    const D3DXMATRIX shear = lensShear(s, focus);
    D3DXMatrixMultiply(&viewMatrix, &centre, &shear);
    drawSceneInstances();
    device->EndScene();

    if (!m_copy || FAILED(device->GetRenderTargetData(backBufferHighSurface, m_copy))) return false;
    D3DLOCKED_RECT locked = {};
    if (FAILED(m_copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return false;
    average.add(static_cast<const uint8_t*>(locked.pBits), sceneSize, size_t(locked.Pitch), sceneSize);
    m_copy->UnlockRect();
    return true;
}

Picture renderReference(const ReferenceSettings& settings) {
    // One whole frame first, so that the device stands as it does in a
    // running demo: whatever the frame's later steps leave set (the quads'
    // cull mode) is what the next frame's scene is drawn with.
    renderFrame();

    LinearAverage average(size_t(sceneSize) * sceneSize);
    SceneViews views;
    for (LensSample s : lensSamples(settings.samples, settings.aperture, lensSeed))
        if (!views.add(settings.clock, settings.focus, s, average)) return {};

    Picture picture;
    picture.width = picture.height = sceneSize;
    picture.bgra = average.result();
    return picture;
}

} // namespace lensref

// The reference picture: the demo's own scene, drawn by the program's own
// code into its scene target from many points of a lens disc, and averaged.
// Works on the program's globals, as the demo does; the program must have
// been started (startProgram, or initDirect3D in a test).
#pragma once

#include <cstdint>
#include <optional>

#include "lens.h"
#include "picture.h"

namespace lensref {

struct ReferenceSettings {
    uint32_t clock = 0;    // the tick count the camera stands at
    float focus = 25.0f;   // view depth of the plane in focus, within the demo's [3, 40]
    float aperture = 0.0f; // lens radius, view-space units
    int samples = 256;
};

// The program started as WinMain starts it, headless, from the working
// directory: its device, model, texture, effect and targets. A start-up
// failure ends the process as it ends the demo.
void startProgram();
// Everything the start gave out, given back.
void stopProgram();

// The effect's float parameter "lensRadius", when it declares one.
std::optional<float> effectLensRadius();

// The views of one picture, read back one after another. Render target 0
// is put back as it was when they are done: the demo's frame takes it for
// the back buffer.
class SceneViews {
public:
    SceneViews();
    ~SceneViews();
    SceneViews(const SceneViews&) = delete;
    SceneViews& operator=(const SceneViews&) = delete;

    // Draws the scene at `clock`, focused at `focus`, from lens point `s`,
    // as the demo's InitialPass draws it, and adds it to `average`.
    // False when the scene target could not be read back.
    bool add(uint32_t clock, float focus, LensSample s, LinearAverage& average);

private:
    IDirect3DSurface9* m_copy = nullptr;   // system-memory copy of the scene target
    IDirect3DSurface9* m_target = nullptr; // render target 0 before the views
};

// The reference picture, 512 x 512, or an empty picture when the scene
// target could not be read back.
Picture renderReference(const ReferenceSettings& settings);

} // namespace lensref

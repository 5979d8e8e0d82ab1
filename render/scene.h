// The scene of one frame: projection, focal-plane clamp, the effect's
// per-frame vectors, the camera on its orbit, and six copies of the model.
#pragma once

#include "platform/d3d.h"

// Draws with whatever technique is current (renderFrame makes it
// "InitialPass") into whatever target is set: setupSceneView at the tick
// count, then drawSceneInstances.
void setupScene();

// Everything the instances are drawn with, for the camera at `ticks`: the
// projection, the focal-plane clamp, the effect's per-frame vectors and
// viewMatrix.
void setupSceneView(DWORD ticks);

// The six copies of the model with the view in viewMatrix: one at the
// origin, then the circle in order of angle.
void drawSceneInstances();

// Where copy `index` stands (0 at the origin, 1 to 5 on the circle).
D3DXVECTOR3 instancePosition(int index);

// One copy of the model at (x, y, z), through every pass of the current
// technique.
void drawModelInstance(float x, float y, float z);

// The scene's fixed figures, in model units (the model's longest side is 10).
namespace scene {
inline constexpr float fieldOfView = 45.0f; // taken in radians: about 58.3 degrees vertically
inline constexpr float nearDistance = 3.0f;
inline constexpr float farDistance = 40.0f;
inline constexpr float cameraAngleRate = 0.0003f; // radians per millisecond: one orbit in 20.9 s
inline constexpr float orbitRadius = 24.0f;
inline constexpr float cameraHeight = 5.0f;
inline constexpr float targetHeight = -2.0f;
inline constexpr float instanceRadius = 12.0f;
inline constexpr float instanceAngleStep = 1.2566f;
inline constexpr int instancesOnCircle = 5;
inline constexpr int numInstances = 1 + instancesOnCircle;
} // namespace scene

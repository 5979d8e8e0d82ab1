// One complete frame: the scene into a texture, its reduction, the depth of
// field, the final blend onto the back buffer, the overlay, Present.
#pragma once

// Called by the message loop whenever no message is waiting.
void renderFrame();

// The render states every frame starts from (the overlay of the frame
// before leaves the depth test off).
void setFrameStartStates();

// The scene target made current and cleared with the depth buffer, and
// "InitialPass" made the current technique: what setupScene draws into.
void beginSceneTarget();

// The full-target quad, once per effect pass.
void drawScreenQuad();

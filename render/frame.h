// One complete frame: the scene into a texture, its reduction, the depth of
// field, the final blend onto the back buffer, the overlay, Present.
#pragma once

// Called by the message loop whenever no message is waiting.
void renderFrame();

// The full-target quad, once per effect pass.
void drawScreenQuad();

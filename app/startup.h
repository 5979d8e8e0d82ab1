// Start-up: the Direct3D object and device, the model, and everything the
// frame draws with. Each step either succeeds, ends the run through
// fatalError, or has its result left unexamined.
#pragma once

#include "platform/d3d.h"

// Returns only when start-up has run to its end; its failures end the
// process instead.
void initDirect3D();

// The diffuse texture from "./data/mbasemap.bmp" and the effect from
// "dof.fx"; a compile failure is shown with the compiler's messages.
void loadEffectAndTexture();

// A 10-point "Tahoma" for the overlay, sized by the screen's resolution.
void createOverlayFont();

// A one-level render-target texture and its level-0 surface. A texture that
// could not be made leaves both pointers null. Returns the result of the
// surface request (the creation's, when there was no texture to ask).
HRESULT createRenderTexture(UINT width, UINT height, IDirect3DTexture9** textureOut, IDirect3DSurface9** surfaceOut,
                            D3DFORMAT format, DWORD usage);

// Every frame runs the effect and draws into all five targets, so start-up
// ends the run when one of them is missing (see startup.cpp).
void requireFrameResources();

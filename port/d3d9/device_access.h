// Port-internal views of a device, for the port's other pieces, tests and
// benchmarks: what reached GL, and a way to tell the cache that someone
// else touched GL state.
#pragma once

#include <d3d9.h>

#include "d3d9/gl_state.h"

namespace port::d3d9 {

// Counts of GL calls the device has made (zeroes for a device not of the port).
GlCallStats glCallStats(IDirect3DDevice9* device);
void resetGlCallStats(IDirect3DDevice9* device);
// After GL work outside the device: the cache forgets what it knew.
void invalidateGlState(IDirect3DDevice9* device);

} // namespace port::d3d9

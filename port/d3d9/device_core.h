// What the device and every resource it created share: the GL context and
// the state cache. Resources hold it, not the device, so that a texture
// released after its device still frees its GL objects on a live context
// without keeping the device itself alive (bindings reference resources;
// resources referencing the device back would make cycles).
#pragma once

#include <memory>

#include "d3d9/context.h"
#include "d3d9/gl_state.h"

namespace port::d3d9 {

class Device;

struct DeviceCore {
    std::unique_ptr<GlContext> context; // destroyed last
    GlState state;
    Device* device = nullptr; // null once the device object is gone
};

} // namespace port::d3d9

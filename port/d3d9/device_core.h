// What the device and every resource it created share: the GL context and
// the state cache. Resources hold it, not the device, so that a texture
// released after its device still frees its GL objects on a live context
// without keeping the device itself alive (bindings reference resources;
// resources referencing the device back would make cycles).
#pragma once

#include <memory>

#include "d3d9/context.h"
#include "d3d9/draw_reuse.h"
#include "d3d9/gl_state.h"

namespace port::d3d9 {

class Device;

struct DeviceCore {
    DeviceCore() { ++s_alive; }
    ~DeviceCore() { --s_alive; }
    DeviceCore(const DeviceCore&) = delete;
    DeviceCore& operator=(const DeviceCore&) = delete;

    // Cores alive in the process. GL names mean something only in their own
    // context, so a second device must wait until every object of the
    // first is gone (its GL deletions would otherwise reach the new context).
    static int alive() { return s_alive; }

    std::unique_ptr<GlContext> context; // destroyed last
    GlState state;
    DrawReuse reuse; // content identities of targets, and the last draw into each
    Device* device = nullptr; // null once the device object is gone

private:
    static inline int s_alive = 0;
};

} // namespace port::d3d9

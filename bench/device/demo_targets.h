// What both frame benchmarks stand on: a headless window and device made as
// the demo makes them, a managed vertex buffer holding a given mesh, and
// the demo's five render targets with their level-0 surfaces and the back
// buffer. The benchmarks' own fixtures derive from it and add what they draw
// with; everything here is given back after theirs.
#pragma once

#include <d3d9.h>

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/options.h"
#include "d3d9/device_access.h"
#include "headless_d3d.h"

namespace bench {

struct Vertex {
    float x, y, z, nx, ny, nz;
};
struct QuadVertex {
    float x, y, z, u, v;
};
// The demo's screen quad: clip space, texture (0, 0) at the top left.
constexpr QuadVertex kQuad[4] = {
    {-1.f, -1.f, 0.f, 0.f, 1.f}, {-1.f, 1.f, 0.f, 0.f, 0.f}, {1.f, -1.f, 0.f, 1.f, 1.f}, {1.f, 1.f, 0.f, 1.f, 0.f}};

struct DemoTargets {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DTexture9* targets[5] = {};  // high (with mips), low, blend1..3
    IDirect3DSurface9* surfaces[5] = {};
    IDirect3DSurface9* backBuffer = nullptr;

    DemoTargets(const char* program, const std::vector<Vertex>& vertices) {
        D3DPRESENT_PARAMETERS pp = headlessParameters();
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(createHeadlessDevice(window, d3d, device, pp))) {
            std::fprintf(stderr, "%s: no device\n", program);
            std::exit(1);
        }
        UINT bytes = UINT(vertices.size() * sizeof(Vertex));
        device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_NORMAL, D3DPOOL_MANAGED, &vb, nullptr);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, vertices.data(), bytes);
        vb->Unlock();
        const UINT sizes[5] = {512, 128, 512, 512, 512};
        for (int i = 0; i < 5; ++i) {
            DWORD usage = D3DUSAGE_RENDERTARGET | (i == 0 ? D3DUSAGE_AUTOGENMIPMAP : 0);
            device->CreateTexture(sizes[i], sizes[i], 1, usage, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &targets[i], nullptr);
            targets[i]->GetSurfaceLevel(0, &surfaces[i]);
        }
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    }

    DemoTargets(const DemoTargets&) = delete;
    DemoTargets& operator=(const DemoTargets&) = delete;

    ~DemoTargets() {
        backBuffer->Release();
        for (int i = 0; i < 5; ++i) {
            surfaces[i]->Release();
            targets[i]->Release();
        }
        vb->Release();
        releaseHeadlessDevice(window, d3d, device);
    }
};

// The port's frames, each finished before the next, so that the GL driver's
// work counts; gives the port's GL calls over the timed frames, and sets
// the per-frame state and bind counters.
template <class Frame>
port::d3d9::GlCallStats timePortFrames(benchmark::State& state, IDirect3DDevice9* device, Frame frame) {
    frame();
    glFinish();
    port::d3d9::resetGlCallStats(device);
    for (auto _ : state) {
        frame();
        glFinish();
    }
    port::d3d9::GlCallStats stats = port::d3d9::glCallStats(device);
    const auto frames = static_cast<double>(state.iterations());
    state.counters["gl_state_calls"] = static_cast<double>(stats.stateCalls) / frames;
    state.counters["gl_bind_calls"] = static_cast<double>(stats.bindCalls) / frames;
    return stats;
}

// The same frames drawn with GL directly, behind the device's back: its GL
// state cache is told so before and after.
template <class Frame>
void timeDirectGlFrames(benchmark::State& state, IDirect3DDevice9* device, Frame frame) {
    port::d3d9::invalidateGlState(device);
    frame();
    glFinish();
    for (auto _ : state) {
        frame();
        glFinish();
    }
    port::d3d9::invalidateGlState(device);
}

// Both frames in every iteration, alternating, so that a busy machine slows
// both alike; each is finished before its time is taken. `afterDirect` puts
// back what the direct frame changed behind the device's back. Counters:
// port_over_direct, port_ms, direct_ms.
template <class PortFrame, class DirectFrame, class AfterDirect>
void alternateFrames(benchmark::State& state, IDirect3DDevice9* device, PortFrame portFrame, DirectFrame directFrame,
                     AfterDirect afterDirect) {
    port::d3d9::invalidateGlState(device);
    double portSeconds = 0, directSeconds = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = Clock::now();
        portFrame();
        glFinish();
        auto t1 = Clock::now();
        directFrame();
        glFinish();
        auto t2 = Clock::now();
        afterDirect();
        port::d3d9::invalidateGlState(device);
        portSeconds += std::chrono::duration<double>(t1 - t0).count();
        directSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["port_over_direct"] = portSeconds / directSeconds;
    state.counters["port_ms"] = 1e3 * portSeconds / static_cast<double>(state.iterations());
    state.counters["direct_ms"] = 1e3 * directSeconds / static_cast<double>(state.iterations());
}

} // namespace bench

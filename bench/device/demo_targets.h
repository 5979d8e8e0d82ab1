// What both device benchmarks stand on: the program itself, started in
// process as WinMain starts it (headless, at a fixed clock, from a private
// copy of content/), so that the device, the five render targets, the
// effect and the model are the program's own and a frame is its
// renderFrame; and the loops that time the port's frames against direct GL.
#pragma once

#include <d3d9.h>

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/globals.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "program_in_process.h"
#include "render/frame.h"

#include "common/options.h"
#include "d3d9/device_access.h"

namespace bench {

// Starts the program once per process and draws its first frame, which
// compiles and uploads what later frames reuse; it is torn down at exit.
inline void startProgram(const char* benchmarkName) {
    static bool started = false;
    if (started) return;
    started = true;
    const std::string dir = makeContentCopy();
    if (dir.empty() || chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "%s: no copy of content/ to run in\n", benchmarkName);
        std::exit(1);
    }
    port::options().clock = 0;
    if (!createProgramWindow()) {
        std::fprintf(stderr, "%s: no window\n", benchmarkName);
        std::exit(1);
    }
    initDirect3D(); // a failure ends the process through fatalError
    std::atexit(releaseAll);
    renderFrame();
}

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

// What the port costs per call at the API edge, on the program's own
// device, started in process: a repeated state must stay a compare, and a
// draw's cost is the port's work before GL. The program's whole frame
// through the port against direct GL is bench_effect_frame.
#include <benchmark/benchmark.h>
#include <d3d9.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "demo_targets.h"

#include "d3d9/shader_program.h"

namespace {

const char* kQuadVertex = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 4) in vec2 texcoord;
uniform vec4 port_PositionFixup;
out vec2 uv;
void main() {
    gl_Position = vec4(position, 1.0);
    uv = texcoord;
    gl_Position.xy += port_PositionFixup.xy * gl_Position.w;
})";
const char* kQuadFragment = R"(#version 450 core
layout(binding = 0) uniform sampler2D image;
in vec2 uv;
out vec4 color;
void main() { color = texture(image, uv) * 0.9; })";

// The program's device after its first frame, and a textured program of
// the port's own for the draws.
struct Fixture {
    std::unique_ptr<port::d3d9::ShaderProgram> quad;
    IDirect3DSurface9* backBuffer = nullptr;

    Fixture() {
        bench::startProgram("bench_device");
        std::string log;
        quad = port::d3d9::createShaderProgram(device, kQuadVertex, kQuadFragment, &log);
        if (!quad) {
            std::fprintf(stderr, "bench_device: %s\n", log.c_str());
            std::exit(1);
        }
        // The device keeps its back buffer, the frame's last target, alive.
        device->GetRenderTarget(0, &backBuffer);
        if (backBuffer) backBuffer->Release();
    }
};

// Made after the program, so it goes before the program's teardown at exit.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_SetRenderStateSameValue(benchmark::State& state) {
    fixture();
    for (auto _ : state) device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}
BENCHMARK(BM_SetRenderStateSameValue);

void BM_SetRenderStateNewValue(benchmark::State& state) {
    fixture();
    DWORD values[2] = {D3DCULL_CW, D3DCULL_CCW};
    unsigned i = 0;
    for (auto _ : state) device->SetRenderState(D3DRS_CULLMODE, values[++i & 1]);
}
BENCHMARK(BM_SetRenderStateNewValue);

void BM_SetRenderTarget(benchmark::State& state) {
    Fixture& f = fixture();
    unsigned i = 0;
    IDirect3DSurface9* const targets[2] = {blend2Surface, blend3Surface};
    for (auto _ : state) device->SetRenderTarget(0, targets[++i & 1]);
    device->SetRenderTarget(0, f.backBuffer);
}
BENCHMARK(BM_SetRenderTarget);

void BM_SetTexture(benchmark::State& state) {
    fixture();
    unsigned i = 0;
    IDirect3DTexture9* const textures[2] = {blend2, blend3};
    for (auto _ : state) device->SetTexture(0, textures[++i & 1]);
    device->SetTexture(0, nullptr);
}
BENCHMARK(BM_SetTexture);

// One-triangle draws into a small target; the driver's queue is drained
// outside the timing every so often.
template <bool UserPointer>
void drawBenchmark(benchmark::State& state) {
    Fixture& f = fixture();
    device->SetRenderTarget(0, backBufferLowSurface);
    port::d3d9::setShaderProgram(device, f.quad.get());
    device->SetTexture(0, blend1);
    const ScreenVertex tiny[3] = {{0, 0, 0, 0, 0}, {0.01f, 0, 0, 1, 0}, {0, -0.01f, 0, 0, 1}};
    IDirect3DVertexBuffer9* vb = nullptr;
    device->CreateVertexBuffer(sizeof tiny, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_TEX1, D3DPOOL_MANAGED, &vb,
                               nullptr);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, tiny, sizeof tiny);
    vb->Unlock();
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    unsigned n = 0;
    for (auto _ : state) {
        if (UserPointer) {
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tiny, sizeof(ScreenVertex));
        } else {
            device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex));
            device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
        }
        if (++n % 4096 == 0) {
            state.PauseTiming();
            glFinish();
            state.ResumeTiming();
        }
    }
    glFinish();
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetTexture(0, nullptr);
    port::d3d9::setShaderProgram(device, nullptr);
    device->SetRenderTarget(0, f.backBuffer);
    vb->Release();
}
void BM_DrawPrimitive(benchmark::State& state) { drawBenchmark<false>(state); }
void BM_DrawPrimitiveUP(benchmark::State& state) { drawBenchmark<true>(state); }
BENCHMARK(BM_DrawPrimitive);
BENCHMARK(BM_DrawPrimitiveUP);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

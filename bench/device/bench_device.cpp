// What the port costs over GL. Per-call benchmarks measure the API edge and
// the cache (a repeated state must stay a compare); the frame benchmarks
// render the demo's shape of frame — six draws of a 5,000-triangle buffer
// into a 512 x 512 target, four full-target quads with target switches,
// Present — once through the port and once as the GL calls a hand-written
// renderer would make, on the same context in the same run.
#include <benchmark/benchmark.h>
#include <d3d9.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/glsl_abi.h"
#include "demo_targets.h"
#include "common/options.h"
#include "d3d9/device_access.h"
#include "d3d9/shader_program.h"

namespace {

using bench::kQuad;
using bench::QuadVertex;
using bench::Vertex;
constexpr int kTriangles = 5000;

const char* kSceneVertex = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 worldViewProjection;
uniform vec4 port_PositionFixup;
out vec3 n;
void main() {
    gl_Position = worldViewProjection * vec4(position, 1.0);
    n = normal;
    gl_Position.xy += port_PositionFixup.xy * gl_Position.w;
})";
const char* kSceneFragment = R"(#version 450 core
in vec3 n;
out vec4 color;
void main() { color = vec4(abs(n), 0.5); })";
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

// A mesh of small triangles spread over the target, like a model's.
std::vector<Vertex> mesh() {
    std::vector<Vertex> v;
    v.reserve(kTriangles * 3);
    for (int i = 0; i < kTriangles; ++i) {
        float a = float(i) * 0.0123f, r = 0.2f + 0.7f * float(i % 97) / 97.f;
        float x = r * std::cos(a), y = r * std::sin(a), s = 0.03f;
        float z = 0.2f + 0.6f * float(i % 13) / 13.f;
        v.push_back({x, y, z, 0.f, 0.f, 1.f});
        v.push_back({x + s, y - s, z, 1.f, 0.f, 0.f});
        v.push_back({x - s, y - s, z, 0.f, 1.f, 0.f});
    }
    return v;
}

// The device and everything the demo-shaped frame uses.
struct Fixture : bench::DemoTargets {
    std::unique_ptr<port::d3d9::ShaderProgram> scene, quad;

    Fixture() : DemoTargets("bench_device", mesh()) {
        std::string log;
        scene = port::d3d9::createShaderProgram(device, kSceneVertex, kSceneFragment, &log);
        quad = port::d3d9::createShaderProgram(device, kQuadVertex, kQuadFragment, &log);
        if (!scene || !quad) {
            std::fprintf(stderr, "bench_device: %s\n", log.c_str());
            std::exit(1);
        }
    }

    // The programs go before the device that DemoTargets gives back.
    ~Fixture() {
        scene.reset();
        quad.reset();
    }

    void portFrame() {
        static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device->BeginScene();
        device->SetRenderTarget(0, surfaces[0]);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
        port::d3d9::setShaderProgram(device, scene.get());
        int matrix = scene->uniformLocation("worldViewProjection");
        for (int i = 0; i < 6; ++i) {
            scene->setFloats(matrix, 4, 4, 1, identity);
            device->SetStreamSource(0, vb, 0, sizeof(Vertex));
            device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
            device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kTriangles);
        }
        port::d3d9::setShaderProgram(device, quad.get());
        IDirect3DSurface9* to[4] = {surfaces[1], surfaces[2], surfaces[3], backBuffer};
        IDirect3DTexture9* from[4] = {targets[0], targets[1], targets[2], targets[3]};
        for (int i = 0; i < 4; ++i) {
            device->SetRenderTarget(0, to[i]);
            device->SetTexture(0, from[i]);
            device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(QuadVertex));
        }
        device->SetTexture(0, nullptr);
        port::d3d9::setShaderProgram(device, nullptr);
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The same frame as plain GL 4.5 on the same context: its own objects, the
// state set once where a hand-written renderer would.
struct DirectGl {
    GLuint textures[6] = {}, framebuffers[5] = {}, depth = 0, buffer = 0, stream = 0, meshVao = 0, quadVao = 0;
    GLuint scene = 0, quad = 0;
    GLint matrix = -1, sceneFixup = -1, quadFixup = -1;
    GLintptr streamHead = 0;

    static GLuint program(const char* vs, const char* fs) {
        GLuint p = glCreateProgram();
        for (auto [stage, source] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
            GLuint s = glCreateShader(stage);
            glShaderSource(s, 1, &source, nullptr);
            glCompileShader(s);
            glAttachShader(p, s);
            glDeleteShader(s);
        }
        glLinkProgram(p);
        return p;
    }

    DirectGl() {
        const GLsizei sizes[6] = {512, 128, 512, 512, 512, 512};
        glCreateTextures(GL_TEXTURE_2D, 6, textures);
        glCreateFramebuffers(5, framebuffers);
        glCreateRenderbuffers(1, &depth);
        glNamedRenderbufferStorage(depth, GL_DEPTH_COMPONENT16, 512, 512);
        for (int i = 0; i < 6; ++i) {
            glTextureStorage2D(textures[i], i == 0 ? 10 : 1, i == 5 ? GL_RGB8 : GL_RGBA8, sizes[i], sizes[i]);
            if (i < 5) {
                glNamedFramebufferTexture(framebuffers[i], GL_COLOR_ATTACHMENT0, textures[i == 4 ? 5 : i], 0);
                glNamedFramebufferRenderbuffer(framebuffers[i], GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
            }
        }
        std::vector<Vertex> vertices = mesh();
        glCreateBuffers(1, &buffer);
        glNamedBufferStorage(buffer, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), 0);
        glCreateBuffers(1, &stream);
        glNamedBufferData(stream, 1 << 20, nullptr, GL_STREAM_DRAW);
        glCreateVertexArrays(1, &meshVao);
        glEnableVertexArrayAttrib(meshVao, 0);
        glVertexArrayAttribFormat(meshVao, 0, 3, GL_FLOAT, GL_FALSE, 0);
        glEnableVertexArrayAttrib(meshVao, 1);
        glVertexArrayAttribFormat(meshVao, 1, 3, GL_FLOAT, GL_FALSE, 12);
        glVertexArrayAttribBinding(meshVao, 0, 0);
        glVertexArrayAttribBinding(meshVao, 1, 0);
        glVertexArrayVertexBuffer(meshVao, 0, buffer, 0, sizeof(Vertex));
        glCreateVertexArrays(1, &quadVao);
        glEnableVertexArrayAttrib(quadVao, 0);
        glVertexArrayAttribFormat(quadVao, 0, 3, GL_FLOAT, GL_FALSE, 0);
        glEnableVertexArrayAttrib(quadVao, 4);
        glVertexArrayAttribFormat(quadVao, 4, 2, GL_FLOAT, GL_FALSE, 12);
        glVertexArrayAttribBinding(quadVao, 0, 0);
        glVertexArrayAttribBinding(quadVao, 4, 0);
        glVertexArrayVertexBuffer(quadVao, 0, stream, 0, sizeof(QuadVertex));
        scene = program(kSceneVertex, kSceneFragment);
        quad = program(kQuadVertex, kQuadFragment);
        matrix = glGetUniformLocation(scene, "worldViewProjection");
        sceneFixup = glGetUniformLocation(scene, "port_PositionFixup");
        quadFixup = glGetUniformLocation(quad, port::glsl::kPositionFixupUniform);
    }

    ~DirectGl() {
        glDeleteTextures(6, textures);
        glDeleteFramebuffers(5, framebuffers);
        glDeleteRenderbuffers(1, &depth);
        glDeleteBuffers(1, &buffer);
        glDeleteBuffers(1, &stream);
        glDeleteVertexArrays(1, &meshVao);
        glDeleteVertexArrays(1, &quadVao);
        glDeleteProgram(scene);
        glDeleteProgram(quad);
    }

    void frame() {
        static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[0]);
        glViewport(0, 0, 512, 512);
        const float black[4] = {0, 0, 0, 0}, one = 1.f;
        glClearNamedFramebufferfv(framebuffers[0], GL_COLOR, 0, black);
        glClearNamedFramebufferfv(framebuffers[0], GL_DEPTH, 0, &one);
        glUseProgram(scene);
        glProgramUniform4f(scene, sceneFixup, 1.f / 512, -1.f / 512, 0, 0);
        glBindVertexArray(meshVao);
        for (int i = 0; i < 6; ++i) {
            glProgramUniformMatrix4fv(scene, matrix, 1, GL_FALSE, identity);
            glDrawArrays(GL_TRIANGLES, 0, kTriangles * 3);
        }
        glUseProgram(quad);
        glBindVertexArray(quadVao);
        glEnable(GL_CULL_FACE);
        const int to[4] = {1, 2, 3, 4}, from[4] = {0, 1, 2, 3};
        for (int i = 0; i < 4; ++i) {
            GLsizei size = i == 0 ? 128 : 512;
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[to[i]]);
            glViewport(0, 0, size, size);
            glProgramUniform4f(quad, quadFixup, 1.f / float(size), -1.f / float(size), 0, 0);
            glBindTextureUnit(0, textures[from[i]]);
            if (streamHead + GLintptr(sizeof kQuad) > (1 << 20)) {
                glInvalidateBufferData(stream);
                streamHead = 0;
            }
            glNamedBufferSubData(stream, streamHead, sizeof kQuad, kQuad);
            glDrawArrays(GL_TRIANGLE_STRIP, GLint(streamHead / GLintptr(sizeof(QuadVertex))), 4);
            streamHead += sizeof kQuad;
        }
        glFlush();
    }
};

void BM_SetRenderStateSameValue(benchmark::State& state) {
    IDirect3DDevice9* device = fixture().device;
    for (auto _ : state) device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}
BENCHMARK(BM_SetRenderStateSameValue);

void BM_SetRenderStateNewValue(benchmark::State& state) {
    IDirect3DDevice9* device = fixture().device;
    DWORD values[2] = {D3DCULL_CW, D3DCULL_CCW};
    unsigned i = 0;
    for (auto _ : state) device->SetRenderState(D3DRS_CULLMODE, values[++i & 1]);
}
BENCHMARK(BM_SetRenderStateNewValue);

void BM_SetRenderTarget(benchmark::State& state) {
    Fixture& f = fixture();
    unsigned i = 0;
    for (auto _ : state) f.device->SetRenderTarget(0, f.surfaces[2 + (++i & 1)]);
    f.device->SetRenderTarget(0, f.backBuffer);
}
BENCHMARK(BM_SetRenderTarget);

void BM_SetTexture(benchmark::State& state) {
    Fixture& f = fixture();
    unsigned i = 0;
    for (auto _ : state) f.device->SetTexture(0, f.targets[2 + (++i & 1)]);
    f.device->SetTexture(0, nullptr);
}
BENCHMARK(BM_SetTexture);

// One-triangle draws into a small target; the driver's queue is drained
// outside the timing every so often.
template <bool UserPointer>
void drawBenchmark(benchmark::State& state) {
    Fixture& f = fixture();
    IDirect3DDevice9* device = f.device;
    device->SetRenderTarget(0, f.surfaces[1]);
    port::d3d9::setShaderProgram(device, f.quad.get());
    device->SetTexture(0, f.targets[2]);
    const QuadVertex tiny[3] = {{0, 0, 0, 0, 0}, {0.01f, 0, 0, 1, 0}, {0, -0.01f, 0, 0, 1}};
    IDirect3DVertexBuffer9* vb = nullptr;
    device->CreateVertexBuffer(sizeof tiny, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_TEX1, D3DPOOL_MANAGED, &vb, nullptr);
    void* data = nullptr;
    vb->Lock(0, 0, &data, 0);
    std::memcpy(data, tiny, sizeof tiny);
    vb->Unlock();
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    unsigned n = 0;
    for (auto _ : state) {
        if (UserPointer) {
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tiny, sizeof(QuadVertex));
        } else {
            device->SetStreamSource(0, vb, 0, sizeof(QuadVertex));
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

// Whole frames, finished each time, so both sides pay the same driver work.
void BM_FramePort(benchmark::State& state) {
    Fixture& f = fixture();
    bench::timePortFrames(state, f.device, [&] { f.portFrame(); });
}
BENCHMARK(BM_FramePort)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameDirectGl(benchmark::State& state) {
    Fixture& f = fixture();
    DirectGl gl;
    bench::timeDirectGlFrames(state, f.device, [&] { gl.frame(); });
}
BENCHMARK(BM_FrameDirectGl)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both frames in every iteration, alternating, so that a busy machine slows
// both alike: the counter is the port's time over direct GL's.
void BM_FramePortOverDirectGl(benchmark::State& state) {
    Fixture& f = fixture();
    DirectGl gl;
    bench::alternateFrames(
        state, f.device, [&] { f.portFrame(); }, [&] { gl.frame(); }, [] {});
}
BENCHMARK(BM_FramePortOverDirectGl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

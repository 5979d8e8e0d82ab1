// The demo's frame with its own effect (content/dof.fx), once through the
// port — effect passes, device states, render targets, Present — and once
// as the GL a hand-written renderer of the same frame would issue, with the
// very GLSL the effect compiler made for each pass, on the same context.
// What the port adds over the GL work is the difference; both are finished
// every frame, so both pay the same driver synchronisation.
//
//   build/bin/bench_effect_frame
//   LP_NUM_THREADS=1 build/bin/bench_effect_frame   (the GL work without thread wake-ups)
//
// Counters of the port frame, per frame: GL state calls, binds and draws
// (clears count as draws), and syncs (mip generations and read-backs, each
// a wait for the driver).
#include <benchmark/benchmark.h>
#include <d3d9.h>
#include <d3dx9.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/glsl_abi.h"
#include "demo_targets.h"
#include "common/options.h"
#include "d3d9/device_access.h"
#include "fx/fx.h"

namespace {

using bench::kQuad;
using bench::QuadVertex;
using bench::Vertex;
constexpr int kTriangles = 5000;
constexpr int kInstances = 6;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Eye a unit in front of the mesh, looking along +z: depths 1.2 .. 1.8 fall
// on both sides of the focal plane, so every blur the effect knows occurs.
const float kDistances[4] = {1.f, 1.5f, 2.f, 1.f};
const float kCameraDirection[4] = {0.f, 0.f, 1.f, 0.f};
const float kCameraPosition[4] = {0.f, 0.f, -1.f, 1.f};
const float kLightPosition[4] = {0.f, 4.f, 4.f, 1.f};

// A mesh of small triangles over the target in clip space, both windings,
// at many depths.
std::vector<Vertex> mesh() {
    std::vector<Vertex> v;
    v.reserve(kTriangles * 3);
    for (int i = 0; i < kTriangles; ++i) {
        float a = float(i) * 0.0123f, r = 0.2f + 0.7f * float(i % 97) / 97.f;
        float x = r * std::cos(a), y = r * std::sin(a), s = 0.04f * (i % 2 ? 1.f : -1.f);
        float z = 0.2f + 0.6f * float(i % 13) / 13.f;
        v.push_back({x, y, z, 0.f, 0.f, -1.f});
        v.push_back({x + s, y - s, z, 0.6f, 0.f, -0.8f});
        v.push_back({x - s, y - s, z, 0.f, 0.6f, -0.8f});
    }
    return v;
}

std::string effectSource() {
    std::ifstream in(std::string(DOF_SOURCE_DIR) + "/content/dof.fx", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The device, the demo's targets and its effect, driven as render/frame.cpp does.
struct PortFrame : bench::DemoTargets {
    ID3DXEffect* effect = nullptr;
    IDirect3DTexture9* diffuse = nullptr;

    PortFrame() : DemoTargets("bench_effect_frame", mesh()) {
        std::string source = effectSource();
        ID3DXBuffer* errors = nullptr;
        if (FAILED(D3DXCreateEffect(device, source.data(), UINT(source.size()), nullptr, nullptr, 0, nullptr, &effect,
                                    &errors)))
            fail(errors ? static_cast<const char*>(errors->GetBufferPointer()) : "the effect did not compile");
        if (errors) errors->Release();

        device->CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &diffuse, nullptr);
    }

    // The effect and texture go before the device that DemoTargets gives back.
    ~PortFrame() {
        diffuse->Release();
        effect->Release();
    }

    [[noreturn]] static void fail(const char* why) {
        std::fprintf(stderr, "bench_effect_frame: %s\n", why);
        std::exit(1);
    }

    void quad() {
        device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kQuad, sizeof(QuadVertex));
    }

    void frame() {
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device->BeginScene();
        device->SetRenderTarget(0, surfaces[0]);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
        effect->SetTechnique("InitialPass");
        effect->SetVector("distances", reinterpret_cast<const D3DXVECTOR4*>(kDistances));
        effect->SetVector("cameraDirection", reinterpret_cast<const D3DXVECTOR4*>(kCameraDirection));
        effect->SetVector("cameraPosition", reinterpret_cast<const D3DXVECTOR4*>(kCameraPosition));
        effect->SetVector("lightPosition", reinterpret_cast<const D3DXVECTOR4*>(kLightPosition));
        for (int i = 0; i < kInstances; ++i) {
            effect->SetMatrix("matWVP", reinterpret_cast<const D3DXMATRIX*>(kIdentity));
            effect->SetTexture("diffuseTexture", diffuse);
            effect->SetMatrix("matWV", reinterpret_cast<const D3DXMATRIX*>(kIdentity));
            UINT passes = 0;
            effect->Begin(&passes, 0);
            effect->Pass(0);
            device->SetStreamSource(0, vb, 0, sizeof(Vertex));
            device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
            device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, kTriangles);
            effect->End();
        }
        device->SetRenderTarget(0, surfaces[1]);
        effect->SetTechnique("Downsample");
        effect->SetTexture("backBufferHigh", targets[0]);
        effect->Begin(nullptr, 0);
        effect->Pass(0);
        quad();
        effect->End();
        effect->SetTechnique("DepthOfField");
        effect->SetTexture("backBufferHigh", targets[0]);
        effect->SetTexture("backBufferLow", targets[1]);
        for (int i = 2; i < 5; ++i) {
            device->SetRenderTarget(0, surfaces[i]);
            effect->Begin(nullptr, 0);
            effect->Pass(0);
            quad();
            effect->End();
        }
        effect->SetTechnique("BlendAll");
        device->SetRenderTarget(0, backBuffer);
        effect->SetTexture("blend1", targets[2]);
        effect->SetTexture("blend2", targets[3]);
        effect->SetTexture("blend3", targets[4]);
        effect->Begin(nullptr, 0);
        effect->Pass(0);
        quad();
        effect->End();
        device->EndScene();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
};

// The hand-written renderer draws all three depth-of-field runs, so the
// port does too: the comparison is of what the port adds to the same GL
// work, not of the work draw reuse saves (bench_frame shows that).
PortFrame& portFrame() {
    static PortFrame f = [] {
        port::options().noDrawReuse = true;
        return PortFrame();
    }();
    return f;
}

// The same frame in GL 4.5: the compiler's GLSL per pass, objects made
// once, each uniform set when its value changes, the samplers dof.fx asks
// for, and no mip chain for the scene, which nothing samples with mipmaps.
struct DirectFrame {
    struct Program {
        GLuint name = 0;
        std::map<std::string, GLint> locations;
        GLint fixup = -1;
    };
    Program scene, downsample, depthOfField, blendAll;
    GLuint textures[6] = {}, framebuffers[6] = {}; // high, low, blend1..3, back buffer
    GLuint diffuse = 0, depth = 0, buffer = 0, stream = 0, meshVao = 0, quadVao = 0;
    GLuint linearWrap = 0, pointClamp = 0, linearClamp = 0;
    GLintptr streamHead = 0;

    static GLuint compile(const std::string& vs, const std::string& fs) {
        GLuint p = glCreateProgram();
        for (auto [stage, text] : {std::pair{GL_VERTEX_SHADER, &vs}, std::pair{GL_FRAGMENT_SHADER, &fs}}) {
            GLuint s = glCreateShader(stage);
            const char* source = text->c_str();
            glShaderSource(s, 1, &source, nullptr);
            glCompileShader(s);
            glAttachShader(p, s);
            glDeleteShader(s);
        }
        glLinkProgram(p);
        GLint linked = GL_FALSE;
        glGetProgramiv(p, GL_LINK_STATUS, &linked);
        if (!linked) PortFrame::fail("a pass's GLSL did not link");
        return p;
    }

    // The pass's program with every numeric uniform at its initial value.
    static Program program(const fx::Effect& effect, const char* technique) {
        for (const fx::Technique& t : effect.techniques) {
            if (t.name != technique) continue;
            const fx::Pass& pass = t.passes.at(0);
            Program p;
            p.name = compile(pass.vertexGlsl, pass.fragmentGlsl);
            p.fixup = glGetUniformLocation(p.name, port::glsl::kPositionFixupUniform);
            for (const fx::UniformBinding& u : pass.uniforms) {
                GLint location = glGetUniformLocation(p.name, u.glslName.c_str());
                const fx::Parameter& parameter = effect.parameters.at(size_t(u.parameter));
                p.locations[parameter.name] = location;
                std::vector<uint32_t> words = parameter.value;
                words.resize(u.offset + size_t(u.rows * u.columns), 0);
                const auto* value = reinterpret_cast<const float*>(words.data() + u.offset);
                if (u.rows == 4 && u.columns == 4) glProgramUniformMatrix4fv(p.name, location, 1, GL_FALSE, value);
                else if (u.columns == 4) glProgramUniform4fv(p.name, location, 1, value);
                else if (u.columns == 3) glProgramUniform3fv(p.name, location, 1, value);
                else if (u.columns == 2) glProgramUniform2fv(p.name, location, 1, value);
                else glProgramUniform1fv(p.name, location, 1, value);
            }
            return p;
        }
        PortFrame::fail("a technique is missing");
    }

    static GLuint sampler(GLint filter, GLint minFilter, GLint wrap) {
        GLuint s = 0;
        glCreateSamplers(1, &s);
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, filter);
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, minFilter);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, wrap);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, wrap);
        return s;
    }

    DirectFrame() {
        fx::CompileOptions options;
        options.fileName = "dof.fx";
        fx::CompileResult compiled = fx::compile(effectSource(), options);
        if (!compiled.ok()) PortFrame::fail(compiled.text.c_str());
        scene = program(*compiled.effect, "InitialPass");
        downsample = program(*compiled.effect, "Downsample");
        depthOfField = program(*compiled.effect, "DepthOfField");
        blendAll = program(*compiled.effect, "BlendAll");

        const GLsizei sizes[6] = {512, 128, 512, 512, 512, 512};
        glCreateTextures(GL_TEXTURE_2D, 6, textures);
        glCreateFramebuffers(6, framebuffers);
        for (int i = 0; i < 6; ++i) {
            glTextureStorage2D(textures[i], 1, i == 5 ? GL_RGB8 : GL_RGBA8, sizes[i], sizes[i]);
            glNamedFramebufferTexture(framebuffers[i], GL_COLOR_ATTACHMENT0, textures[i], 0);
        }
        glCreateRenderbuffers(1, &depth);
        glNamedRenderbufferStorage(depth, GL_DEPTH_COMPONENT16, 512, 512);
        glNamedFramebufferRenderbuffer(framebuffers[0], GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);

        glCreateTextures(GL_TEXTURE_2D, 1, &diffuse);
        glTextureStorage2D(diffuse, 9, GL_RGBA8, 256, 256);
        std::vector<unsigned char> zero(256 * 256 * 4, 0);
        for (GLint level = 0; level < 9; ++level)
            glTextureSubImage2D(diffuse, level, 0, 0, 256 >> level, 256 >> level, GL_RGBA, GL_UNSIGNED_BYTE, zero.data());

        std::vector<Vertex> vertices = mesh();
        glCreateBuffers(1, &buffer);
        glNamedBufferStorage(buffer, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), 0);
        glCreateBuffers(1, &stream);
        glNamedBufferData(stream, 1 << 20, nullptr, GL_STREAM_DRAW);
        glCreateVertexArrays(1, &meshVao);
        for (GLuint a : {0u, 1u}) {
            glEnableVertexArrayAttrib(meshVao, a);
            glVertexArrayAttribFormat(meshVao, a, 3, GL_FLOAT, GL_FALSE, a * 12);
            glVertexArrayAttribBinding(meshVao, a, 0);
        }
        glVertexArrayVertexBuffer(meshVao, 0, buffer, 0, sizeof(Vertex));
        glCreateVertexArrays(1, &quadVao);
        glEnableVertexArrayAttrib(quadVao, 0);
        glVertexArrayAttribFormat(quadVao, 0, 3, GL_FLOAT, GL_FALSE, 0);
        glEnableVertexArrayAttrib(quadVao, 4);
        glVertexArrayAttribFormat(quadVao, 4, 2, GL_FLOAT, GL_FALSE, 12);
        glVertexArrayAttribBinding(quadVao, 0, 0);
        glVertexArrayAttribBinding(quadVao, 4, 0);
        glVertexArrayVertexBuffer(quadVao, 0, stream, 0, sizeof(QuadVertex));

        for (GLuint unit = 0; unit < 3; ++unit) {
            GLint bound = 0;
            glGetIntegeri_v(GL_SAMPLER_BINDING, unit, &bound);
            deviceSamplers[unit] = GLuint(bound);
        }
        linearWrap = sampler(GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, GL_REPEAT);
        pointClamp = sampler(GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE);
        linearClamp = sampler(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE);
    }

    ~DirectFrame() {
        for (Program* p : {&scene, &downsample, &depthOfField, &blendAll}) glDeleteProgram(p->name);
        glDeleteTextures(6, textures);
        glDeleteTextures(1, &diffuse);
        glDeleteFramebuffers(6, framebuffers);
        glDeleteRenderbuffers(1, &depth);
        glDeleteBuffers(1, &buffer);
        glDeleteBuffers(1, &stream);
        glDeleteVertexArrays(1, &meshVao);
        glDeleteVertexArrays(1, &quadVao);
        giveBackSamplers();
        for (GLuint s : {linearWrap, pointClamp, linearClamp}) glDeleteSamplers(1, &s);
    }

    // The device keeps one sampler object bound on each unit and never
    // binds it again: they go back after this frame's own.
    void giveBackSamplers() {
        for (GLuint unit = 0; unit < 3; ++unit) glBindSampler(unit, deviceSamplers[unit]);
    }
    GLuint deviceSamplers[3] = {};

    void quad(const Program& p, GLuint framebuffer, GLsizei size) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, size, size);
        glUseProgram(p.name);
        glProgramUniform4f(p.name, p.fixup, 1.f / float(size), -1.f / float(size), 0, 0);
        if (streamHead + GLintptr(sizeof kQuad) > (1 << 20)) {
            glInvalidateBufferData(stream);
            streamHead = 0;
        }
        glNamedBufferSubData(stream, streamHead, sizeof kQuad, kQuad);
        glDrawArrays(GL_TRIANGLE_STRIP, GLint(streamHead / GLintptr(sizeof(QuadVertex))), 4);
        streamHead += sizeof kQuad;
    }

    void frame() {
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[0]);
        glViewport(0, 0, 512, 512);
        const float black[4] = {0, 0, 0, 0}, one = 1.f;
        glClearNamedFramebufferfv(framebuffers[0], GL_COLOR, 0, black);
        glClearNamedFramebufferfv(framebuffers[0], GL_DEPTH, 0, &one);
        GLuint s = scene.name;
        glUseProgram(s);
        glProgramUniform4f(s, scene.fixup, 1.f / 512, -1.f / 512, 0, 0);
        glProgramUniform4fv(s, scene.locations["distances"], 1, kDistances);
        glProgramUniform4fv(s, scene.locations["cameraDirection"], 1, kCameraDirection);
        glProgramUniform4fv(s, scene.locations["cameraPosition"], 1, kCameraPosition);
        glProgramUniform4fv(s, scene.locations["lightPosition"], 1, kLightPosition);
        glProgramUniformMatrix4fv(s, scene.locations["matWV"], 1, GL_FALSE, kIdentity);
        glBindTextureUnit(0, diffuse);
        glBindSampler(0, linearWrap);
        glBindVertexArray(meshVao);
        for (int i = 0; i < kInstances; ++i) {
            glProgramUniformMatrix4fv(s, scene.locations["matWVP"], 1, GL_FALSE, kIdentity);
            glDrawArrays(GL_TRIANGLES, 0, kTriangles * 3);
        }

        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glBindVertexArray(quadVao);
        glBindTextureUnit(0, textures[0]);
        glBindSampler(0, pointClamp);
        quad(downsample, framebuffers[1], 128);
        glBindTextureUnit(1, textures[1]);
        glBindSampler(1, linearClamp);
        for (int i = 2; i < 5; ++i) quad(depthOfField, framebuffers[i], 512);
        for (GLuint unit = 0; unit < 3; ++unit) {
            glBindTextureUnit(unit, textures[2 + unit]);
            glBindSampler(unit, pointClamp);
        }
        quad(blendAll, framebuffers[5], 512);
        glFlush();
    }
};

void BM_EffectFramePort(benchmark::State& state) {
    PortFrame& f = portFrame();
    const port::d3d9::GlCallStats stats = bench::timePortFrames(state, f.device, [&] { f.frame(); });
    const auto frames = static_cast<double>(state.iterations());
    state.counters["gl_draws"] = static_cast<double>(stats.drawCalls) / frames;
    state.counters["syncs"] = static_cast<double>(stats.mipmapGenerations + stats.readBacks) / frames;
}
BENCHMARK(BM_EffectFramePort)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EffectFrameDirectGl(benchmark::State& state) {
    PortFrame& f = portFrame();
    DirectFrame gl;
    bench::timeDirectGlFrames(state, f.device, [&] { gl.frame(); });
}
BENCHMARK(BM_EffectFrameDirectGl)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both frames in every iteration, alternating, so that a busy machine slows
// both alike: port_over_direct is the port's time over direct GL's.
void BM_EffectFramePortOverDirectGl(benchmark::State& state) {
    PortFrame& f = portFrame();
    DirectFrame gl;
    bench::alternateFrames(
        state, f.device, [&] { f.frame(); }, [&] { gl.frame(); }, [&] { gl.giveBackSamplers(); });
}
BENCHMARK(BM_EffectFramePortOverDirectGl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The demo's frame with its own effect (content/dof.fx), once through the
// port — the program's renderFrame, started in process: effect passes,
// device states, render targets, the overlay, Present — and once as the GL
// a hand-written renderer of the same frame would issue, with the very GLSL
// the effect compiler made for each pass and the program's own model, on
// the same context. What the port adds over the GL work is the difference;
// both are finished every frame, so both pay the same driver
// synchronisation.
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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/options.h"

#include "demo_targets.h"
#include "model/obj_model.h"
#include "render/effect_names.h"
#include "render/scene.h"

#include "common/glsl_abi.h"
#include "d3d9/device_access.h"
#include "fx/fx.h"

namespace {

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "bench_effect_frame: %s\n", why);
    std::exit(1);
}

std::string effectSource() {
    std::ifstream in(std::string(DOF_SOURCE_DIR) + "/content/dof.fx", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

D3DXVECTOR4 effectVector(const char* name) {
    D3DXVECTOR4 v(0, 0, 0, 0);
    effect->GetVector(name, &v);
    return v;
}

// The six instances where setupScene puts them, under the camera its last
// frame left in the globals, transposed as the effect receives them.
std::vector<D3DXMATRIX> instanceMatrices() {
    std::vector<D3DXMATRIX> matrices;
    auto add = [&](float x, float z) {
        D3DXMATRIX world, wvp;
        D3DXMatrixTranslation(&world, x, 0.0f, z);
        D3DXMatrixMultiply(&wvp, &world, &viewMatrix);
        D3DXMatrixMultiply(&wvp, &wvp, &projectionMatrix);
        D3DXMatrixTranspose(&wvp, &wvp);
        D3DXMatrixTranspose(&world, &world);
        matrices.push_back(wvp);
        matrices.push_back(world);
    };
    add(0.0f, 0.0f);
    for (int i = 0; i < scene::instancesOnCircle; ++i) {
        float b = static_cast<float>(i) * scene::instanceAngleStep;
        add(scene::instanceRadius * std::cos(b), scene::instanceRadius * std::sin(b));
    }
    return matrices;
}

// The same frame in GL 4.5: the compiler's GLSL per pass, the program's
// model, camera and per-frame vectors, objects made once, each uniform set
// when its value changes, the samplers dof.fx asks for, and no mip chain
// for the scene, which nothing samples with mipmaps. The overlay's two
// small draws are left out.
struct DirectFrame {
    struct Program {
        GLuint name = 0;
        std::map<std::string, GLint> locations;
        GLint fixup = -1;
    };
    Program scene, downsample, depthOfField, blendAll;
    std::vector<D3DXMATRIX> matrices; // per instance: matWVP, matWV
    GLsizei meshVertices = 0, diffuseSize = 0;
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
        if (!linked) fail("a pass's GLSL did not link");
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
        fail("a technique is missing");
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
        if (!compiled.ok()) fail(compiled.text.c_str());
        scene = program(*compiled.effect, technique::initialPass);
        downsample = program(*compiled.effect, technique::downsample);
        depthOfField = program(*compiled.effect, technique::depthOfField);
        blendAll = program(*compiled.effect, technique::blendAll);
        matrices = instanceMatrices();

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

        // A texture of the program's diffuse texture's size and mip chain.
        D3DSURFACE_DESC textureDesc = {};
        if (!diffuseTexture || FAILED(diffuseTexture->GetLevelDesc(0, &textureDesc))) fail("no diffuse texture");
        diffuseSize = GLsizei(textureDesc.Width);
        const GLsizei levels = GLsizei(diffuseTexture->GetLevelCount());
        glCreateTextures(GL_TEXTURE_2D, 1, &diffuse);
        glTextureStorage2D(diffuse, levels, GL_RGBA8, diffuseSize, diffuseSize);
        std::vector<unsigned char> zero(size_t(diffuseSize) * size_t(diffuseSize) * 4, 0);
        for (GLint level = 0; level < levels; ++level)
            glTextureSubImage2D(diffuse, level, 0, 0, std::max(diffuseSize >> level, 1),
                                std::max(diffuseSize >> level, 1), GL_RGBA, GL_UNSIGNED_BYTE, zero.data());

        // The program's own vertex buffer: positions and vertex normals.
        D3DVERTEXBUFFER_DESC bufferDesc = {};
        model->vertexBuffer->GetDesc(&bufferDesc);
        if (bufferDesc.FVF != (D3DFVF_XYZ | D3DFVF_NORMAL)) fail("the model's vertices are not position and normal");
        void* vertices = nullptr;
        if (FAILED(model->vertexBuffer->Lock(0, 0, &vertices, D3DLOCK_READONLY)))
            fail("cannot read the model's vertices");
        glCreateBuffers(1, &buffer);
        glNamedBufferStorage(buffer, GLsizeiptr(bufferDesc.Size), vertices, 0);
        model->vertexBuffer->Unlock();
        meshVertices = GLsizei(model->numTriangles * 3);
        glCreateBuffers(1, &stream);
        glNamedBufferData(stream, 1 << 20, nullptr, GL_STREAM_DRAW);
        glCreateVertexArrays(1, &meshVao);
        for (GLuint a : {0u, 1u}) {
            glEnableVertexArrayAttrib(meshVao, a);
            glVertexArrayAttribFormat(meshVao, a, 3, GL_FLOAT, GL_FALSE, a * 12);
            glVertexArrayAttribBinding(meshVao, a, 0);
        }
        glVertexArrayVertexBuffer(meshVao, 0, buffer, 0, 24);
        glCreateVertexArrays(1, &quadVao);
        glEnableVertexArrayAttrib(quadVao, 0);
        glVertexArrayAttribFormat(quadVao, 0, 3, GL_FLOAT, GL_FALSE, 0);
        glEnableVertexArrayAttrib(quadVao, 4);
        glVertexArrayAttribFormat(quadVao, 4, 2, GL_FLOAT, GL_FALSE, 12);
        glVertexArrayAttribBinding(quadVao, 0, 0);
        glVertexArrayAttribBinding(quadVao, 4, 0);
        glVertexArrayVertexBuffer(quadVao, 0, stream, 0, sizeof(ScreenVertex));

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
        if (streamHead + GLintptr(sizeof screenQuad) > (1 << 20)) {
            glInvalidateBufferData(stream);
            streamHead = 0;
        }
        glNamedBufferSubData(stream, streamHead, sizeof screenQuad, screenQuad);
        glDrawArrays(GL_TRIANGLE_STRIP, GLint(streamHead / GLintptr(sizeof(ScreenVertex))), 4);
        streamHead += sizeof screenQuad;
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
        for (const char* name :
             {parameter::distances, parameter::cameraDirection, parameter::cameraPosition, parameter::lightPosition}) {
            const D3DXVECTOR4 v = effectVector(name);
            glProgramUniform4fv(s, scene.locations[name], 1, &v.x);
        }
        glBindTextureUnit(0, diffuse);
        glBindSampler(0, linearWrap);
        glBindVertexArray(meshVao);
        for (size_t i = 0; i < matrices.size(); i += 2) {
            glProgramUniformMatrix4fv(s, scene.locations[parameter::matWVP], 1, GL_FALSE, &matrices[i]._11);
            glProgramUniformMatrix4fv(s, scene.locations[parameter::matWV], 1, GL_FALSE, &matrices[i + 1]._11);
            glDrawArrays(GL_TRIANGLES, 0, meshVertices);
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
    bench::startProgram("bench_effect_frame");
    const port::d3d9::GlCallStats stats = bench::timePortFrames(state, device, [] { renderFrame(); });
    const auto frames = static_cast<double>(state.iterations());
    state.counters["gl_draws"] = static_cast<double>(stats.drawCalls) / frames;
    state.counters["syncs"] = static_cast<double>(stats.mipmapGenerations + stats.readBacks) / frames;
}
BENCHMARK(BM_EffectFramePort)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EffectFrameDirectGl(benchmark::State& state) {
    bench::startProgram("bench_effect_frame");
    DirectFrame gl;
    bench::timeDirectGlFrames(state, device, [&] { gl.frame(); });
}
BENCHMARK(BM_EffectFrameDirectGl)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both frames in every iteration, alternating, so that a busy machine slows
// both alike: port_over_direct is the port's time over direct GL's.
void BM_EffectFramePortOverDirectGl(benchmark::State& state) {
    bench::startProgram("bench_effect_frame");
    DirectFrame gl;
    bench::alternateFrames(
        state, device, [] { renderFrame(); }, [&] { gl.frame(); }, [&] { gl.giveBackSamplers(); });
}
BENCHMARK(BM_EffectFramePortOverDirectGl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The hand-written renderer draws all three depth-of-field runs, so the
    // port does too: the comparison is of what the port adds to the same GL
    // work, not of the work draw reuse saves (bench_frame shows that).
    port::options().noDrawReuse = true;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The one cache of GL state: a plain mirror of what GL has now. Every setter
// compares first and reaches GL only on a change, because a Direct3D
// program (and an effect's passes) re-set the same states every frame.
// Each real GL call is counted, so tests and benchmarks can see what got
// through.
//
// With `force` set (--no-state-cache) every setter reaches GL, to show that
// the cache changes nothing but the number of calls.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>

#include "d3d9/gl_objects.h"

namespace port::d3d9 {

inline constexpr int kMaxTextureUnits = 16;

struct GlCallStats {
    uint64_t stateCalls = 0; // enables, functions, masks, viewport, scissor, polygon mode
    uint64_t bindCalls = 0;  // program, vertex array, framebuffer, texture unit
    uint64_t drawCalls = 0;
    // Work that makes the driver wait for the GPU (llvmpipe: for its
    // threads), kept apart from the cheap calls above.
    uint64_t mipmapGenerations = 0; // glGenerateTextureMipmap: one pass per level
    uint64_t readBacks = 0;         // glGetTextureImage / glGetTextureSubImage
    // Draws replaced by a copy of a target that already held their pixels
    // (glCopyImageSubData); they are not in drawCalls.
    uint64_t copies = 0;
    uint64_t total() const { return stateCalls + bindCalls + drawCalls; }
};

struct GlRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const GlRect&) const = default;
};

struct GlBlend {
    GLenum srcColor = GL_ONE, dstColor = GL_ZERO, srcAlpha = GL_ONE, dstAlpha = GL_ZERO;
    GLenum opColor = GL_FUNC_ADD, opAlpha = GL_FUNC_ADD;
    bool operator==(const GlBlend&) const = default;
};

class GlState {
public:
    GlState();
    ~GlState();
    GlState(const GlState&) = delete;
    GlState& operator=(const GlState&) = delete;

    // This cache answers for the context now current (deletions report to it).
    void becomeCurrent();
    void setForce(bool force) { m_force = force; }
    bool force() const { return m_force; }

    void program(GLuint name);
    void vertexArray(GLuint name);
    void drawFramebuffer(GLuint name);
    void texture(int unit, GLuint name);
    void viewport(const GlRect& rect);
    void depthRange(float nearZ, float farZ);
    void scissorTest(bool on);
    void scissor(const GlRect& rect);
    void depthTest(bool on);
    void depthClamp(bool on);
    void depthMask(bool on);
    void depthFunc(GLenum func);
    void cull(GLenum face); // GL_NONE: culling off
    void blend(bool on);
    void blendFunc(const GlBlend& blend);
    void blendColor(uint32_t argb);
    void colorMask(uint32_t rgbaBits); // bit 0 red .. bit 3 alpha, as D3DCOLORWRITEENABLE
    void polygonMode(GLenum mode);

    GLuint currentProgram() const { return m_program; }
    GLuint currentDrawFramebuffer() const { return m_framebuffer; }
    GLuint currentVertexArray() const { return m_vertexArray; }
    bool scissorEnabled() const { return m_scissorTest; }
    uint32_t currentColorMask() const { return m_colorMask; }
    bool currentDepthMask() const { return m_depthMask; }

    // A name is about to be deleted: GL may hand it out again for a new object.
    void forget(GlKind kind, GLuint name);
    // Forget everything: the next setter of each state reaches GL. For use
    // after GL work outside the cache.
    void invalidate();

    // Counts a call made outside the setters (draws).
    void countDraw() { ++m_stats.drawCalls; }
    GlCallStats& stats() { return m_stats; }
    // Counts buffer deletions, so vertex-array bindings can tell a reused name.
    uint64_t bufferGeneration() const { return m_bufferGeneration; }

private:
    bool m_force = false;
    GlCallStats m_stats;
    uint64_t m_bufferGeneration = 1;

    GLuint m_program = 0;
    GLuint m_vertexArray = 0;
    GLuint m_framebuffer = 0;
    std::array<GLuint, kMaxTextureUnits> m_textures{};
    GlRect m_viewport;
    float m_nearZ = 0.f, m_farZ = 1.f;
    bool m_scissorTest = false;
    GlRect m_scissor;
    bool m_depthTest = false;
    bool m_depthClamp = false;
    bool m_depthMask = true;
    GLenum m_depthFunc = GL_LESS;
    GLenum m_cull = GL_NONE;
    bool m_blend = false;
    GlBlend m_blendFunc;
    uint32_t m_blendColor = 0;
    uint32_t m_colorMask = 0xf;
    GLenum m_polygonMode = GL_FILL;

    // Which states have never been written since the last invalidate().
    struct Unknown {
        bool program, vertexArray, framebuffer, viewport, depthRange, scissorTest, scissor, depthTest, depthMask,
            depthFunc, cull, blend, blendFunc, blendColor, colorMask, polygonMode, depthClamp;
        std::array<bool, kMaxTextureUnits> textures;
    } m_unknown{};
    template <class T, class U>
    bool changes(T& slot, const U& value, bool& unknown);
};

} // namespace port::d3d9

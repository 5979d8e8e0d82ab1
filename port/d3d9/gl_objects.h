// Ownership of GL objects. Each type holds one GL name and deletes it in its
// destructor; they are move-only, so a COM object that holds them frees its
// GL objects with its last Release. Nothing else in the port calls
// glDelete*.
//
// Deletion goes through a hook first: GL reuses names at once, so the state
// cache must forget a name before it can come back as a different object.
#pragma once

#include <epoxy/gl.h>

#include <utility>

namespace port::d3d9 {

enum class GlKind { Buffer, Texture, Framebuffer, Renderbuffer, Program, VertexArray, Sampler };

// Called just before a name is deleted (installed by the state cache).
using GlForgetHook = void (*)(GlKind kind, GLuint name);
void setGlForgetHook(GlForgetHook hook);
void forgetGlName(GlKind kind, GLuint name);

template <GlKind Kind>
class GlObject {
public:
    GlObject() = default;
    explicit GlObject(GLuint name) : m_name(name) {}
    GlObject(GlObject&& other) noexcept : m_name(std::exchange(other.m_name, 0)) {}
    GlObject& operator=(GlObject&& other) noexcept {
        if (this != &other) {
            reset();
            m_name = std::exchange(other.m_name, 0);
        }
        return *this;
    }
    GlObject(const GlObject&) = delete;
    GlObject& operator=(const GlObject&) = delete;
    ~GlObject() { reset(); }

    static GlObject create() {
        GLuint name = 0;
        if constexpr (Kind == GlKind::Buffer) glCreateBuffers(1, &name);
        if constexpr (Kind == GlKind::Framebuffer) glCreateFramebuffers(1, &name);
        if constexpr (Kind == GlKind::Renderbuffer) glCreateRenderbuffers(1, &name);
        if constexpr (Kind == GlKind::Program) name = glCreateProgram();
        if constexpr (Kind == GlKind::VertexArray) glCreateVertexArrays(1, &name);
        if constexpr (Kind == GlKind::Sampler) glCreateSamplers(1, &name);
        static_assert(Kind != GlKind::Texture, "textures need a target: GlTexture::create(target)");
        return GlObject(name);
    }
    static GlObject create(GLenum target) {
        static_assert(Kind == GlKind::Texture);
        GLuint name = 0;
        glCreateTextures(target, 1, &name);
        return GlObject(name);
    }

    GLuint get() const { return m_name; }
    explicit operator bool() const { return m_name != 0; }

    void reset() {
        if (!m_name) return;
        forgetGlName(Kind, m_name);
        if constexpr (Kind == GlKind::Buffer) glDeleteBuffers(1, &m_name);
        if constexpr (Kind == GlKind::Texture) glDeleteTextures(1, &m_name);
        if constexpr (Kind == GlKind::Framebuffer) glDeleteFramebuffers(1, &m_name);
        if constexpr (Kind == GlKind::Renderbuffer) glDeleteRenderbuffers(1, &m_name);
        if constexpr (Kind == GlKind::Program) glDeleteProgram(m_name);
        if constexpr (Kind == GlKind::VertexArray) glDeleteVertexArrays(1, &m_name);
        if constexpr (Kind == GlKind::Sampler) glDeleteSamplers(1, &m_name);
        m_name = 0;
    }

private:
    GLuint m_name = 0;
};

using GlBuffer = GlObject<GlKind::Buffer>;
using GlTexture = GlObject<GlKind::Texture>;
using GlFramebuffer = GlObject<GlKind::Framebuffer>;
using GlRenderbuffer = GlObject<GlKind::Renderbuffer>;
using GlProgram = GlObject<GlKind::Program>;
using GlVertexArray = GlObject<GlKind::VertexArray>;
using GlSampler = GlObject<GlKind::Sampler>;

// Shaders live only while a program links; they never enter the cache.
class GlShader {
public:
    explicit GlShader(GLenum stage) : m_name(glCreateShader(stage)) {}
    GlShader(const GlShader&) = delete;
    GlShader& operator=(const GlShader&) = delete;
    ~GlShader() { glDeleteShader(m_name); }
    GLuint get() const { return m_name; }

private:
    GLuint m_name;
};

} // namespace port::d3d9

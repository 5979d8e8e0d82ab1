/*
 * Keeps a shadow copy of GL state and passes on only the calls that would alter it. Each setter
 * gives its slot and an unknown flag to changes(), which decides whether GL must be called.
 * Deleted object names arrive through a hook at the current GlState, which marks matching slots
 * unknown. The copy holds only while this state is set through these methods; after other GL calls
 * change it, invalidate() must run.
 */
#include "d3d9/gl_state.h"

namespace port::d3d9 {
namespace {

GlState* g_current = nullptr;

void forgetInCurrent(GlKind kind, GLuint name) {
    if (g_current) g_current->forget(kind, name);
}

GlForgetHook g_hook = nullptr;

} // namespace

void setGlForgetHook(GlForgetHook hook) { g_hook = hook; }
void forgetGlName(GlKind kind, GLuint name) {
    if (g_hook) g_hook(kind, name);
}

// The newest instance receives the deletion reports. Invalidating makes the first use of each
// setter reach GL, whatever the slots start with.
GlState::GlState() {
    g_current = this;
    setGlForgetHook(&forgetInCurrent);
    invalidate();
}

// Redirects deletion reports only; it neither switches the GL context nor marks cached values
// unknown.
void GlState::becomeCurrent() { g_current = this; }

GlState::~GlState() {
    // Destroying an instance that isn't current must not cut off the one that is.
    if (g_current == this) g_current = nullptr;
}

// True when the cache must write `value`: it differs, the slot is unknown,
// or the cache is bypassed. Records the value either way.
template <class T, class U>
bool GlState::changes(T& slot, const U& value, bool& unknown) {
    // The flag is needed because a matching value proves nothing after a deletion: if program 5 is
    // deleted and a new one gets the name 5, the slot still equals 5 but the bind must happen.
    if (!m_force && !unknown && slot == value) return false;
    slot = value;
    unknown = false;
    return true;
}

void GlState::program(GLuint name) {
    if (!changes(m_program, name, m_unknown.program)) return;
    glUseProgram(name);
    ++m_stats.bindCalls;
}

void GlState::vertexArray(GLuint name) {
    if (!changes(m_vertexArray, name, m_unknown.vertexArray)) return;
    glBindVertexArray(name);
    ++m_stats.bindCalls;
}

void GlState::drawFramebuffer(GLuint name) {
    if (!changes(m_framebuffer, name, m_unknown.framebuffer)) return;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
    ++m_stats.bindCalls;
}

void GlState::texture(int unit, GLuint name) {
    // unit indexes the slots directly, so it must lie between 0 and kMaxTextureUnits - 1.
    if (!changes(m_textures[unit], name, m_unknown.textures[unit])) return;
    glBindTextureUnit(static_cast<GLuint>(unit), name);
    ++m_stats.bindCalls;
}

void GlState::viewport(const GlRect& rect) {
    if (!changes(m_viewport, rect, m_unknown.viewport)) return;
    glViewport(rect.x, rect.y, rect.width, rect.height);
    ++m_stats.stateCalls;
}

void GlState::depthRange(float nearZ, float farZ) {
    // Near and far share one flag, and changes() clears the flag it is given, so each call gets a
    // fresh copy. Both calls must run, or the far value might not be recorded.
    bool unknown = m_unknown.depthRange;
    bool nearChanges = changes(m_nearZ, nearZ, unknown);
    unknown = m_unknown.depthRange;
    bool farChanges = changes(m_farZ, farZ, unknown);
    m_unknown.depthRange = false;
    if (!nearChanges && !farChanges) return;
    glDepthRangef(nearZ, farZ);
    ++m_stats.stateCalls;
}

void GlState::scissorTest(bool on) {
    if (!changes(m_scissorTest, on, m_unknown.scissorTest)) return;
    on ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    ++m_stats.stateCalls;
}

void GlState::scissor(const GlRect& rect) {
    if (!changes(m_scissor, rect, m_unknown.scissor)) return;
    glScissor(rect.x, rect.y, rect.width, rect.height);
    ++m_stats.stateCalls;
}

void GlState::depthTest(bool on) {
    if (!changes(m_depthTest, on, m_unknown.depthTest)) return;
    on ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    ++m_stats.stateCalls;
}

void GlState::depthClamp(bool on) {
    if (!changes(m_depthClamp, on, m_unknown.depthClamp)) return;
    on ? glEnable(GL_DEPTH_CLAMP) : glDisable(GL_DEPTH_CLAMP);
    ++m_stats.stateCalls;
}

void GlState::depthMask(bool on) {
    if (!changes(m_depthMask, on, m_unknown.depthMask)) return;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
    ++m_stats.stateCalls;
}

void GlState::depthFunc(GLenum func) {
    if (!changes(m_depthFunc, func, m_unknown.depthFunc)) return;
    glDepthFunc(func);
    ++m_stats.stateCalls;
}

void GlState::cull(GLenum face) {
    if (!changes(m_cull, face, m_unknown.cull)) return;
    // GL_NONE means no culling, so one slot covers both the switch and the face.
    if (face == GL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(face);
    }
    ++m_stats.stateCalls;
}

void GlState::blend(bool on) {
    if (!changes(m_blend, on, m_unknown.blend)) return;
    on ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    ++m_stats.stateCalls;
}

void GlState::blendFunc(const GlBlend& blend) {
    if (!changes(m_blendFunc, blend, m_unknown.blendFunc)) return;
    glBlendFuncSeparate(blend.srcColor, blend.dstColor, blend.srcAlpha, blend.dstAlpha);
    glBlendEquationSeparate(blend.opColor, blend.opAlpha);
    ++m_stats.stateCalls;
}

void GlState::blendColor(uint32_t argb) {
    if (!changes(m_blendColor, argb, m_unknown.blendColor)) return;
    // For example, 0x80ff0000 gives red 1.0, green and blue 0.0, and alpha 128 / 255, about 0.5.
    auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xff) / 255.f; };
    glBlendColor(channel(16), channel(8), channel(0), channel(24));
    ++m_stats.stateCalls;
}

void GlState::colorMask(uint32_t rgbaBits) {
    // Masking first keeps higher bits from causing a needless call. A value of 7 writes red, green
    // and blue but not alpha.
    if (!changes(m_colorMask, rgbaBits & 0xf, m_unknown.colorMask)) return;
    glColorMask(rgbaBits & 1 ? GL_TRUE : GL_FALSE, rgbaBits & 2 ? GL_TRUE : GL_FALSE, rgbaBits & 4 ? GL_TRUE : GL_FALSE,
                rgbaBits & 8 ? GL_TRUE : GL_FALSE);
    ++m_stats.stateCalls;
}

void GlState::polygonMode(GLenum mode) {
    if (!changes(m_polygonMode, mode, m_unknown.polygonMode)) return;
    glPolygonMode(GL_FRONT_AND_BACK, mode);
    ++m_stats.stateCalls;
}

void GlState::forget(GlKind kind, GLuint name) {
    switch (kind) {
    case GlKind::Program:
        if (m_program == name) m_unknown.program = true;
        break;
    case GlKind::VertexArray:
        if (m_vertexArray == name) m_unknown.vertexArray = true;
        break;
    case GlKind::Framebuffer:
        if (m_framebuffer == name) m_unknown.framebuffer = true;
        break;
    case GlKind::Texture:
        // One texture can be bound to several units, so the loop goes on after a match.
        for (int unit = 0; unit < kMaxTextureUnits; ++unit)
            if (m_textures[unit] == name) m_unknown.textures[unit] = true;
        break;
    // Buffer bindings have no slot here; the counter shows that a buffer name has gone and may
    // return as another object.
    case GlKind::Buffer: ++m_bufferGeneration; break;
    case GlKind::Renderbuffer:
    case GlKind::Sampler: break; // not cached: samplers stay bound to their units
    }
}

// Sets flags only; slots and statistics stay as they are. A newly cached state needs its flag
// here, or a stale value could suppress a needed call.
void GlState::invalidate() {
    m_unknown.program = m_unknown.vertexArray = m_unknown.framebuffer = m_unknown.viewport = true;
    m_unknown.depthRange = m_unknown.scissorTest = m_unknown.scissor = m_unknown.depthTest = true;
    m_unknown.depthMask = m_unknown.depthFunc = m_unknown.cull = m_unknown.blend = true;
    m_unknown.blendFunc = m_unknown.blendColor = m_unknown.colorMask = m_unknown.polygonMode = true;
    m_unknown.depthClamp = true;
    m_unknown.textures.fill(true);
}

} // namespace port::d3d9

#include "d3d9/shader_program.h"

#include "common/glsl_abi.h"
#include "d3d9/device.h"
#include "d3d9/log.h"

namespace port::d3d9 {
namespace {

bool compile(const GlShader& shader, const std::string& source, const char* stage, std::string* log) {
    const char* text = source.c_str();
    glShaderSource(shader.get(), 1, &text, nullptr);
    glCompileShader(shader.get());
    GLint ok = GL_FALSE;
    glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &ok);
    GLint length = 0;
    glGetShaderiv(shader.get(), GL_INFO_LOG_LENGTH, &length);
    if (length > 1 && log) {
        std::string info(static_cast<size_t>(length), '\0');
        glGetShaderInfoLog(shader.get(), length, nullptr, info.data());
        info.resize(info.find('\0') == std::string::npos ? info.size() : info.find('\0'));
        *log += std::string(stage) + " shader:\n" + info;
        if (!log->empty() && log->back() != '\n') *log += '\n';
    }
    return ok == GL_TRUE;
}

} // namespace

ShaderProgram::ShaderProgram(std::shared_ptr<DeviceCore> core, GlProgram program)
    : m_core(std::move(core)), m_program(std::move(program)) {
    m_fixupLocation = glGetUniformLocation(m_program.get(), port::glsl::kPositionFixupUniform);
    m_version = m_core->reuse.fresh();
}

void ShaderProgram::uniformsChanged() { m_version = m_core->reuse.fresh(); }

ShaderProgram::~ShaderProgram() {
    m_core->bind();
    if (m_core->device) m_core->device->programDestroyed(this);
}

int ShaderProgram::uniformLocation(const char* name) const {
    if (!name) return -1;
    m_core->bind();
    return glGetUniformLocation(m_program.get(), name);
}

void ShaderProgram::setFloats(int location, int rows, int columns, unsigned count, const float* data) {
    if (location < 0 || !data || count == 0) return;
    m_core->bind();
    uniformsChanged();
    GLuint p = m_program.get();
    auto n = static_cast<GLsizei>(count);
    if (rows <= 1) {
        switch (columns) {
        case 1: glProgramUniform1fv(p, location, n, data); return;
        case 2: glProgramUniform2fv(p, location, n, data); return;
        case 3: glProgramUniform3fv(p, location, n, data); return;
        case 4: glProgramUniform4fv(p, location, n, data); return;
        default: break;
        }
    } else {
        // The effect compiler declares an HLSL floatRxC as GLSL mat<R>x<C>
        // (R columns of C): the row-major data goes in untransposed, each HLSL
        // row filling one GLSL column, and its generated code multiplies
        // accordingly.
        switch (rows * 10 + columns) {
        case 22: glProgramUniformMatrix2fv(p, location, n, GL_FALSE, data); return;
        case 23: glProgramUniformMatrix2x3fv(p, location, n, GL_FALSE, data); return;
        case 24: glProgramUniformMatrix2x4fv(p, location, n, GL_FALSE, data); return;
        case 32: glProgramUniformMatrix3x2fv(p, location, n, GL_FALSE, data); return;
        case 33: glProgramUniformMatrix3fv(p, location, n, GL_FALSE, data); return;
        case 34: glProgramUniformMatrix3x4fv(p, location, n, GL_FALSE, data); return;
        case 42: glProgramUniformMatrix4x2fv(p, location, n, GL_FALSE, data); return;
        case 43: glProgramUniformMatrix4x3fv(p, location, n, GL_FALSE, data); return;
        case 44: glProgramUniformMatrix4fv(p, location, n, GL_FALSE, data); return;
        default: break;
        }
    }
    logRejected("ShaderProgram::setFloats: no uniform shape of %d x %d", rows, columns);
}

void ShaderProgram::setInts(int location, int columns, unsigned count, const int* data) {
    if (location < 0 || !data || count == 0) return;
    m_core->bind();
    uniformsChanged();
    GLuint p = m_program.get();
    auto n = static_cast<GLsizei>(count);
    switch (columns) {
    case 1: glProgramUniform1iv(p, location, n, data); return;
    case 2: glProgramUniform2iv(p, location, n, data); return;
    case 3: glProgramUniform3iv(p, location, n, data); return;
    case 4: glProgramUniform4iv(p, location, n, data); return;
    default: logRejected("ShaderProgram::setInts: no uniform of %d components", columns);
    }
}

void ShaderProgram::setPositionFixup(float x, float y) {
    if (m_fixupLocation < 0) return;
    if (m_fixupKnown && !m_core->state.force() && m_fixup[0] == x && m_fixup[1] == y) return;
    m_fixup[0] = x;
    m_fixup[1] = y;
    m_fixupKnown = true;
    glProgramUniform4f(m_program.get(), m_fixupLocation, x, y, 0.f, 0.f);
    ++m_core->state.stats().stateCalls;
}

std::unique_ptr<ShaderProgram> buildShaderProgram(std::shared_ptr<DeviceCore> core, const std::string& vertexGlsl,
                                                  const std::string& fragmentGlsl, std::string* log) {
    if (log) log->clear();
    core->bind();
    GlShader vertex(GL_VERTEX_SHADER);
    GlShader fragment(GL_FRAGMENT_SHADER);
    bool vertexOk = compile(vertex, vertexGlsl, "vertex", log);
    bool fragmentOk = compile(fragment, fragmentGlsl, "fragment", log);
    if (!vertexOk || !fragmentOk) return nullptr;

    GlProgram program = GlProgram::create();
    glAttachShader(program.get(), vertex.get());
    glAttachShader(program.get(), fragment.get());
    glLinkProgram(program.get());
    glDetachShader(program.get(), vertex.get());
    glDetachShader(program.get(), fragment.get());
    GLint ok = GL_FALSE;
    glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(program.get(), GL_INFO_LOG_LENGTH, &length);
        if (log && length > 1) {
            std::string info(static_cast<size_t>(length), '\0');
            glGetProgramInfoLog(program.get(), length, nullptr, info.data());
            *log += "link:\n" + info.substr(0, info.find('\0'));
        }
        return nullptr;
    }
    return std::unique_ptr<ShaderProgram>(new ShaderProgram(std::move(core), std::move(program)));
}

std::unique_ptr<ShaderProgram> createShaderProgram(IDirect3DDevice9* device, const std::string& vertexGlsl,
                                                   const std::string& fragmentGlsl, std::string* log) {
    Device* d = portDevice(device);
    if (!d) {
        if (log) *log = "createShaderProgram: no device";
        return nullptr;
    }
    return buildShaderProgram(d->sharedCore(), vertexGlsl, fragmentGlsl, log);
}

void setShaderProgram(IDirect3DDevice9* device, ShaderProgram* program) {
    if (Device* d = portDevice(device)) d->setProgram(program);
}

ShaderProgram* currentShaderProgram(IDirect3DDevice9* device) {
    Device* d = portDevice(device);
    return d ? d->program() : nullptr;
}

} // namespace port::d3d9

#include "d3d9/fixed_function.h"

#include <cstring>

#include "common/glsl_abi.h"
#include "d3d9/log.h"
#include "d3d9/shader_program.h"

namespace port::d3d9 {

uint64_t FixedFunctionKey::packed() const {
    uint64_t k = 0;
    k |= uint64_t(pretransformed) << 0;
    k |= uint64_t(hasDiffuse) << 1;
    k |= uint64_t(textureBound) << 2;
    k |= uint64_t(texCoordComponents & 7) << 3;
    k |= uint64_t(texCoordSet & 7) << 6;
    k |= uint64_t(colorOp & 0x1f) << 9;
    k |= uint64_t(colorArg1 & 0x3f) << 14;
    k |= uint64_t(colorArg2 & 0x3f) << 20;
    k |= uint64_t(alphaOp & 0x1f) << 26;
    k |= uint64_t(alphaArg1 & 0x3f) << 31;
    k |= uint64_t(alphaArg2 & 0x3f) << 37;
    return k;
}

namespace {

std::string argument(DWORD arg, bool alpha) {
    std::string value;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: value = "diffuse"; break;
    case D3DTA_CURRENT: value = "diffuse"; break; // stage 0: current is the diffuse colour
    case D3DTA_TEXTURE: value = "texel"; break;
    case D3DTA_TFACTOR: value = "port_TextureFactor"; break;
    default: value = "diffuse"; break;
    }
    if (arg & D3DTA_COMPLEMENT) value = "(vec4(1.0) - " + value + ")";
    if ((arg & D3DTA_ALPHAREPLICATE) && !alpha) value = "vec4(" + value + ".a)";
    return value;
}

std::string operation(DWORD op, DWORD arg1, DWORD arg2, bool alpha) {
    std::string a = argument(arg1, alpha), b = argument(arg2, alpha);
    switch (op) {
    case D3DTOP_SELECTARG1: return a;
    case D3DTOP_SELECTARG2: return b;
    case D3DTOP_MODULATE: return a + " * " + b;
    case D3DTOP_MODULATE2X: return "clamp(2.0 * " + a + " * " + b + ", 0.0, 1.0)";
    case D3DTOP_MODULATE4X: return "clamp(4.0 * " + a + " * " + b + ", 0.0, 1.0)";
    case D3DTOP_ADD: return "clamp(" + a + " + " + b + ", 0.0, 1.0)";
    case D3DTOP_SUBTRACT: return "clamp(" + a + " - " + b + ", 0.0, 1.0)";
    default: return "diffuse"; // DISABLE, and what the emulation does not offer
    }
}

} // namespace

std::string FixedFunctionCache::vertexSource(const FixedFunctionKey& key) {
    using namespace port::glsl;
    std::string s = kVersionLine;
    s += "layout(location = " + std::to_string(kPositionLocation) + ") in vec4 a_position;\n";
    if (key.hasDiffuse) s += "layout(location = " + std::to_string(kColorLocation) + ") in vec4 a_color;\n";
    if (key.texCoordComponents > 0)
        s += "layout(location = " + std::to_string(kTexCoordLocation + key.texCoordSet) + ") in vec4 a_texcoord;\n";
    s += "uniform mat4 port_WorldViewProj;\n"
         "uniform vec4 port_ScreenToClip;\n"
         "uniform vec4 port_Diffuse;\n"
         "uniform vec4 " + std::string(kPositionFixupUniform) + ";\n"
         "out vec4 v_diffuse;\n"
         "out vec2 v_texcoord;\n"
         "void main() {\n";
    if (key.pretransformed) {
        // Screen pixels with depth and 1/w: back to clip space of this viewport.
        s += "    float w = 1.0 / a_position.w;\n"
             "    vec2 ndc = a_position.xy * port_ScreenToClip.xy + port_ScreenToClip.zw;\n"
             "    gl_Position = vec4(ndc * w, a_position.z * w, w);\n";
    } else {
        // The matrix arrives untransposed: GLSL's column-vector product with it
        // is Direct3D's row vector times the matrix.
        s += "    gl_Position = port_WorldViewProj * vec4(a_position.xyz, 1.0);\n";
    }
    s += key.hasDiffuse ? "    v_diffuse = a_color;\n" : "    v_diffuse = port_Diffuse;\n";
    s += key.texCoordComponents > 0 ? "    v_texcoord = a_texcoord.xy;\n" : "    v_texcoord = vec2(0.0);\n";
    s += "    gl_Position.xy += " + std::string(kPositionFixupUniform) + ".xy * gl_Position.w;\n"
         "}\n";
    return s;
}

std::string FixedFunctionCache::fragmentSource(const FixedFunctionKey& key) {
    std::string s = port::glsl::kVersionLine;
    s += "layout(binding = 0) uniform sampler2D port_Texture0;\n"
         "uniform vec4 port_TextureFactor;\n"
         "in vec4 v_diffuse;\n"
         "in vec2 v_texcoord;\n"
         "out vec4 fragColor;\n"
         "void main() {\n"
         "    vec4 diffuse = v_diffuse;\n";
    if (key.textureBound) s += "    vec4 texel = texture(port_Texture0, v_texcoord);\n";
    // An operation that reads a stage's missing texture passes the current
    // colour through, so untextured geometry under the default stage states
    // shows its vertex colour and alpha.
    auto readsMissingTexture = [&key](DWORD arg1, DWORD arg2) {
        return !key.textureBound &&
               ((arg1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE || (arg2 & D3DTA_SELECTMASK) == D3DTA_TEXTURE);
    };
    if (key.colorOp == D3DTOP_DISABLE) {
        s += "    fragColor = diffuse;\n";
    } else {
        std::string color = readsMissingTexture(key.colorArg1, key.colorArg2)
                                ? std::string("diffuse")
                                : operation(key.colorOp, key.colorArg1, key.colorArg2, false);
        s += "    vec4 color = " + color + ";\n";
        std::string alpha = key.alphaOp == D3DTOP_DISABLE || readsMissingTexture(key.alphaArg1, key.alphaArg2)
                                ? std::string("diffuse")
                                : operation(key.alphaOp, key.alphaArg1, key.alphaArg2, true);
        s += "    vec4 alpha = " + alpha + ";\n"
             "    fragColor = vec4(color.rgb, alpha.a);\n";
    }
    s += "}\n";
    return s;
}

struct FixedFunctionCache::Entry {
    std::unique_ptr<ShaderProgram> program;
    GLint worldViewProjection = -1, screenToClip = -1, diffuse = -1, textureFactor = -1;
    FixedFunctionUniforms uploaded;
    bool known = false;
};

FixedFunctionCache::FixedFunctionCache() = default;
FixedFunctionCache::~FixedFunctionCache() = default;
void FixedFunctionCache::clear() { m_entries.clear(); }

ShaderProgram* FixedFunctionCache::program(const std::shared_ptr<DeviceCore>& core, const FixedFunctionKey& key,
                                           const FixedFunctionUniforms& uniforms) {
    auto& slot = m_entries[key.packed()];
    if (!slot) {
        slot = std::make_unique<Entry>();
        std::string log;
        slot->program = buildShaderProgram(core, vertexSource(key), fragmentSource(key), &log);
        if (!slot->program) {
            logRejected("fixed-function program rejected by the driver: %s", log.c_str());
            return nullptr;
        }
        GLuint p = slot->program->glName();
        slot->worldViewProjection = glGetUniformLocation(p, "port_WorldViewProj");
        slot->screenToClip = glGetUniformLocation(p, "port_ScreenToClip");
        slot->diffuse = glGetUniformLocation(p, "port_Diffuse");
        slot->textureFactor = glGetUniformLocation(p, "port_TextureFactor");
    }
    Entry& e = *slot;
    if (!e.program) return nullptr;
    GLuint p = e.program->glName();
    bool all = !e.known || core->state.force();
    auto differs = [all](const auto& a, const auto& b) {
        return all || std::memcmp(a.data(), b.data(), sizeof(a)) != 0;
    };
    if (e.worldViewProjection >= 0 && differs(uniforms.worldViewProjection, e.uploaded.worldViewProjection))
        glProgramUniformMatrix4fv(p, e.worldViewProjection, 1, GL_FALSE, uniforms.worldViewProjection.data());
    if (e.screenToClip >= 0 && differs(uniforms.screenToClip, e.uploaded.screenToClip))
        glProgramUniform4fv(p, e.screenToClip, 1, uniforms.screenToClip.data());
    if (e.diffuse >= 0 && differs(uniforms.diffuse, e.uploaded.diffuse))
        glProgramUniform4fv(p, e.diffuse, 1, uniforms.diffuse.data());
    if (e.textureFactor >= 0 && differs(uniforms.textureFactor, e.uploaded.textureFactor))
        glProgramUniform4fv(p, e.textureFactor, 1, uniforms.textureFactor.data());
    // Any difference, in whichever value, is a new version of the program.
    if (!e.known || std::memcmp(&e.uploaded, &uniforms, sizeof uniforms) != 0) e.program->uniformsChanged();
    e.uploaded = uniforms;
    e.known = true;
    return e.program.get();
}

} // namespace port::d3d9

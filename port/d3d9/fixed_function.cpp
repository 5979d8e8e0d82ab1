/*
 * Turns a FixedFunctionKey into a GLSL program and keeps its uniforms in step with the draw. The
 * packed key finds a cache entry; on a miss both shader sources are written as text, built, and
 * the uniform locations looked up. From then on the caller's values are compared with those last
 * uploaded. The two generators must agree on the v_ varyings, and with program() on the port_
 * uniform names. Whatever a generator reads from the key must also be in its packed form, or
 * different shaders would share an entry.
 */
#include "d3d9/fixed_function.h"

#include <cstring>
#include <iterator>

#include "common/glsl_abi.h"
#include "d3d9/log.h"
#include "d3d9/shader_program.h"

namespace port::d3d9 {

// The fields fill bits 0 to 42 of the first word and 0 to 29 of the second, each in a range of its
// own. A new field that alters the generated source needs free bits here.
std::pair<uint64_t, uint64_t> FixedFunctionKey::packed() const {
    uint64_t k = 0;
    k |= uint64_t(pretransformed) << 0;
    k |= uint64_t(hasDiffuse) << 1;
    k |= uint64_t(textureBound) << 2;
    k |= uint64_t(texCoordComponents & 7) << 3;
    k |= uint64_t(texCoordSet & 7) << 6;
    // Five bits hold an operation, since D3DTEXTUREOP ends at 26. Six hold an argument: four for
    // the selector, then the complement and alpha replicate flags.
    k |= uint64_t(colorOp & 0x1f) << 9;
    k |= uint64_t(colorArg1 & 0x3f) << 14;
    k |= uint64_t(colorArg2 & 0x3f) << 20;
    k |= uint64_t(alphaOp & 0x1f) << 26;
    k |= uint64_t(alphaArg1 & 0x3f) << 31;
    k |= uint64_t(alphaArg2 & 0x3f) << 37;
    uint64_t l = 0;
    l |= uint64_t(hasSpecular) << 0;
    l |= uint64_t(hasNormal) << 1;
    l |= uint64_t(lighting) << 2;
    l |= uint64_t(specularEnable) << 3;
    l |= uint64_t(localViewer) << 4;
    l |= uint64_t(normalizeNormals) << 5;
    l |= uint64_t(diffuseSource) << 6;
    l |= uint64_t(ambientSource) << 8;
    l |= uint64_t(specularSource) << 10;
    l |= uint64_t(emissiveSource) << 12;
    for (size_t i = 0; i < lights.size(); ++i) l |= uint64_t(lights[i]) << (14 + 2 * i);
    return {k, l};
}

namespace {

// The result is a bare name, a bracketed term or a vec4 constructor, so operation() can join it to
// another without adding brackets.
std::string argument(DWORD arg, bool alpha) {
    std::string value;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: value = "diffuse"; break;
    case D3DTA_CURRENT: value = "diffuse"; break; // stage 0: current is the diffuse colour
    case D3DTA_TEXTURE: value = "texel"; break;
    case D3DTA_TFACTOR: value = "port_TextureFactor"; break;
    default: value = "diffuse"; break;
    }
    // Complement comes before alpha replicate: a texture argument with both becomes
    // vec4((vec4(1.0) - texel).a). The alpha operation skips the replicate because only .a of its
    // result is used.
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
    // These forms can leave the 0 to 1 range: 2.0 * 0.8 * 0.8 is 1.28 and is clamped to 1.0, while
    // 0.25 - 0.75 is clamped to 0.0.
    case D3DTOP_MODULATE2X: return "clamp(2.0 * " + a + " * " + b + ", 0.0, 1.0)";
    case D3DTOP_MODULATE4X: return "clamp(4.0 * " + a + " * " + b + ", 0.0, 1.0)";
    case D3DTOP_ADD: return "clamp(" + a + " + " + b + ", 0.0, 1.0)";
    case D3DTOP_SUBTRACT: return "clamp(" + a + " - " + b + ", 0.0, 1.0)";
    default: return "diffuse"; // DISABLE, and what the emulation does not offer
    }
}

} // namespace

namespace {

// a_color and a_specular are declared only when the key has those vertex colours, so a Diffuse or
// Specular source needs the matching flag or the shader won't compile.
std::string materialColor(ColorSource source, const char* material) {
    switch (source) {
    case ColorSource::Diffuse: return "a_color";
    case ColorSource::Specular: return "a_specular";
    default: return material;
    }
}

// Direct3D 9's vertex lighting, in view space: for each light the
// attenuation (1 / (a0 + a1 d + a2 d^2), nothing beyond the range) and the
// spot factor scale its ambient, its diffuse (N.L) and its specular
// ((N.H)^power, H halfway between the light and the viewer) terms; the
// colour is emissive + ambient material x (global ambient + light
// ambients) + diffuse material x diffuse terms, the specular colour the
// specular material x specular terms.
std::string lightingSource(const FixedFunctionKey& key) {
    std::string s;
    s += "    vec3 P = (port_WorldView * vec4(a_position.xyz, 1.0)).xyz;\n";
    // A format without normals gets a zero N, so N.L is zero for each light and only emissive and
    // ambient light remain. The test below keeps normalize() from a zero vector, where its result
    // is undefined.
    s += key.hasNormal ? "    vec3 N = mat3(port_NormalMatrix) * a_normal;\n" : "    vec3 N = vec3(0.0);\n";
    if (key.normalizeNormals) s += "    if (dot(N, N) > 0.0) N = normalize(N);\n";
    s += "    vec4 matDiffuse = " + materialColor(key.diffuseSource, "port_MaterialDiffuse") + ";\n";
    s += "    vec4 matAmbient = " + materialColor(key.ambientSource, "port_MaterialAmbient") + ";\n";
    s += "    vec4 matSpecular = " + materialColor(key.specularSource, "port_MaterialSpecular") + ";\n";
    s += "    vec4 matEmissive = " + materialColor(key.emissiveSource, "port_MaterialEmissive") + ";\n";
    // Without a local viewer the eye is taken to be infinitely far down -z.
    s += key.localViewer ? "    vec3 V = dot(P, P) > 0.0 ? normalize(-P) : vec3(0.0, 0.0, -1.0);\n"
                         : "    vec3 V = vec3(0.0, 0.0, -1.0);\n";
    // The specular power travels in the w of the global ambient. The ambient sum starts from the
    // global colour, so the ambient material scales that too.
    s += "    float power = port_GlobalAmbient.w;\n"
         "    vec3 ambient = port_GlobalAmbient.rgb, diffuse = vec3(0.0), specular = vec3(0.0);\n";
    for (size_t i = 0; i < key.lights.size(); ++i) {
        LightKind kind = key.lights[i];
        // Empty slots are skipped without renumbering the rest, because the index also selects the
        // light's elements in the uniform arrays.
        if (kind == LightKind::None) continue;
        std::string n = std::to_string(i);
        s += "    {\n";
        s += "        vec3 L; float f = 1.0;\n";
        if (kind == LightKind::Directional) {
            s += "        L = -normalize(port_LightDirection[" + n + "].xyz);\n";
        } else {
            // f is zero beyond the range in the position's w. With coefficients (0, 0.1, 0) and a
            // distance of 20 it is 1 / 2 = 0.5. The 1e-30 floor avoids a division by zero when all
            // three coefficients are zero.
            s += "        vec3 toLight = port_LightPosition[" + n +
                 "].xyz - P;\n"
                 "        float d = length(toLight);\n"
                 "        L = d > 0.0 ? toLight / d : vec3(0.0);\n"
                 "        vec3 a = port_LightAttenuation[" +
                 n +
                 "].xyz;\n"
                 "        f = d > port_LightPosition[" +
                 n + "].w ? 0.0 : 1.0 / max(a.x + a.y * d + a.z * d * d, 1e-30);\n";
            // rho is the cosine of the angle off the spot's axis. With cone (0.9, 0.7), rho 0.8
            // and falloff 1, f is halved. Equal cone cosines can't divide by zero, as the last
            // branch needs rho above cone.y and at most cone.x.
            if (kind == LightKind::Spot) {
                s += "        float rho = dot(-normalize(port_LightDirection[" + n +
                     "].xyz), L);\n"
                     "        vec2 cone = port_LightSpot[" +
                     n +
                     "].xy;\n"
                     "        if (rho <= cone.y) f = 0.0;\n"
                     "        else if (rho <= cone.x) f *= pow((rho - cone.y) / (cone.x - cone.y), "
                     "port_LightDirection[" +
                     n + "].w);\n";
            }
        }
        // Specular is added only where the surface faces the light. The NdotH test also keeps
        // pow() from a zero base, which is undefined when the power is zero.
        s += "        float NdotL = max(dot(N, L), 0.0);\n"
             "        ambient += f * port_LightAmbient[" +
             n +
             "].rgb;\n"
             "        diffuse += f * NdotL * port_LightDiffuse[" +
             n +
             "].rgb;\n"
             "        if (NdotL > 0.0) {\n"
             "            float NdotH = max(dot(N, normalize(L + V)), 0.0);\n"
             "            if (NdotH > 0.0) specular += f * pow(NdotH, power) * port_LightSpecular[" +
             n +
             "].rgb;\n"
             "        }\n"
             "    }\n";
    }
    // Lights affect rgb only; both alphas come straight from the material colours.
    s +=
        "    v_diffuse = vec4(clamp(matEmissive.rgb + matAmbient.rgb * ambient + matDiffuse.rgb * diffuse, 0.0, 1.0),\n"
        "                     matDiffuse.a);\n"
        "    v_specular = vec4(clamp(matSpecular.rgb * specular, 0.0, 1.0), matSpecular.a);\n";
    return s;
}

} // namespace

// Writes attributes, uniforms and varyings, then main(). Pretransformed vertices are not lit,
// whatever the lighting flag says.
std::string FixedFunctionCache::vertexSource(const FixedFunctionKey& key) {
    using namespace port::glsl;
    const bool lit = key.lighting && !key.pretransformed;
    std::string s = kVersionLine;
    s += "layout(location = " + std::to_string(kPositionLocation) + ") in vec4 a_position;\n";
    // The normal is declared only for lit keys, the only ones that read it. Locations come from
    // shared constants: specular follows diffuse, and texture coordinate set 2 sits at
    // kTexCoordLocation + 2.
    if (key.hasNormal && lit) s += "layout(location = " + std::to_string(kNormalLocation) + ") in vec3 a_normal;\n";
    if (key.hasDiffuse) s += "layout(location = " + std::to_string(kColorLocation) + ") in vec4 a_color;\n";
    if (key.hasSpecular) s += "layout(location = " + std::to_string(kColorLocation + 1) + ") in vec4 a_specular;\n";
    if (key.texCoordComponents > 0)
        s += "layout(location = " + std::to_string(kTexCoordLocation + key.texCoordSet) + ") in vec4 a_texcoord;\n";
    // A uniform that the chosen path doesn't use gets location -1 after linking, and program()
    // then skips it.
    s += "uniform mat4 port_WorldViewProj;\n"
         "uniform vec4 port_ScreenToClip;\n"
         "uniform vec4 port_Diffuse;\n"
         "uniform vec4 " +
         std::string(kPositionFixupUniform) + ";\n";
    if (lit)
        s += "uniform mat4 port_WorldView;\n"
             "uniform mat4 port_NormalMatrix;\n"
             "uniform vec4 port_MaterialDiffuse, port_MaterialAmbient, port_MaterialSpecular, port_MaterialEmissive;\n"
             "uniform vec4 port_GlobalAmbient;\n"
             "uniform vec4 port_LightDiffuse[8], port_LightSpecular[8], port_LightAmbient[8];\n"
             "uniform vec4 port_LightPosition[8], port_LightDirection[8], port_LightAttenuation[8], "
             "port_LightSpot[8];\n";
    s += "out vec4 v_diffuse;\n"
         "out vec4 v_specular;\n"
         "out vec2 v_texcoord;\n"
         "void main() {\n";
    // Multiplying by w cancels the later perspective divide and keeps interpolation
    // perspective-correct. For a 1/w of 0.5 and a depth of 0.25, w is 2 and clip z is 0.5, which
    // divides back to 0.25.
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
    if (lit) {
        s += lightingSource(key);
    } else {
        s += key.hasDiffuse ? "    v_diffuse = a_color;\n" : "    v_diffuse = port_Diffuse;\n";
        s += key.hasSpecular ? "    v_specular = a_specular;\n" : "    v_specular = vec4(0.0);\n";
    }
    s += key.texCoordComponents > 0 ? "    v_texcoord = a_texcoord.xy;\n" : "    v_texcoord = vec2(0.0);\n";
    // Scaling by w makes the fixup a constant offset after the divide: 0.01 at w = 4 adds 0.04 in
    // clip space, which is 0.01 again afterwards.
    s += "    gl_Position.xy += " + std::string(kPositionFixupUniform) +
         ".xy * gl_Position.w;\n"
         "}\n";
    return s;
}

// Colour and alpha are computed as two full vec4 values, since their operations and arguments may
// differ, and are joined at the end.
std::string FixedFunctionCache::fragmentSource(const FixedFunctionKey& key) {
    std::string s = port::glsl::kVersionLine;
    s += "layout(binding = 0) uniform sampler2D port_Texture0;\n"
         "uniform vec4 port_TextureFactor;\n"
         "in vec4 v_diffuse;\n"
         "in vec4 v_specular;\n"
         "in vec2 v_texcoord;\n"
         "out vec4 fragColor;\n"
         "void main() {\n"
         "    vec4 diffuse = v_diffuse;\n";
    // argument() writes the name texel without checking that it is declared; readsMissingTexture()
    // keeps such expressions out of the shader when no texture is bound.
    if (key.textureBound) s += "    vec4 texel = texture(port_Texture0, v_texcoord);\n";
    // An operation that reads a stage's missing texture passes the current
    // colour through, so untextured geometry under the default stage states
    // shows its vertex colour and alpha.
    auto readsMissingTexture = [&key](DWORD arg1, DWORD arg2) {
        return !key.textureBound &&
               ((arg1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE || (arg2 & D3DTA_SELECTMASK) == D3DTA_TEXTURE);
    };
    // Disabling the colour operation switches off the whole stage, so the alpha operation is
    // ignored and alpha is the diffuse one.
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
        s += "    vec4 alpha = " + alpha +
             ";\n"
             "    fragColor = vec4(color.rgb, alpha.a);\n";
    }
    // The specular colour is added after the texture stages.
    if (key.specularEnable) s += "    fragColor.rgb = min(fragColor.rgb + v_specular.rgb, vec3(1.0));\n";
    s += "}\n";
    return s;
}

// One program with its uniform locations and the values last sent to it. A location of -1 means
// the linked program has no such uniform; a null program marks a key whose build failed.
struct FixedFunctionCache::Entry {
    std::unique_ptr<ShaderProgram> program;
    GLint worldViewProjection = -1, screenToClip = -1, diffuse = -1, textureFactor = -1;
    GLint worldView = -1, normalMatrix = -1, materialDiffuse = -1, materialAmbient = -1, materialSpecular = -1,
          materialEmissive = -1, globalAmbient = -1;
    std::array<GLint, 7> lights{-1, -1, -1, -1, -1, -1, -1}; // the arrays, in FixedFunctionLight's order
    FixedFunctionUniforms uploaded;
    // False until the first upload, so the zeros in uploaded aren't taken for values already sent.
    bool known = false;
};

// Constructor and destructor are defined here because the map of unique_ptr needs the complete
// Entry type.
FixedFunctionCache::FixedFunctionCache() = default;
FixedFunctionCache::~FixedFunctionCache() = default;
// Pointers that program() returned earlier dangle after this. Keys whose build failed are
// forgotten too, so they get another attempt.
void FixedFunctionCache::clear() { m_entries.clear(); }

ShaderProgram* FixedFunctionCache::program(const std::shared_ptr<DeviceCore>& core, const FixedFunctionKey& key,
                                           const FixedFunctionUniforms& uniforms) {
    auto& slot = m_entries[key.packed()];
    if (!slot) {
        slot = std::make_unique<Entry>();
        std::string log;
        slot->program = buildShaderProgram(core, vertexSource(key), fragmentSource(key), &log);
        // The entry stays in the map without a program, so later calls for this key return null
        // below instead of building and logging again.
        if (!slot->program) {
            logRejected("fixed-function program rejected by the driver: %s", log.c_str());
            return nullptr;
        }
        GLuint p = slot->program->glName();
        slot->worldViewProjection = glGetUniformLocation(p, "port_WorldViewProj");
        slot->screenToClip = glGetUniformLocation(p, "port_ScreenToClip");
        slot->diffuse = glGetUniformLocation(p, "port_Diffuse");
        slot->textureFactor = glGetUniformLocation(p, "port_TextureFactor");
        slot->worldView = glGetUniformLocation(p, "port_WorldView");
        slot->normalMatrix = glGetUniformLocation(p, "port_NormalMatrix");
        slot->materialDiffuse = glGetUniformLocation(p, "port_MaterialDiffuse");
        slot->materialAmbient = glGetUniformLocation(p, "port_MaterialAmbient");
        slot->materialSpecular = glGetUniformLocation(p, "port_MaterialSpecular");
        slot->materialEmissive = glGetUniformLocation(p, "port_MaterialEmissive");
        slot->globalAmbient = glGetUniformLocation(p, "port_GlobalAmbient");
        // The order must match the members of FixedFunctionLight, because the upload below uses
        // the same index to find their floats.
        static constexpr const char* kLightArrays[7] = {
            "port_LightDiffuse",   "port_LightSpecular",    "port_LightAmbient", "port_LightPosition",
            "port_LightDirection", "port_LightAttenuation", "port_LightSpot"};
        for (size_t i = 0; i < std::size(kLightArrays); ++i)
            slot->lights[i] = glGetUniformLocation(p, (std::string(kLightArrays[i]) + "[0]").c_str());
    }
    Entry& e = *slot;
    if (!e.program) return nullptr;
    GLuint p = e.program->glName();
    bool all = !e.known || core->state.force();
    // Compares bytes, not float values: 0.0 and -0.0 count as different, which costs at most a
    // needless upload.
    auto differs = [all](const auto& a, const auto& b) {
        return all || std::memcmp(a.data(), b.data(), sizeof(a)) != 0;
    };
    // glProgramUniform* writes to the named program without binding it, so the current program
    // binding is left alone.
    if (e.worldViewProjection >= 0 && differs(uniforms.worldViewProjection, e.uploaded.worldViewProjection))
        glProgramUniformMatrix4fv(p, e.worldViewProjection, 1, GL_FALSE, uniforms.worldViewProjection.data());
    if (e.screenToClip >= 0 && differs(uniforms.screenToClip, e.uploaded.screenToClip))
        glProgramUniform4fv(p, e.screenToClip, 1, uniforms.screenToClip.data());
    if (e.diffuse >= 0 && differs(uniforms.diffuse, e.uploaded.diffuse))
        glProgramUniform4fv(p, e.diffuse, 1, uniforms.diffuse.data());
    if (e.textureFactor >= 0 && differs(uniforms.textureFactor, e.uploaded.textureFactor))
        glProgramUniform4fv(p, e.textureFactor, 1, uniforms.textureFactor.data());
    if (e.worldView >= 0 && differs(uniforms.worldView, e.uploaded.worldView))
        glProgramUniformMatrix4fv(p, e.worldView, 1, GL_FALSE, uniforms.worldView.data());
    if (e.normalMatrix >= 0 && differs(uniforms.normalMatrix, e.uploaded.normalMatrix))
        glProgramUniformMatrix4fv(p, e.normalMatrix, 1, GL_FALSE, uniforms.normalMatrix.data());
    const std::pair<GLint, const std::array<float, 4>*> colors[] = {{e.materialDiffuse, &uniforms.materialDiffuse},
                                                                    {e.materialAmbient, &uniforms.materialAmbient},
                                                                    {e.materialSpecular, &uniforms.materialSpecular},
                                                                    {e.materialEmissive, &uniforms.materialEmissive},
                                                                    {e.globalAmbient, &uniforms.globalAmbient}};
    // Must list the colours in the same order as the array above, since one index walks both.
    const std::array<float, 4>* uploadedColors[] = {&e.uploaded.materialDiffuse, &e.uploaded.materialAmbient,
                                                    &e.uploaded.materialSpecular, &e.uploaded.materialEmissive,
                                                    &e.uploaded.globalAmbient};
    for (size_t i = 0; i < std::size(colors); ++i)
        if (colors[i].first >= 0 && differs(*colors[i].second, *uploadedColors[i]))
            glProgramUniform4fv(p, colors[i].first, 1, colors[i].second->data());
    if (e.lights[0] >= 0 || e.lights[3] >= 0) {
        // The lights are compared as one block, so a change in one light sends the arrays for all
        // eight.
        if (all || std::memcmp(&uniforms.lights, &e.uploaded.lights, sizeof uniforms.lights) != 0) {
            // Each member of every light, as one vec4 array per member.
            for (size_t member = 0; member < e.lights.size(); ++member) {
                if (e.lights[member] < 0) continue;
                float values[8][4];
                // Regroups one struct per light into one array per member. A light is seven vec4s
                // in a row, so member 3, the position, starts at float 12.
                for (size_t i = 0; i < 8; ++i)
                    std::memcpy(values[i], reinterpret_cast<const float*>(&uniforms.lights[i]) + 4 * member,
                                sizeof values[i]);
                glProgramUniform4fv(p, e.lights[member], 8, &values[0][0]);
            }
        }
    }
    // Any difference, in whichever value, is a new version of the program.
    if (!e.known || std::memcmp(&e.uploaded, &uniforms, sizeof uniforms) != 0) e.program->uniformsChanged();
    // Recorded last, since the comparisons above need the previous values. Comparing the whole
    // struct by bytes works because it holds only floats and has no padding.
    e.uploaded = uniforms;
    e.known = true;
    return e.program.get();
}

} // namespace port::d3d9

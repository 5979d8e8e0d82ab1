// Creating effects: source from a file or from memory, through the port's
// compiler, into an Effect whose passes are all linked before it is handed
// out. Compile and link failures come back as the platform reports them: a
// failing HRESULT and a buffer of NUL-terminated text.
#include "d3dx9/effect.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <set>

#include "common/printable.h"
#include "d3d9/shader_program.h"

namespace port::d3dx9 {

namespace {

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), what the platform answers for a
// missing effect file.
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);

// The text the caller gets back: NUL-terminated, in a buffer it owns.
void handOutText(const std::string& text, LPD3DXBUFFER* out) {
    if (!out) return;
    *out = nullptr;
    LPD3DXBUFFER buffer = nullptr;
    if (FAILED(D3DXCreateBuffer(static_cast<DWORD>(text.size() + 1), &buffer))) return;
    std::memcpy(buffer->GetBufferPointer(), text.c_str(), text.size() + 1);
    *out = buffer;
}

// #include through the caller's ID3DXInclude. Each opened file's data is
// kept by name, so a nested include can be given its parent's data as the
// platform's handlers expect.
class CallerIncludes final : public fx::IncludeOpener {
public:
    explicit CallerIncludes(ID3DXInclude* include) : m_include(include) {}

    bool open(const std::string& name, const std::string& includingFile, std::string& resolvedName,
              std::string& contents) override {
        LPCVOID parent = nullptr;
        if (auto it = m_data.find(includingFile); it != m_data.end()) parent = it->second;
        LPCVOID data = nullptr;
        UINT bytes = 0;
        if (FAILED(m_include->Open(D3DXINC_LOCAL, name.c_str(), parent, &data, &bytes))) return false;
        contents.assign(static_cast<const char*>(data), bytes);
        resolvedName = name;
        // The data must stay valid while files included from it are opened,
        // so closing waits until the compile is over.
        m_data[name] = data;
        m_open.push_back(data);
        return true;
    }

    ~CallerIncludes() override {
        for (LPCVOID data : m_open) m_include->Close(data);
    }

private:
    ID3DXInclude* m_include;
    std::map<std::string, LPCVOID> m_data;
    std::vector<LPCVOID> m_open;
};

// The whole file, or the reason it cannot be read.
HRESULT readFile(const char* path, std::string* contents, std::string* reason) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        const int error = errno;
        *reason = std::strerror(error);
        return error == ENOENT ? kFileNotFound : D3DXERR_INVALIDDATA;
    }
    char chunk[16384];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) contents->append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) {
        *reason = std::strerror(error); // a directory, an I/O error
        return D3DXERR_INVALIDDATA;
    }
    return D3D_OK;
}

HRESULT createFromSource(IDirect3DDevice9* device, std::string_view source, const std::string& fileName,
                         const D3DXMACRO* defines, ID3DXInclude* include, bool fromFile, LPD3DXEFFECT* effect,
                         LPD3DXBUFFER* errors) {
    fx::CompileOptions options;
    options.fileName = fileName;
    options.defines = macrosFrom(defines);
    options.requireTechnique = true; // an effect without one cannot be played
    std::unique_ptr<CallerIncludes> callerIncludes;
    if (include) {
        callerIncludes = std::make_unique<CallerIncludes>(include);
        options.includes = callerIncludes.get();
    } else if (fromFile) {
        // Without a handler, a file's includes are found next to it; an
        // effect from memory has no place to look from, so it has none.
        options.includes = &fx::fileSystemIncludes();
    }

    fx::CompileResult result = fx::compile(source, options);
    callerIncludes.reset();
    if (!result.ok()) {
        handOutText(result.text.empty() ? fileName + ": error: the effect did not compile\n" : result.text, errors);
        return D3DXERR_INVALIDDATA;
    }

    Effect* created = nullptr;
    std::string linkError;
    HRESULT hr = Effect::create(device, std::move(result.effect), &created, &linkError);
    if (FAILED(hr)) {
        handOutText(fileName + ": " + linkError, errors);
        return hr;
    }
    // Warnings come back with success, as the platform gives them; with
    // nothing to say the buffer stays null, so a caller that only reads it
    // on failure has nothing to release.
    if (errors) {
        if (!result.text.empty()) handOutText(result.text, errors);
        else *errors = nullptr;
    }
    *effect = created;
    return D3D_OK;
}

// Creation allocates freely (source, tree, GLSL); running out of memory
// comes back as the platform's result, never as an exception.
template <class Create>
HRESULT guarded(LPD3DXBUFFER* errors, Create&& create) {
    try {
        return create();
    } catch (const std::bad_alloc&) {
        if (errors && *errors) (*errors)->Release();
        if (errors) *errors = nullptr;
        return E_OUTOFMEMORY;
    }
}

} // namespace

std::vector<fx::Macro> macrosFrom(const D3DXMACRO* defines) {
    std::vector<fx::Macro> macros;
    for (const D3DXMACRO* d = defines; d && d->Name; ++d)
        macros.push_back({d->Name, d->Definition ? d->Definition : ""});
    return macros;
}

void logRejected(const std::string& line) {
    static std::set<std::string> logged;
    if (logged.insert(line).second) std::fprintf(stderr, "port: %s\n", port::printable(line).c_str());
}

// ---------------------------------------------------------------- Effect

Effect::Effect(IDirect3DDevice9* device, std::unique_ptr<fx::Effect> compiled)
    : ComObject("ID3DXEffect", IID_ID3DXEffect), m_device(device), m_fx(std::move(compiled)) {
    m_device->AddRef();
}

HRESULT Effect::create(IDirect3DDevice9* device, std::unique_ptr<fx::Effect> compiled, Effect** out,
                       std::string* error) {
    std::unique_ptr<Effect, void (*)(Effect*)> effect(new Effect(device, std::move(compiled)),
                                                      [](Effect* e) { e->Release(); });
    const fx::Effect& fx = *effect->m_fx;

    effect->m_programs.resize(fx.techniques.size());
    for (size_t t = 0; t < fx.techniques.size(); ++t) {
        const fx::Technique& technique = fx.techniques[t];
        for (const fx::Pass& pass : technique.passes) {
            PassProgram program;
            if (pass.hasShaders) {
                std::string log;
                program.program = port::d3d9::createShaderProgram(device, pass.vertexGlsl, pass.fragmentGlsl, &log);
                if (!program.program) {
                    *error = "technique '" + technique.name + "', pass '" + pass.name +
                             "': the GL program did not link:\n" + log;
                    if (error->empty() || error->back() != '\n') *error += '\n';
                    return E_FAIL;
                }
                for (const fx::UniformBinding& uniform : pass.uniforms)
                    program.locations.push_back(program.program->uniformLocation(uniform.glslName.c_str()));
                program.uploaded.assign(pass.uniforms.size(), 0);
            }
            effect->m_programs[t].push_back(std::move(program));
        }
    }

    // Initial values: the compiler's, padded where it gives none (numbers
    // start at zero), and no texture bound.
    const size_t count = fx.parameters.size();
    effect->m_values.resize(count);
    effect->m_textures.resize(count);
    effect->m_strings.resize(count);
    effect->m_versions.assign(count, 1);
    for (size_t p = 0; p < count; ++p) {
        const fx::Parameter& parameter = fx.parameters[p];
        std::vector<uint32_t>& value = effect->m_values[p];
        value = parameter.value;
        value.resize(parameter.type.wordCount(), 0);
        const size_t objects = parameter.type.elements > 0 ? parameter.type.elements : 1;
        if (parameter.type.cls == fx::ParamClass::Object) {
            effect->m_textures[p].assign(objects, nullptr);
            effect->m_strings[p].assign(objects, parameter.stringValue);
        }
    }

    effect->buildNodes();
    effect->gatherTechniqueStates();
    if (!fx.techniques.empty()) effect->m_current = 0;
    *out = effect.release();
    return D3D_OK;
}

Effect::~Effect() {
    releaseSavedState();
    // The device may still draw with one of our programs; it must not be
    // left holding a pointer to a program that is gone.
    port::d3d9::ShaderProgram* current = port::d3d9::currentShaderProgram(m_device);
    for (auto& technique : m_programs)
        for (PassProgram& pass : technique)
            if (pass.program && pass.program.get() == current) port::d3d9::setShaderProgram(m_device, nullptr);
    m_programs.clear();
    for (auto& textures : m_textures)
        for (IDirect3DBaseTexture9* texture : textures)
            if (texture) texture->Release();
    m_device->Release();
}

HRESULT Effect::GetDesc(D3DXEFFECT_DESC* desc) {
    if (!desc) return reject("GetDesc", "null description", nullptr);
    desc->Creator = "port effect compiler";
    desc->Parameters = static_cast<UINT>(m_fx->parameters.size());
    desc->Techniques = static_cast<UINT>(m_fx->techniques.size());
    desc->Functions = 0;
    return D3D_OK;
}

HRESULT Effect::GetPool(LPD3DXEFFECTPOOL* pool) {
    if (!pool) return reject("GetPool", "null pool pointer", nullptr);
    *pool = nullptr; // effects of this port never share a pool
    return D3D_OK;
}

HRESULT Effect::GetDevice(LPDIRECT3DDEVICE9* device) {
    if (!device) return reject("GetDevice", "null device pointer", nullptr);
    m_device->AddRef();
    *device = m_device;
    return D3D_OK;
}

// Programs and parameter values live in the GL context and in the effect,
// which the port's device keeps across a reset; nothing to let go of.
HRESULT Effect::OnLostDevice() { return D3D_OK; }
HRESULT Effect::OnResetDevice() { return D3D_OK; }

} // namespace port::d3dx9

using port::d3dx9::Effect;

HRESULT WINAPI D3DXCreateEffect(LPDIRECT3DDEVICE9 device, LPCVOID srcData, UINT srcDataLen, const D3DXMACRO* defines,
                                LPD3DXINCLUDE include, DWORD /*flags*/, LPD3DXEFFECTPOOL /*pool*/, LPD3DXEFFECT* effect,
                                LPD3DXBUFFER* compilationErrors) {
    if (compilationErrors) *compilationErrors = nullptr;
    if (!effect) {
        port::d3dx9::logRejected("D3DXCreateEffect: null effect pointer");
        return D3DERR_INVALIDCALL;
    }
    *effect = nullptr;
    if (!device || !srcData) {
        port::d3dx9::logRejected("D3DXCreateEffect: null device or source");
        return D3DERR_INVALIDCALL;
    }
    std::string_view source(static_cast<const char*>(srcData), srcDataLen);
    return port::d3dx9::guarded(compilationErrors, [&] {
        return port::d3dx9::createFromSource(device, source, "effect.fx", defines, include, false, effect,
                                             compilationErrors);
    });
}

HRESULT WINAPI D3DXCreateEffectFromFileA(LPDIRECT3DDEVICE9 device, LPCSTR srcFile, const D3DXMACRO* defines,
                                         LPD3DXINCLUDE include, DWORD /*flags*/, LPD3DXEFFECTPOOL /*pool*/,
                                         LPD3DXEFFECT* effect, LPD3DXBUFFER* compilationErrors) {
    if (compilationErrors) *compilationErrors = nullptr;
    if (!effect) {
        port::d3dx9::logRejected("D3DXCreateEffectFromFileA: null effect pointer");
        return D3DERR_INVALIDCALL;
    }
    *effect = nullptr;
    if (!device || !srcFile) {
        port::d3dx9::logRejected("D3DXCreateEffectFromFileA: null device or file name");
        return D3DERR_INVALIDCALL;
    }

    return port::d3dx9::guarded(compilationErrors, [&] {
        std::string source;
        std::string reason;
        HRESULT hr = port::d3dx9::readFile(srcFile, &source, &reason);
        if (FAILED(hr)) {
            port::d3dx9::handOutText(std::string(srcFile) + ": cannot open: " + reason + "\n", compilationErrors);
            port::d3dx9::logRejected(std::string("D3DXCreateEffectFromFileA: cannot open ") + srcFile + ": " + reason);
            return hr;
        }
        return port::d3dx9::createFromSource(device, source, srcFile, defines, include, true, effect,
                                             compilationErrors);
    });
}

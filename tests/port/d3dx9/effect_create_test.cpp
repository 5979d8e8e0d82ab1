// Creating effects as the demo does (from a file, no macros, no include
// handler) and as other callers do (from memory, with macros and their own
// ID3DXInclude), and what comes back when that fails.
#include "effect_fixture.h"

#include <filesystem>
#include <fstream>
#include <map>

#include "d3dx9/effect.h"

namespace {

namespace fs = std::filesystem;

const char* kSmallEffect = R"(
float4 PS() : COLOR { return float4(1, 0, 0, 1); }
technique T { pass P0 { VertexShader = compile vs_2_0 QuadVS(); PixelShader = compile ps_2_0 PS(); } }
)";

std::string text(LPD3DXBUFFER buffer) {
    if (!buffer) return "";
    const auto* bytes = static_cast<const char*>(buffer->GetBufferPointer());
    const DWORD size = buffer->GetBufferSize();
    EXPECT_GT(size, 0u);
    EXPECT_EQ(bytes[size - 1], '\0') << "the text is NUL-terminated";
    return std::string(bytes);
}

// A directory of its own for each test's files, under the build tree.
fs::path scratch() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::path(DOF_BINARY_DIR) / "effect-test-files" / info->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void write(const fs::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

// Serves includes from memory and counts what it was asked for.
class MemoryIncludes : public ID3DXInclude {
public:
    std::map<std::string, std::string> files;
    int opened = 0, closed = 0;
    std::vector<const void*> parents;

    HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE, LPCSTR fileName, LPCVOID parentData, LPCVOID* data,
                                   UINT* bytes) override {
        auto it = files.find(fileName);
        if (it == files.end()) return E_FAIL;
        ++opened;
        parents.push_back(parentData);
        *data = it->second.data();
        *bytes = static_cast<UINT>(it->second.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close(LPCVOID) override {
        ++closed;
        return S_OK;
    }
};

} // namespace

// Broken effects: the call fails with the compiler's diagnostics in the
// buffer, positioned in the file the way effect authors know.
TEST_F(EffectTest, CompileErrorsComeBackInTheBuffer) {
    struct Case {
        const char* source;
        const char* at;
        const char* says;
    };
    const Case cases[] = {
        {"float4 distances;\nfloat4 PS() : COLOR { return focalPlan; }\n", "effect.fx(2,", "focalPlan"},
        {"float4 a = 1\nfloat4 b;\n", "effect.fx(", "error"},
        {"technique T { pass P0 { PixelShader = compile ps_2_0 Missing(); } }\n", "effect.fx(1,", "Missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        LPD3DXBUFFER errors = nullptr;
        ID3DXEffect* effect = reinterpret_cast<ID3DXEffect*>(1);
        const std::string source = c.source;
        EXPECT_EQ(D3DXCreateEffect(m_device, source.data(), static_cast<UINT>(source.size()), nullptr, nullptr, 0,
                                   nullptr, &effect, &errors),
                  D3DXERR_INVALIDDATA);
        EXPECT_EQ(effect, nullptr);
        ASSERT_NE(errors, nullptr);
        const std::string message = text(errors);
        EXPECT_NE(message.find(c.at), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_NE(message.find("error"), std::string::npos) << message;
        errors->Release();
    }
}

// The demo's call: a file by path, no macros, no include handler, no pool.
TEST_F(EffectTest, FromFileFindsIncludesNextToTheFile) {
    const fs::path dir = scratch();
    write(dir / "shared.fxh", kQuadShader);
    write(dir / "dof.fx", std::string("#include \"shared.fxh\"\n") + kSmallEffect);

    LPD3DXBUFFER errors = nullptr;
    const std::string path = (dir / "dof.fx").string();
    ASSERT_EQ(D3DXCreateEffectFromFileA(m_device, path.c_str(), nullptr, nullptr, 0, nullptr, &m_effect, &errors),
              D3D_OK)
        << text(errors);
    EXPECT_EQ(errors, nullptr) << "nothing to report, nothing to release";
    clear(0);
    run("T");
    EXPECT_TRUE(similar(pixel(8, 8), {255, 0, 0, 255})) << pixel(8, 8);
}

TEST_F(EffectTest, FromFileFailures) {
    const fs::path dir = scratch();
    write(dir / "broken.fx", std::string(kQuadShader) + "float4 PS() : COLOR { return focalPlan; }\n");

    struct Case {
        std::string path;
        HRESULT result;
        std::string says;
    };
    const Case cases[] = {
        {(dir / "missing.fx").string(), static_cast<HRESULT>(0x80070002),
         (dir / "missing.fx").string() + ": cannot open: No such file or directory"},
        {dir.string(), D3DXERR_INVALIDDATA, dir.string() + ": cannot open: "},
        {(dir / "broken.fx").string(), D3DXERR_INVALIDDATA, (dir / "broken.fx").string() + "("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LPD3DXBUFFER errors = nullptr;
        ID3DXEffect* effect = nullptr;
        EXPECT_EQ(D3DXCreateEffectFromFileA(m_device, c.path.c_str(), nullptr, nullptr, 0, nullptr, &effect, &errors),
                  c.result);
        EXPECT_EQ(effect, nullptr);
        ASSERT_NE(errors, nullptr);
        const std::string message = text(errors);
        EXPECT_EQ(message.rfind(c.says, 0), 0u) << message;
        errors->Release();
    }
}

TEST_F(EffectTest, MacrosAndTheCallersIncludeHandler) {
    MemoryIncludes includes;
    includes.files["quad.fxh"] = std::string("#include \"colour.fxh\"\n") + kQuadShader;
    includes.files["colour.fxh"] =
        "#ifdef GREEN\nfloat4 colour = float4(0, 1, 0, 1);\n#else\n"
        "float4 colour = float4(0, 0, 1, 1);\n#endif\n";
    const std::string source =
        "#include \"quad.fxh\"\n"
        "float4 PS() : COLOR { return colour * SCALE; }\n"
        "technique T { pass P0 { VertexShader = compile vs_2_0 QuadVS(); "
        "PixelShader = compile ps_2_0 PS(); } }\n";
    const D3DXMACRO macros[] = {{"GREEN", nullptr}, {"SCALE", "0.5"}, {nullptr, nullptr}};
    LPD3DXBUFFER errors = nullptr;
    ASSERT_EQ(D3DXCreateEffect(m_device, source.data(), static_cast<UINT>(source.size()), macros, &includes, 0, nullptr,
                               &m_effect, &errors),
              D3D_OK)
        << text(errors);
    EXPECT_EQ(includes.opened, 2);
    EXPECT_EQ(includes.closed, includes.opened) << "every file opened is closed";
    ASSERT_EQ(includes.parents.size(), 2u);
    EXPECT_EQ(includes.parents[0], nullptr) << "included from the main source";
    EXPECT_EQ(includes.parents[1], includes.files["quad.fxh"].data()) << "included from quad.fxh";

    clear(0);
    run("T");
    EXPECT_TRUE(similar(pixel(8, 8), {0, 128, 0, 128})) << pixel(8, 8);

    // From memory without a handler, #include has nowhere to look.
    m_effect->Release();
    m_effect = nullptr;
    EXPECT_EQ(D3DXCreateEffect(m_device, source.data(), static_cast<UINT>(source.size()), macros, nullptr, 0, nullptr,
                               &m_effect, &errors),
              D3DXERR_INVALIDDATA);
    ASSERT_NE(errors, nullptr);
    EXPECT_NE(text(errors).find("quad.fxh"), std::string::npos) << text(errors);
    errors->Release();
}

// Warnings come back with success, in a buffer the caller then owns.
TEST_F(EffectTest, WarningsComeBackWithSuccess) {
    const std::string source = std::string(kQuadShader) +
                               "float4 PS() : COLOR { float3 c = float4(1, 0, 0, 1); return float4(c, 1); }\n"
                               "technique T { pass P0 { VertexShader = compile vs_2_0 QuadVS(); "
                               "PixelShader = compile ps_2_0 PS(); } }\n";
    LPD3DXBUFFER errors = nullptr;
    ASSERT_EQ(D3DXCreateEffect(m_device, source.data(), static_cast<UINT>(source.size()), nullptr, nullptr, 0, nullptr,
                               &m_effect, &errors),
              D3D_OK);
    ASSERT_NE(errors, nullptr);
    const std::string message = text(errors);
    EXPECT_NE(message.find("warning"), std::string::npos) << message;
    EXPECT_NE(message.find("effect.fx("), std::string::npos) << message;
    errors->Release();
}

TEST_F(EffectTest, BuffersAreZeroFilledAndSized) {
    LPD3DXBUFFER buffer = nullptr;
    ASSERT_EQ(D3DXCreateBuffer(64, &buffer), D3D_OK);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetBufferSize(), 64u);
    const auto* bytes = static_cast<const unsigned char*>(buffer->GetBufferPointer());
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(bytes[i], 0) << i;
    void* same = nullptr;
    ASSERT_EQ(buffer->QueryInterface(IID_ID3DXBuffer, &same), S_OK);
    EXPECT_EQ(same, buffer);
    buffer->Release();
    EXPECT_EQ(buffer->Release(), 0u);
    EXPECT_EQ(D3DXCreateBuffer(4, nullptr), D3DERR_INVALIDCALL);
}

// A program the driver will not link fails the creation, and the GL log
// comes back named by technique and pass. The compiler's output is valid
// GLSL, so the broken effect is built by hand.
TEST_F(EffectTest, LinkFailuresNameThePass) {
    auto compiled = std::make_unique<fx::Effect>();
    fx::Technique technique;
    technique.name = "Broken";
    fx::Pass pass;
    pass.name = "P0";
    pass.hasShaders = true;
    pass.vertexGlsl = "#version 450 core\nvoid main() { gl_Position = undeclared; }\n";
    pass.fragmentGlsl = "#version 450 core\nout vec4 c;\nvoid main() { c = vec4(1); }\n";
    technique.passes.push_back(pass);
    compiled->techniques.push_back(technique);

    port::d3dx9::Effect* effect = nullptr;
    std::string error;
    EXPECT_EQ(port::d3dx9::Effect::create(m_device, std::move(compiled), &effect, &error), E_FAIL);
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(error.rfind("technique 'Broken', pass 'P0': the GL program did not link:\n", 0), 0u) << error;
    EXPECT_GT(error.size(), 60u) << "the driver's log follows";
}

// The parameter and technique interface: handles and names, the
// conversions of the typed set calls, the calls that must fail without
// changing anything, and the effect's own texture references.
#include "effect_fixture.h"

#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

namespace {

const char* kParameters = R"(
float scalar <float UIMin = 0.25; string UIName = "Scalar";> = 0.5;
float3 position = float3(1, 2, 3);
float4 colour = float4(0.1, 0.2, 0.3, 0.4);
int2 counts = int2(7, 8);
bool enabled = false;
float3x3 rotation;
float4x4 matWVP;
float2 offsets[2];
texture diffuseTexture;
string name = "bunny";
struct Light { float3 direction; float intensity; };
Light light;
sampler diffuse = sampler_state { Texture = <diffuseTexture>; };
float4 PS() : COLOR { return colour * scalar + tex2D(diffuse, float2(0, 0)); }
technique First { pass P0 { VertexShader = compile vs_2_0 QuadVS(); PixelShader = compile ps_2_0 PS(); } }
technique Second <string note = "the second";> {
    pass A { VertexShader = compile vs_2_0 QuadVS(); PixelShader = compile ps_2_0 PS(); }
    pass B { VertexShader = compile vs_2_0 QuadVS(); PixelShader = compile ps_2_0 PS(); }
}
)";

std::string parameterEffect() { return std::string(kQuadShader) + kParameters; }

std::vector<float> floats(ID3DXEffect* effect, const char* name, UINT count) {
    std::vector<float> out(count, -99.0f);
    effect->GetFloatArray(name, out.data(), count);
    return out;
}

} // namespace

class EffectParameters : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        if (HasFatalFailure()) return;
        std::string text;
        ASSERT_EQ(compile(parameterEffect(), &text), D3D_OK) << text;
    }
};

// D3DX's conversion rules, one call each, seen through GetFloatArray.
TEST_F(EffectParameters, SetCallsConvertAsD3DXDoes) {
    const D3DXVECTOR4 v(5, 6, 7, 8);
    D3DXMATRIX m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = static_cast<float>(10 * r + c);
    const float array[] = {1, 2, 3, 4, 5};

    struct Case {
        const char* what;
        std::function<HRESULT(ID3DXEffect*)> set;
        const char* parameter;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"SetVector on a float3 writes x, y, z",
         [&](ID3DXEffect* e) { return e->SetVector("position", &v); },
         "position",
         {5, 6, 7}},
        {"SetVector on a float writes x", [&](ID3DXEffect* e) { return e->SetVector("scalar", &v); }, "scalar", {5}},
        {"SetVector on an int2 converts",
         [&](ID3DXEffect* e) {
             const D3DXVECTOR4 f(2.75f, -1.5f, 0, 0);
             return e->SetVector("counts", &f);
         },
         "counts",
         {2, -1}},
        {"SetFloat on a float4 writes x only",
         [&](ID3DXEffect* e) { return e->SetFloat("colour", 9); },
         "colour",
         {9, 0.2f, 0.3f, 0.4f}},
        {"SetBool on a float gives 1", [&](ID3DXEffect* e) { return e->SetBool("scalar", TRUE); }, "scalar", {1}},
        {"SetInt on a bool gives true", [&](ID3DXEffect* e) { return e->SetInt("enabled", 42); }, "enabled", {1}},
        {"SetMatrix on a float3x3 takes the upper left",
         [&](ID3DXEffect* e) { return e->SetMatrix("rotation", &m); },
         "rotation",
         {0, 1, 2, 10, 11, 12, 20, 21, 22}},
        {"SetMatrix on a float4x4 stores it unchanged",
         [&](ID3DXEffect* e) { return e->SetMatrix("matWVP", &m); },
         "matWVP",
         {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33}},
        {"SetFloatArray fills an array up to its size",
         [&](ID3DXEffect* e) { return e->SetFloatArray("offsets", array, 5); },
         "offsets",
         {1, 2, 3, 4}},
        {"SetValue copies bytes",
         [&](ID3DXEffect* e) { return e->SetValue("position", array, 3 * sizeof(float)); },
         "position",
         {1, 2, 3}},
        {"a struct member by its dotted name",
         [&](ID3DXEffect* e) { return e->SetFloat("light.intensity", 3); },
         "light.intensity",
         {3}},
        {"an array element by index",
         [&](ID3DXEffect* e) { return e->SetVector("offsets[1]", &v); },
         "offsets",
         {0, 0, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        ASSERT_EQ(compile(parameterEffect(), &text), D3D_OK) << text; // fresh initial values
        EXPECT_EQ(c.set(m_effect), D3D_OK);
        EXPECT_EQ(floats(m_effect, c.parameter, static_cast<UINT>(c.expected.size())), c.expected);
    }
}

// A set that does not fit the parameter fails and leaves its value alone.
TEST_F(EffectParameters, WrongTypeSetsFailAndChangeNothing) {
    const D3DXVECTOR4 v(5, 6, 7, 8);
    D3DXMATRIX m;
    std::memset(&m, 0, sizeof m);
    const D3DCOLOR texel = 0xffffffff;
    IDirect3DTexture9* texture = makeTexture(1, 1, &texel);
    ASSERT_NE(texture, nullptr);

    struct Case {
        const char* what;
        std::function<HRESULT(ID3DXEffect*)> set;
        const char* parameter;
    };
    const Case cases[] = {
        {"SetMatrix on a texture", [&](ID3DXEffect* e) { return e->SetMatrix("diffuseTexture", &m); },
         "diffuseTexture"},
        {"SetTexture on a float4", [&](ID3DXEffect* e) { return e->SetTexture("colour", texture); }, "colour"},
        {"SetVector on a matrix", [&](ID3DXEffect* e) { return e->SetVector("matWVP", &v); }, "matWVP"},
        {"SetMatrix on a vector", [&](ID3DXEffect* e) { return e->SetMatrix("colour", &m); }, "colour"},
        {"SetFloat on a texture", [&](ID3DXEffect* e) { return e->SetFloat("diffuseTexture", 1); }, "diffuseTexture"},
        {"SetFloat on a struct", [&](ID3DXEffect* e) { return e->SetFloat("light", 1); }, "light"},
        {"SetString on a float", [&](ID3DXEffect* e) { return e->SetString("scalar", "x"); }, "scalar"},
        {"SetTexture on a sampler", [&](ID3DXEffect* e) { return e->SetTexture("diffuse", texture); }, "diffuse"},
        {"SetValue on a sampler", [&](ID3DXEffect* e) { return e->SetValue("diffuse", &v, sizeof v); }, "diffuse"},
        {"an unknown name", [&](ID3DXEffect* e) { return e->SetFloat("focalPlan", 1); }, "scalar"},
        {"a member that is not there", [&](ID3DXEffect* e) { return e->SetFloat("light.colour", 1); }, "light"},
        {"an element past the end", [&](ID3DXEffect* e) { return e->SetVector("offsets[2]", &v); }, "offsets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> before(256, 0xab), after(256, 0xab);
        D3DXPARAMETER_DESC desc = {};
        ASSERT_EQ(m_effect->GetParameterDesc(c.parameter, &desc), D3D_OK);
        const HRESULT got = m_effect->GetValue(c.parameter, before.data(), static_cast<UINT>(before.size()));
        EXPECT_EQ(c.set(m_effect), D3DERR_INVALIDCALL);
        if (desc.Class == D3DXPC_OBJECT && desc.Type == D3DXPT_SAMPLER) continue; // samplers have no value
        ASSERT_EQ(got, D3D_OK);
        ASSERT_EQ(m_effect->GetValue(c.parameter, after.data(), static_cast<UINT>(after.size())), D3D_OK);
        if (desc.Class == D3DXPC_OBJECT) {
            // Texture values are references: give back the ones GetValue took.
            for (auto* data : {before.data(), after.data()})
                if (auto* t = *reinterpret_cast<IDirect3DBaseTexture9**>(data)) t->Release();
        }
        EXPECT_EQ(before, after);
    }
    texture->Release();
}

TEST_F(EffectParameters, HandlesAndNamesNameTheSameParameters) {
    D3DXHANDLE light = m_effect->GetParameterByName(nullptr, "light");
    ASSERT_NE(light, nullptr);
    EXPECT_NE(light, "light");

    D3DXHANDLE intensity = m_effect->GetParameterByName(light, "intensity");
    EXPECT_EQ(intensity, m_effect->GetParameterByName(nullptr, "light.intensity"));
    EXPECT_EQ(intensity, m_effect->GetParameter(light, 1));
    ASSERT_EQ(m_effect->SetFloat(intensity, 2.5f), D3D_OK);
    FLOAT f = 0;
    ASSERT_EQ(m_effect->GetFloat("light.intensity", &f), D3D_OK);
    EXPECT_EQ(f, 2.5f);

    D3DXHANDLE second = m_effect->GetParameterElement("offsets", 1);
    EXPECT_EQ(second, m_effect->GetParameterByName(nullptr, "offsets[1]"));
    EXPECT_EQ(m_effect->GetParameterElement("offsets", 2), nullptr);
    EXPECT_EQ(m_effect->GetParameterByName(nullptr, "Colour"), nullptr) << "names are case-sensitive";

    struct Desc {
        const char* name;
        D3DXPARAMETER_CLASS cls;
        D3DXPARAMETER_TYPE type;
        UINT rows, columns, elements, members, bytes;
    };
    const Desc descs[] = {
        {"scalar", D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 0, 0, 4},
        {"colour", D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 0, 0, 16},
        {"counts", D3DXPC_VECTOR, D3DXPT_INT, 1, 2, 0, 0, 8},
        {"matWVP", D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 4, 0, 0, 64}, // column_major by default
        {"offsets", D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 2, 2, 0, 16},
        {"light", D3DXPC_STRUCT, D3DXPT_VOID, 1, 4, 0, 2, 16},
        {"diffuseTexture", D3DXPC_OBJECT, D3DXPT_TEXTURE, 1, 1, 0, 0, sizeof(void*)},
    };
    for (const Desc& d : descs) {
        SCOPED_TRACE(d.name);
        D3DXPARAMETER_DESC desc = {};
        ASSERT_EQ(m_effect->GetParameterDesc(d.name, &desc), D3D_OK);
        EXPECT_STREQ(desc.Name, d.name);
        EXPECT_EQ(desc.Class, d.cls);
        EXPECT_EQ(desc.Type, d.type);
        EXPECT_EQ(desc.Rows, d.rows);
        EXPECT_EQ(desc.Elements, d.elements);
        EXPECT_EQ(desc.StructMembers, d.members);
        EXPECT_EQ(desc.Bytes, d.bytes);
        if (d.cls != D3DXPC_STRUCT) {
            EXPECT_EQ(desc.Columns, d.columns);
        }
    }

    // Annotations read like parameters and cannot be set.
    D3DXHANDLE uiMin = m_effect->GetAnnotationByName("scalar", "UIMin");
    ASSERT_NE(uiMin, nullptr);
    EXPECT_EQ(m_effect->GetAnnotation("scalar", 1), m_effect->GetAnnotationByName("scalar", "UIName"));
    ASSERT_EQ(m_effect->GetFloat(uiMin, &f), D3D_OK);
    EXPECT_EQ(f, 0.25f);
    EXPECT_EQ(m_effect->SetFloat(uiMin, 1.0f), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_effect->GetFloat(uiMin, &f), D3D_OK);
    EXPECT_EQ(f, 0.25f);

    LPCSTR s = nullptr;
    ASSERT_EQ(m_effect->GetString("name", &s), D3D_OK);
    EXPECT_STREQ(s, "bunny");
    ASSERT_EQ(m_effect->SetString("name", "dragon"), D3D_OK);
    ASSERT_EQ(m_effect->GetString("name", &s), D3D_OK);
    EXPECT_STREQ(s, "dragon");
}

TEST_F(EffectParameters, TechniquesByNameAndHandle) {
    D3DXHANDLE first = m_effect->GetTechniqueByName("First");
    D3DXHANDLE second = m_effect->GetTechnique(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, m_effect->GetTechniqueByName("Second"));
    EXPECT_EQ(m_effect->GetTechniqueByName(second), second);
    EXPECT_EQ(m_effect->GetCurrentTechnique(), first) << "the first technique starts current";

    D3DXTECHNIQUE_DESC desc = {};
    ASSERT_EQ(m_effect->GetTechniqueDesc(second, &desc), D3D_OK);
    EXPECT_STREQ(desc.Name, "Second");
    EXPECT_EQ(desc.Passes, 2u);
    EXPECT_EQ(desc.Annotations, 1u);
    D3DXPASS_DESC pass = {};
    ASSERT_EQ(m_effect->GetPassDesc(m_effect->GetPass(second, 1), &pass), D3D_OK);
    EXPECT_STREQ(pass.Name, "B");
    EXPECT_EQ(m_effect->GetPassByName("Second", "A"), m_effect->GetPass(second, 0));
    LPCSTR note = nullptr;
    ASSERT_EQ(m_effect->GetString(m_effect->GetAnnotationByName(second, "note"), &note), D3D_OK);
    EXPECT_STREQ(note, "the second");

    D3DXHANDLE next = nullptr;
    ASSERT_EQ(m_effect->FindNextValidTechnique(nullptr, &next), D3D_OK);
    EXPECT_EQ(next, first);
    ASSERT_EQ(m_effect->FindNextValidTechnique(first, &next), D3D_OK);
    EXPECT_EQ(next, second);
    EXPECT_TRUE(m_effect->IsParameterUsed("colour", "First"));
    EXPECT_TRUE(m_effect->IsParameterUsed("diffuseTexture", "First"));
    EXPECT_FALSE(m_effect->IsParameterUsed("name", "First"));

    // By handle, then by name.
    ASSERT_EQ(m_effect->SetTechnique(second), D3D_OK);
    EXPECT_EQ(m_effect->GetCurrentTechnique(), second);
    ASSERT_EQ(m_effect->SetTechnique("First"), D3D_OK);
    EXPECT_EQ(m_effect->GetCurrentTechnique(), first);
}

// SetTechnique fails without changing the current technique for a name the
// effect lacks and between Begin and End; Begin, Pass and End refuse calls
// out of order.
TEST_F(EffectParameters, CallsOutOfOrderFailAndChangeNothing) {
    D3DXHANDLE first = m_effect->GetTechniqueByName("First");
    EXPECT_EQ(m_effect->SetTechnique("DepthOfField"), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->GetCurrentTechnique(), first);

    EXPECT_EQ(m_effect->Pass(0), D3DERR_INVALIDCALL) << "Pass before Begin";
    EXPECT_EQ(m_effect->End(), D3DERR_INVALIDCALL) << "End before Begin";

    UINT passes = 0;
    ASSERT_EQ(m_effect->Begin(&passes, 0), D3D_OK);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(m_effect->SetTechnique("Second"), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_effect->GetCurrentTechnique(), first);
    EXPECT_EQ(m_effect->Begin(&passes, 0), D3DERR_INVALIDCALL) << "Begin twice";
    EXPECT_EQ(m_effect->Pass(1), D3DERR_INVALIDCALL) << "past the last pass";
    EXPECT_EQ(m_effect->Pass(0), D3D_OK);
    EXPECT_EQ(m_effect->End(), D3D_OK);

    // After End the effect takes a new technique again.
    EXPECT_EQ(m_effect->SetTechnique("Second"), D3D_OK);
    ASSERT_EQ(m_effect->Begin(&passes, 0), D3D_OK);
    EXPECT_EQ(passes, 2u);
    EXPECT_EQ(m_effect->End(), D3D_OK);
}

// The effect holds one reference per texture it is given, gives it back
// when the texture is replaced, and gives back all it holds when released
// (the fixture checks that nothing is left alive at the end).
TEST_F(EffectParameters, SetTextureHoldsItsOwnReference) {
    const D3DCOLOR texel = 0xffffffff;
    IDirect3DTexture9* a = makeTexture(1, 1, &texel);
    IDirect3DTexture9* b = makeTexture(1, 1, &texel);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto refs = [](IUnknown* object) {
        object->AddRef();
        return object->Release();
    };
    const ULONG base = refs(a);

    ASSERT_EQ(m_effect->SetTexture("diffuseTexture", a), D3D_OK);
    EXPECT_EQ(refs(a), base + 1);
    ASSERT_EQ(m_effect->SetTexture("diffuseTexture", a), D3D_OK);
    EXPECT_EQ(refs(a), base + 1) << "the same texture again takes no second reference";

    IDirect3DBaseTexture9* got = nullptr;
    ASSERT_EQ(m_effect->GetTexture("diffuseTexture", &got), D3D_OK);
    EXPECT_EQ(got, a);
    got->Release();

    ASSERT_EQ(m_effect->SetTexture("diffuseTexture", b), D3D_OK);
    EXPECT_EQ(refs(a), base);
    EXPECT_EQ(refs(b), base + 1);
    ASSERT_EQ(m_effect->SetTexture("diffuseTexture", nullptr), D3D_OK);
    EXPECT_EQ(refs(b), base);
    ASSERT_EQ(m_effect->GetTexture("diffuseTexture", &got), D3D_OK);
    EXPECT_EQ(got, nullptr);

    // The caller may let go of its own reference at once; the effect's keeps
    // the texture alive until the effect goes.
    ASSERT_EQ(m_effect->SetTexture("diffuseTexture", a), D3D_OK);
    a->Release();
    b->Release();
    m_effect->Release();
    m_effect = nullptr;
}

// Null handles, null out-pointers and names of nothing are refused, never
// followed.
TEST_F(EffectParameters, NullArgumentsAreRefused) {
    FLOAT f = 0;
    INT n = 0;
    BOOL b = FALSE;
    D3DXVECTOR4 v;
    D3DXMATRIX m;
    LPCSTR s = nullptr;
    IDirect3DBaseTexture9* t = nullptr;
    D3DXPARAMETER_DESC desc;
    const std::function<HRESULT()> calls[] = {
        [&] { return m_effect->SetFloat(nullptr, 1); },
        [&] { return m_effect->GetFloat(nullptr, &f); },
        [&] { return m_effect->GetFloat("scalar", nullptr); },
        [&] { return m_effect->GetInt("counts", nullptr); },
        [&] { return m_effect->GetInt(nullptr, &n); },
        [&] { return m_effect->GetBool(nullptr, &b); },
        [&] { return m_effect->SetVector("colour", nullptr); },
        [&] { return m_effect->GetVector("", &v); },
        [&] { return m_effect->SetMatrix("matWVP", nullptr); },
        [&] { return m_effect->GetMatrix(nullptr, &m); },
        [&] { return m_effect->SetString("name", nullptr); },
        [&] { return m_effect->GetString("name", nullptr); },
        [&] { return m_effect->GetString(nullptr, &s); },
        [&] { return m_effect->GetTexture("diffuseTexture", nullptr); },
        [&] { return m_effect->GetTexture(nullptr, &t); },
        [&] { return m_effect->SetValue("colour", nullptr, 16); },
        [&] { return m_effect->GetValue("colour", nullptr, 16); },
        [&] { return m_effect->GetValue("colour", &v, 4); }, // smaller than the value
        [&] { return m_effect->SetFloatArray("offsets", nullptr, 2); },
        [&] { return m_effect->GetParameterDesc(nullptr, &desc); },
        [&] { return m_effect->GetParameterDesc("colour", nullptr); },
        [&] { return m_effect->GetTechniqueDesc(nullptr, nullptr); },
        [&] { return m_effect->GetPassDesc("P0", nullptr); },
        [&] { return m_effect->SetTechnique(nullptr); },
        [&] { return m_effect->ValidateTechnique("Third"); },
        [&] { return m_effect->FindNextValidTechnique(nullptr, nullptr); },
        [&] { return m_effect->GetDesc(nullptr); },
        [&] { return m_effect->GetDevice(nullptr); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(testing::Message() << "call " << i);
        EXPECT_EQ(calls[i](), D3DERR_INVALIDCALL);
    }
    EXPECT_EQ(m_effect->GetParameterByName(nullptr, nullptr), nullptr);
    EXPECT_EQ(m_effect->GetParameterByName(nullptr, "offsets[x]"), nullptr);
    EXPECT_EQ(m_effect->GetParameterByName(nullptr, "light."), nullptr);
    EXPECT_EQ(m_effect->GetTechniqueByName(nullptr), nullptr);
    EXPECT_EQ(m_effect->GetPass(nullptr, 0), nullptr);
    EXPECT_EQ(m_effect->GetAnnotation(nullptr, 0), nullptr);
    EXPECT_EQ(m_effect->GetParameterBySemantic(nullptr, nullptr), nullptr);
}

// content/dof.fx through the effect compiler: the names, types and passes
// the host relies on, and the states the frame pipeline counts on the
// passes to set.

#include "fx/fx.h"

#include <d3d9.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "render/effect_names.h"

namespace {

class EffectFile : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::ifstream in(std::string(DOF_SOURCE_DIR) + "/content/dof.fx");
        std::stringstream text;
        text << in.rdbuf();
        fx::CompileOptions options;
        options.fileName = "dof.fx";
        result = new fx::CompileResult(fx::compile(text.str(), options));
    }
    static void TearDownTestSuite() {
        delete result;
        result = nullptr;
    }
    static const fx::Effect& effect() { return *result->effect; }

    static fx::CompileResult* result;
};

fx::CompileResult* EffectFile::result = nullptr;

TEST_F(EffectFile, CompilesWithoutComplaint) {
    ASSERT_TRUE(result->ok()) << result->text;
    EXPECT_TRUE(result->diagnostics.empty()) << result->text;
}

TEST_F(EffectFile, HasTheParametersTheHostWrites) {
    ASSERT_TRUE(result->ok()) << result->text;
    struct Case {
        const char* name;
        fx::ParamType type;
        int rows, columns;
    };
    const Case cases[] = {
        {parameter::matWVP, fx::ParamType::Float, 4, 4},
        {parameter::matWV, fx::ParamType::Float, 4, 4},
        {parameter::distances, fx::ParamType::Float, 1, 4},
        {parameter::cameraDirection, fx::ParamType::Float, 1, 4},
        {parameter::cameraPosition, fx::ParamType::Float, 1, 4},
        {parameter::lightPosition, fx::ParamType::Float, 1, 4},
        {parameter::diffuseTexture, fx::ParamType::Texture, 1, 1},
        {parameter::backBufferHigh, fx::ParamType::Texture, 1, 1},
        {parameter::backBufferLow, fx::ParamType::Texture, 1, 1},
        {parameter::blend1, fx::ParamType::Texture, 1, 1},
        {parameter::blend2, fx::ParamType::Texture, 1, 1},
        {parameter::blend3, fx::ParamType::Texture, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int index = effect().findParameter(c.name);
        ASSERT_GE(index, 0);
        const fx::Type& t = effect().parameters[size_t(index)].type;
        EXPECT_EQ(t.type, c.type);
        EXPECT_EQ(t.elements, 0);
        if (c.type == fx::ParamType::Texture) {
            EXPECT_EQ(t.cls, fx::ParamClass::Object);
        } else {
            EXPECT_EQ(t.rows, c.rows);
            EXPECT_EQ(t.columns, c.columns);
        }
    }
}

// The host runs every pass of InitialPass and Downsample but only pass 0 of
// the other two; each pass must bring its own shaders, since the device's
// view transform is never set and the quads need no fixed-function stage.
TEST_F(EffectFile, HasTheFourTechniquesWithShaders) {
    ASSERT_TRUE(result->ok()) << result->text;
    for (const char* name :
         {technique::initialPass, technique::downsample, technique::depthOfField, technique::blendAll}) {
        SCOPED_TRACE(name);
        const int index = effect().findTechnique(name);
        ASSERT_GE(index, 0);
        const fx::Technique& t = effect().techniques[size_t(index)];
        ASSERT_FALSE(t.passes.empty());
        for (const fx::Pass& p : t.passes) {
            EXPECT_TRUE(p.hasShaders);
            EXPECT_FALSE(p.vertexGlsl.empty());
            EXPECT_FALSE(p.fragmentGlsl.empty());
        }
    }
}

const fx::StateAssignment* findState(const fx::Pass& pass, uint32_t state) {
    for (const fx::StateAssignment& s : pass.states)
        if (s.kind == fx::StateAssignment::Kind::Render && s.state == state) return &s;
    return nullptr;
}

// The quads leave counter-clockwise culling behind them, so the scene pass
// sets its culling itself to draw every frame alike; and the quads must not
// be depth-tested against the scene's depth buffer.
TEST_F(EffectFile, PassesSetTheStatesTheFrameDependsOn) {
    ASSERT_TRUE(result->ok()) << result->text;
    const fx::ParameterValues values = [&] {
        fx::ParameterValues v;
        for (const fx::Parameter& p : effect().parameters) v.push_back(p.value);
        return v;
    }();
    struct Case {
        const char* technique;
        D3DRENDERSTATETYPE state;
        uint32_t value;
    };
    const Case cases[] = {
        {technique::initialPass, D3DRS_CULLMODE, D3DCULL_CCW}, {technique::initialPass, D3DRS_ZENABLE, TRUE},
        {technique::downsample, D3DRS_ZENABLE, FALSE},         {technique::depthOfField, D3DRS_ZENABLE, FALSE},
        {technique::blendAll, D3DRS_ZENABLE, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.technique << " state " << c.state);
        const int index = effect().findTechnique(c.technique);
        ASSERT_GE(index, 0);
        const fx::StateAssignment* s =
            findState(effect().techniques[size_t(index)].passes.at(0), static_cast<uint32_t>(c.state));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(fx::evaluateState(*s, values), c.value);
    }
}

} // namespace

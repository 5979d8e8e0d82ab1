// content/dof.fx through the effect compiler: the names, types and passes
// the host relies on, and the states the frame pipeline counts on the
// passes to set.

#include "fx/fx.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr uint32_t kZEnable = 7;    // D3DRS_ZENABLE
constexpr uint32_t kCullMode = 22;  // D3DRS_CULLMODE
constexpr uint32_t kCullCcw = 3;    // D3DCULL_CCW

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
    struct Case { const char* name; fx::ParamType type; int rows, columns; };
    const Case cases[] = {
        {"matWVP", fx::ParamType::Float, 4, 4},
        {"matWV", fx::ParamType::Float, 4, 4},
        {"distances", fx::ParamType::Float, 1, 4},
        {"cameraDirection", fx::ParamType::Float, 1, 4},
        {"cameraPosition", fx::ParamType::Float, 1, 4},
        {"lightPosition", fx::ParamType::Float, 1, 4},
        {"diffuseTexture", fx::ParamType::Texture, 1, 1},
        {"backBufferHigh", fx::ParamType::Texture, 1, 1},
        {"backBufferLow", fx::ParamType::Texture, 1, 1},
        {"blend1", fx::ParamType::Texture, 1, 1},
        {"blend2", fx::ParamType::Texture, 1, 1},
        {"blend3", fx::ParamType::Texture, 1, 1},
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
    for (const char* name : {"InitialPass", "Downsample", "DepthOfField", "BlendAll"}) {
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
    struct Case { const char* technique; uint32_t state; uint32_t value; };
    const Case cases[] = {
        {"InitialPass", kCullMode, kCullCcw},
        {"InitialPass", kZEnable, 1},
        {"Downsample", kZEnable, 0},
        {"DepthOfField", kZEnable, 0},
        {"BlendAll", kZEnable, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.technique << " state " << c.state);
        const int index = effect().findTechnique(c.technique);
        ASSERT_GE(index, 0);
        const fx::StateAssignment* s = findState(effect().techniques[size_t(index)].passes.at(0), c.state);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(fx::evaluateState(*s, values), c.value);
    }
}

} // namespace

// The real program, run as its users run it: build/bin/dof started in a
// private copy of content/ (which a test may change first), its exit status,
// standard error and screenshot collected.
#pragma once

#include "child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The programs these tests run start in a working directory of their own,
// as ./run starts the demo in content/.
class Child : public ChildProcess {
public:
    Child(std::vector<std::string> args, const std::string& workingDir, const std::vector<std::string>& env = {},
          bool searchPath = false)
        : ChildProcess(std::move(args), env, searchPath, workingDir) {}
};

// A private copy of content/, removed with the object.
class ContentCopy {
public:
    ContentCopy() {
        char pattern[] = "/tmp/dof-e2e-XXXXXX";
        if (mkdtemp(pattern)) m_dir = pattern;
        std::filesystem::copy(std::string(DOF_SOURCE_DIR) + "/content", m_dir,
                              std::filesystem::copy_options::recursive);
    }
    ~ContentCopy() { std::filesystem::remove_all(m_dir); }
    ContentCopy(const ContentCopy&) = delete;
    ContentCopy& operator=(const ContentCopy&) = delete;

    const std::string& dir() const { return m_dir; }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    void remove(const std::string& name) const { std::filesystem::remove(path(name)); }

private:
    std::string m_dir;
};

// The start of an effect for the program, for tests that replace dof.fx:
// every parameter the program sets, and quadVS for the screen passes.
inline const std::string kEffectPrologue = R"(
float4x4 matWVP;
float4x4 matWV;
texture diffuseTexture;
float4 distances;
float4 cameraDirection;
float4 cameraPosition;
float4 lightPosition;
texture backBufferHigh;
texture backBufferLow;
texture blend1;
texture blend2;
texture blend3;

struct QuadOut {
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};
QuadOut quadVS(float3 position : POSITION, float2 uv : TEXCOORD0) {
    QuadOut o;
    o.position = float4(position, 1);
    o.uv = uv;
    return o;
}
)";

// The end of such an effect: the program's four techniques, the scene pass
// with sceneVS and scenePS, the screen passes with the given pixel shaders.
inline std::string effectTechniques(const std::string& downsamplePS, const std::string& depthOfFieldPS,
                                    const std::string& blendPS) {
    auto quadPass = [](const std::string& name, const std::string& ps) {
        return "technique " + name +
               " { pass P0 { VertexShader = compile vs_2_0 quadVS(); PixelShader = compile ps_2_0 " + ps + "(); } }\n";
    };
    return "technique InitialPass { pass P0 { VertexShader = compile vs_2_0 sceneVS(); "
           "PixelShader = compile ps_2_0 scenePS(); } }\n" +
           quadPass("Downsample", downsamplePS) + quadPass("DepthOfField", depthOfFieldPS) +
           quadPass("BlendAll", blendPS);
}

struct ProgramRun {
    int status;
    std::string err;
};

inline std::string programPath() { return std::string(DOF_BINARY_DIR) + "/bin/dof"; }

// The program headless in `content` with the port's options `args`.
inline ProgramRun runProgram(const ContentCopy& content, std::vector<std::string> args,
                             std::chrono::seconds timeout = std::chrono::seconds(120),
                             std::vector<std::string> env = {}) {
    args.insert(args.begin(), {programPath(), "--headless"});
    Child child(args, content.dir(), env);
    EXPECT_TRUE(child.started());
    int status = child.wait(timeout);
    return {status, child.err()};
}

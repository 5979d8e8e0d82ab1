// A thousand frames: nothing the frame makes outlives it, so the run ends
// with no live object (and, in the sanitizer build, no leak or error). The
// effect here is a minimal one with the program's names, so that the run
// measures the program and not the content's shaders on a software device.
#include "program_run.h"

#include <gmock/gmock.h>

namespace {

const std::string minimalEffect = kEffectPrologue + R"(
sampler diffuseSampler = sampler_state { Texture = <diffuseTexture>; };
sampler highSampler = sampler_state { Texture = <backBufferHigh>; };
sampler lowSampler = sampler_state { Texture = <backBufferLow>; };
sampler blendSampler = sampler_state { Texture = <blend3>; };

float4 sceneVS(float3 position : POSITION) : POSITION { return mul(matWVP, float4(position, 1)); }
float4 scenePS() : COLOR { return tex2D(diffuseSampler, distances.xy / 40) + lightPosition / 8; }
float4 downsamplePS(float2 uv : TEXCOORD0) : COLOR { return tex2D(highSampler, uv); }
float4 blurPS(float2 uv : TEXCOORD0) : COLOR { return lerp(tex2D(highSampler, uv), tex2D(lowSampler, uv), 0.5); }
float4 blendPS(float2 uv : TEXCOORD0) : COLOR { return tex2D(blendSampler, uv); }
)" + effectTechniques("downsamplePS", "blurPS", "blendPS");

TEST(LongRunEndToEnd, AThousandFramesLeaveNothingBehind) {
    ContentCopy content;
    content.write("dof.fx", minimalEffect);
    // Mesa's software rasterizer in the program's own thread: with the rest
    // of the suite running alongside, its worker threads only wait on each
    // other, and the run takes twice as long.
    ProgramRun run = runProgram(content, {"--frames", "1000", "--keys", "right*8,left*3"}, std::chrono::seconds(280),
                                {"LP_NUM_THREADS=0"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "") << "no box, no live object, no sanitizer report";
}

} // namespace

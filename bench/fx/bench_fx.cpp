// bench_fx: how long our compiler takes, and, apart from it, how long the
// GL driver takes to compile and link what it generates. Inputs: the demo's
// content/dof.fx (skipped when absent), a realistic effect of about three
// hundred lines written here, and generated effects of 1,000 and 10,000
// lines, whose times should grow linearly with their size.
#include "gl_harness.h"

#include "fx/fx.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// About three hundred lines in the style of the demo's effect: a lit scene
// pass, a downsample, a gather blur with a loop and a final blend.
std::string realisticEffect() {
    // The text is built in three parts whose order matters: the uniforms, samplers and structs
    // here, then the numbered helpers, then the shaders and techniques. The helpers read
    // `distances` and `tint`, and the shaders call the helpers, so each name is declared before
    // its first use.
    std::string s = R"(
float4x4 matWVP;
float4x4 matWV;
float4 distances = { 3, 25, 40, 1 };
float4 cameraDirection;
float4 cameraPosition;
float4 lightPosition = { 0, 4, 4, 1 };
texture diffuseTexture;
texture backBufferHigh;
texture backBufferLow;
texture blend1;
texture blend2;
texture blend3;
float maxBlur = 8;
float3 tint = { 1, 0.95, 0.9 };
static const float2 texel = float2(1.0 / 512, 1.0 / 512);
sampler2D diffuseSampler = sampler_state { Texture = <diffuseTexture>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; AddressU = Wrap; AddressV = Wrap; };
sampler2D highSampler = sampler_state { Texture = <backBufferHigh>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; AddressV = Clamp; };
sampler2D lowSampler = sampler_state { Texture = <backBufferLow>; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; };
sampler2D blend1Sampler = sampler_state { Texture = <blend1>; };
sampler2D blend2Sampler = sampler_state { Texture = <blend2>; };
sampler2D blend3Sampler = sampler_state { Texture = <blend3>; };
struct SceneIn { float3 position : POSITION; float3 normal : NORMAL; };
struct SceneOut { float4 position : POSITION; float3 normal : TEXCOORD0; float3 world : TEXCOORD1; float3 model : TEXCOORD2; };
struct QuadIn { float3 position : POSITION; float2 uv : TEXCOORD0; };
struct QuadOut { float4 position : POSITION; float2 uv : TEXCOORD0; };
)";
    // Helper functions, each a dozen lines, to reach a realistic size.
    for (int i = 0; i < 12; ++i) {
        // The index is pasted into the names and into one constant of each body, so no two helpers
        // are the same text: i = 3 gives blurOf3 with the factor 3.5 and shade3 with 3.0 / 12. One
        // round adds 12 lines of blurOf and 7 of shade, so the twelve rounds add 228 lines. Only
        // blurOf0 and shade0 are called below.
        std::string n = std::to_string(i);
        s += "float blurOf" + n +
             "(float depth)\n{\n"
             "    float nearRange = max(distances.y - distances.x, 0.001);\n"
             "    float farRange = max(distances.z - distances.y, 0.001);\n"
             "    float d = depth < distances.y ? (depth - distances.y) / nearRange : (depth - distances.y) / "
             "farRange;\n"
             "    float a = saturate((abs(d) - 0.04) / 0.96);\n"
             "    if (a > 0.5)\n        a = sqrt(a);\n    else\n        a = a * a * " +
             n +
             ".5;\n"
             "    return d < 0 ? -a : a;\n}\n"
             "float3 shade" +
             n +
             "(float3 n, float3 l, float3 v)\n{\n"
             "    float3 h = normalize(l + v);\n"
             "    float d = saturate(dot(n, l));\n"
             "    float sp = pow(saturate(dot(n, h)), 32) * (d > 0 ? 1 : 0);\n"
             "    return tint * (0.2 + 0.8 * d) + sp * " +
             n + ".0 / 12;\n}\n";
    }
    // scenePS packs the signed blur into alpha and depthOfFieldPS unpacks it, so the two formulas
    // must change together. With the default `distances`, depth 25 gives blur 0, alpha 0.5 and
    // radius 0; depth 40 gives blur 1, alpha 0 and the full radius of 8; depth 3 gives blur -1 and
    // alpha 1. The gather's twelve steps of 0.5236 radians make one full circle, and downsamplePS
    // keeps its divisor above zero for when all sixteen weights are 0.
    s += R"(
SceneOut sceneVS(SceneIn i)
{
    SceneOut o = (SceneOut)0;
    o.position = mul(matWVP, float4(i.position, 1));
    o.normal = mul((float3x3)matWV, i.normal);
    o.world = mul(matWV, float4(i.position, 1)).xyz;
    o.model = i.position;
    return o;
}
float4 scenePS(SceneOut i) : COLOR
{
    float3 n = normalize(i.normal);
    float3 l = normalize(lightPosition.xyz - i.world);
    float3 v = normalize(cameraPosition.xyz - i.world);
    float3 c = tex2D(diffuseSampler, i.model.xz * 0.16).rgb * shade0(n, l, v);
    float depth = dot(i.world - cameraPosition.xyz, normalize(cameraDirection.xyz));
    return float4(saturate(c), 0.5 - 0.5 * blurOf0(depth));
}
QuadOut quadVS(QuadIn i) { QuadOut o; o.position = float4(i.position, 1); o.uv = i.uv + 0.5 * texel; return o; }
float4 downsamplePS(float2 uv : TEXCOORD0) : COLOR
{
    float4 sum = 0;
    float weight = 0;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
        {
            float4 s = tex2D(highSampler, uv + (float2(x, y) - 1.5) * texel);
            float w = 1 - s.a;
            sum += float4(s.rgb * w, s.a);
            weight += w;
        }
    return float4(sum.rgb / max(weight, 0.0001), sum.a / 16);
}
float4 depthOfFieldPS(float2 uv : TEXCOORD0) : COLOR
{
    float4 centre = tex2D(highSampler, uv);
    float radius = abs(centre.a * 2 - 1) * maxBlur;
    float4 sum = centre;
    float count = 1;
    [loop] for (int k = 0; k < 12; k++)
    {
        float angle = k * 0.5236;
        float2 offset = float2(cos(angle), sin(angle)) * radius * texel;
        float4 s = tex2D(highSampler, uv + offset);
        float reach = abs(s.a * 2 - 1) * maxBlur;
        if (reach < radius * 0.5) continue;
        sum += s;
        count += 1;
    }
    float4 low = tex2D(lowSampler, uv);
    return lerp(sum / count, low, saturate(radius / maxBlur));
}
float4 blendAllPS(float2 uv : TEXCOORD0) : COLOR
{
    return (tex2D(blend1Sampler, uv) + tex2D(blend2Sampler, uv) + tex2D(blend3Sampler, uv)) / 3;
}
technique InitialPass { pass P0 { CullMode = CCW; ZEnable = true; ZWriteEnable = true; VertexShader = compile vs_1_1 sceneVS(); PixelShader = compile ps_2_0 scenePS(); } }
technique Downsample { pass P0 { ZEnable = false; VertexShader = compile vs_1_1 quadVS(); PixelShader = compile ps_2_0 downsamplePS(); } }
technique DepthOfField { pass P0 { ZEnable = false; VertexShader = compile vs_3_0 quadVS(); PixelShader = compile ps_3_0 depthOfFieldPS(); } }
technique BlendAll { pass P0 { ZEnable = false; VertexShader = compile vs_1_1 quadVS(); PixelShader = compile ps_2_0 blendAllPS(); } }
)";
    return s;
}

// A generated effect of about `lines` lines: many functions chained into
// the shaders of a few techniques, so that every line is compiled.
std::string generatedEffect(int lines) {
    std::string s = "float4x4 wvp;\nfloat4 k = 1;\ntexture t;\nsampler2D smp = sampler_state { Texture = <t>; };\n";
    // Each function is 9 lines and the text around them 7, so the result runs a little under the
    // request: 1000 gives 100 functions and 907 lines, 10000 gives 1000 functions and 9007 lines.
    // `lines` must be at least 10, or there is no function for the shaders to call.
    int functions = lines / 10;
    // Appends rather than `"literal" + std::string`, which GCC 12's
    // -Wrestrict misreads at -O3.
    for (int i = 0; i < functions; ++i) {
        std::string n = std::to_string(i);
        // The first function blends with its own argument, which ends the chain. Each later one
        // calls its predecessor with half its argument: f2 calls f1(x * 0.5), which in turn calls
        // f0. Calls only go backwards, so no forward declarations are needed.
        std::string prev = "x";
        if (i > 0) {
            prev = "f";
            prev += std::to_string(i - 1);
            prev += "(x * 0.5)";
        }
        s += "float4 f";
        s += n;
        s += "(float4 x)\n{\n    float4 a = x * k + ";
        s += n;
        s += ".0;\n"
             "    float3 b = normalize(a.xyz + 1);\n"
             "    a.xy = a.yx * b.z;\n"
             "    if (a.w > 2) a = a * 0.5;\n"
             "    for (int j = 0; j < 2; j++) a += float4(b, j);\n"
             "    return lerp(a, ";
        s += prev;
        s += ", 0.5);\n}\n";
    }
    // Calling the last function is enough to reach them all: with 100 functions both shaders call
    // f99, which leads down to f0. The chain is therefore used by the vertex shader and by the
    // pixel shader.
    std::string last = "f";
    last += std::to_string(functions - 1);
    s += "float4 vs(float4 p : POSITION) : POSITION { return mul(wvp, ";
    s += last;
    s += "(p)); }\nfloat4 ps(float2 uv : TEXCOORD0) : COLOR { return ";
    s += last;
    s += "(tex2D(smp, uv)); }\n"
         "technique T { pass P { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); } }\n";
    return s;
}

// Gives the whole file, or an empty string if it can't be opened; both benchmark bodies take empty
// text as the sign to skip.
std::string demoEffect() {
    std::ifstream in(std::string(DOF_SOURCE_DIR) + "/content/dof.fx");
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Counts newline characters, so a last line without one is left out. It only feeds the `lines`
// counter.
int lineCount(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

// Times fx::compile from source text to result. The result lives inside the loop, so destroying it
// is part of each iteration's time.
void compileBench(benchmark::State& state, const std::string& src) {
    if (src.empty()) {
        state.SkipWithError("content/dof.fx not there");
        return;
    }
    fx::CompileOptions o;
    o.fileName = "bench.fx";
    for (auto _ : state) {
        fx::CompileResult r = fx::compile(src, o);
        // A failed compile ends the benchmark with the compiler's own text as the reported error,
        // so no time is given for an effect that doesn't compile.
        if (!r.ok()) {
            state.SkipWithError(r.text.c_str());
            return;
        }
        benchmark::DoNotOptimize(r.effect.get());
    }
    // The actual count, such as 907 for the 1k effect, to divide the time by when checking that it
    // grows linearly. The byte total below becomes a throughput figure.
    state.counters["lines"] = lineCount(src);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}

// GL's share: compiling and linking every pass's generated shaders.
void glBench(benchmark::State& state, const std::string& src) {
    // The harness can be null where there is no suitable context. If the source is missing too,
    // the message names the source.
    fxtest::GlHarness* gl = fxtest::GlHarness::get();
    if (src.empty() || !gl) {
        state.SkipWithError(src.empty() ? "content/dof.fx not there" : "no GL 4.5 context");
        return;
    }
    fx::CompileOptions o;
    // Compiled once, ahead of the timed loop, so that our compiler's time stays out of the figure.
    fx::CompileResult r = fx::compile(src, o);
    if (!r.ok()) {
        state.SkipWithError(r.text.c_str());
        return;
    }
    for (auto _ : state) {
        // One iteration builds the whole effect, so its time is the sum over all passes: four
        // builds for the realistic effect, one for a generated one.
        for (const fx::Technique& t : r.effect->techniques)
            for (const fx::Pass& p : t.passes) {
                std::string log;
                if (!gl->build(p.vertexGlsl, p.fragmentGlsl, log)) {
                    state.SkipWithError(log.c_str());
                    return;
                }
            }
    }
    // Lines of the effect's source, not of the GLSL that GL was given.
    state.counters["lines"] = lineCount(src);
}

// Each text is made on first use and kept, as the library may call a benchmark function several
// times while it settles on an iteration count. The compile and GL benchmarks of one effect thus
// share the same string, and it is ready before their timed loops start.
const std::string& demo() {
    static const std::string s = demoEffect();
    return s;
}
const std::string& realistic() {
    static const std::string s = realisticEffect();
    return s;
}
const std::string& gen1k() {
    static const std::string s = generatedEffect(1000);
    return s;
}
const std::string& gen10k() {
    static const std::string s = generatedEffect(10000);
    return s;
}

void BM_Compile_DofFx(benchmark::State& s) { compileBench(s, demo()); }
void BM_Compile_Realistic(benchmark::State& s) { compileBench(s, realistic()); }
void BM_Compile_Generated1k(benchmark::State& s) { compileBench(s, gen1k()); }
void BM_Compile_Generated10k(benchmark::State& s) { compileBench(s, gen10k()); }
void BM_GlCompileLink_DofFx(benchmark::State& s) { glBench(s, demo()); }
void BM_GlCompileLink_Realistic(benchmark::State& s) { glBench(s, realistic()); }
void BM_GlCompileLink_Generated1k(benchmark::State& s) { glBench(s, gen1k()); }

BENCHMARK(BM_Compile_DofFx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compile_Realistic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compile_Generated1k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compile_Generated10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlCompileLink_DofFx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlCompileLink_Realistic)->Unit(benchmark::kMillisecond);
// Fixed at three iterations instead of letting the library choose the count.
BENCHMARK(BM_GlCompileLink_Generated1k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// The variable has to be set before the first GL benchmark asks for the harness, hence ahead of
// everything else. The final 0 leaves a value already in the environment as it is, so a caller can
// still choose otherwise.
int main(int argc, char** argv) {
    // GL's own times, not its shader cache's.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    // Reads the library's flags, such as --benchmark_filter, so it has to come before the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Skipped benchmarks don't change the exit status; they show only in the report.
    return 0;
}

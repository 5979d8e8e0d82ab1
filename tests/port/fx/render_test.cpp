// Small effects compiled and drawn through the real driver (llvmpipe,
// headless), checked by their pixels: the generated GLSL must compile, link
// and compute what HLSL means, and the reflection must say where each
// parameter and sampler goes.
#include "gl_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using fxtest::GlHarness;
using fxtest::Rgba;
using fxtest::TextureData;

// A screen-filling triangle's vertex shader, shared by most rows.
const char* kQuad = R"(
struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VsOut quadVS(float3 p : POSITION, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.pos = float4(p, 1);
    o.uv = uv;
    return o;
}
)";

// The pixel shader argument is the whole call text, so it can carry uniform arguments: "PS(0.5,
// float4(2, 4, 6, 8))" is pasted as it stands after the profile. The vertex shader is fixed to
// quadVS(), which means the source has to contain kQuad ahead of this text.
std::string technique(const char* ps, const char* profile = "ps_2_0", const char* vsProfile = "vs_2_0") {
    return std::string("technique T { pass P { VertexShader = compile ") + vsProfile +
           " quadVS(); PixelShader = compile " + profile + " " + ps + "; } }\n";
}

// A value for one effect parameter, looked up by name before the draw. Parameters without a Set
// keep the value the compiled effect gives them.
struct Set {
    const char* name;
    // The words are flat, in the parameter's own order: a float3x3 takes nine numbers, a float4
    // grid[2][2] sixteen. No count is checked or padded here, so a row has to give as many as the
    // parameter needs. Ints pass through a float on the way, which holds whole numbers exactly up
    // to 2^24 and powers of two beyond that.
    std::vector<float> floats; // words as floats (ints and bools are given as their values)
};

// One table row: an effect, its inputs and the colour one pixel must have. The rows are positional
// brace lists, so reordering or inserting a field changes the meaning of the existing rows. The
// textures come last with a default so that rows without samplers can leave them out.
struct Case {
    const char* what;
    std::string source;
    std::vector<Set> sets;
    // Row 0 is the top one and uv is taken at the pixel's centre: x = 0 gives uv.x = 0.5 / 4 =
    // 0.125 and x = 3 gives 3.5 / 4 = 0.875. Rows whose result does not depend on uv mostly probe
    // (0, 0).
    int x, y; // pixel to probe in a 4 x 4 target
    Rgba expected;
    // The index is that of the texture parameter, not of the sampler. The effects here declare
    // their textures before any other parameter, so the first texture in the list belongs to
    // parameter 0, the second to parameter 1.
    std::vector<TextureData> textures = {}; // by parameter index
};

// Turns a row's numbers into the 32-bit words a parameter is stored as, one word per number. The
// same 1 becomes the bit pattern 0x3F800000 for a float parameter and the integer 1 for an int or
// bool.
std::vector<uint32_t> wordsFor(const fx::Parameter& p, const std::vector<float>& v) {
    std::vector<uint32_t> w;
    for (float f : v) {
        uint32_t u;
        // memcpy copies the bits without the aliasing trouble a pointer cast would bring.
        if (p.type.type == fx::ParamType::Float) std::memcpy(&u, &f, 4);
        else u = uint32_t(int32_t(f));
        w.push_back(u);
    }
    return w;
}

// Compiles, draws and checks the rows in order. The ASSERT and SKIP macros return from this
// function alone, not from the test that called it, so callers make this their last statement. A
// row that fails to compile or draw ends the table; a wrong pixel is reported and the next row
// still runs.
void runCases(const std::vector<Case>& cases) {
    GlHarness* gl = GlHarness::get();
    // A machine without a suitable context skips the drawing tests instead of failing them.
    if (!gl) GTEST_SKIP() << "no GL 4.5 context";
    for (const Case& c : cases) {
        // Adds the row's description to any failure below, since the line numbers are the same for
        // all rows.
        SCOPED_TRACE(c.what);
        fx::CompileOptions o;
        o.fileName = "t.fx";
        fx::CompileResult r = fx::compile(c.source, o);
        // This has to be an ASSERT, because the code below dereferences r.effect.
        ASSERT_TRUE(r.ok()) << r.text;
        // The first pass of the first technique is the one drawn; anything further in the effect
        // is compiled but not exercised here.
        const fx::Pass& pass = r.effect->techniques.at(0).passes.at(0);
        // Runs parallel to the effect's parameter list: entry i belongs to parameters[i]. It
        // starts as a copy of the initial values and is then overwritten by the row's sets, so
        // "float4 tint = 1" draws as 1 until a Set names tint.
        fx::ParameterValues values;
        for (const fx::Parameter& p : r.effect->parameters) values.push_back(p.value);
        for (const Set& s : c.sets) {
            // A negative index means there is no such parameter, so a misspelt name in a row fails
            // here and does not go on to index the vector.
            int i = r.effect->findParameter(s.name);
            ASSERT_GE(i, 0) << s.name;
            // Replaces the parameter's whole value, not a part of it. The parameter's type is
            // passed along because it decides between float bits and integers.
            values[size_t(i)] = wordsFor(r.effect->parameters[size_t(i)], s.floats);
        }
        std::vector<Rgba> px;
        std::string msg;
        // On failure the driver's message is printed with both generated shaders, as its
        // complaints refer to that GLSL and not to the HLSL in the row.
        ASSERT_TRUE(gl->draw(*r.effect, pass, values, c.textures, 4, 4, px, msg))
            << msg << "\n"
            << pass.vertexGlsl << pass.fragmentGlsl;
        // Pixels are stored row by row from the top, four to a row: (3, 0) is entry 3 and (0, 3)
        // is entry 12.
        Rgba got = px[size_t(c.y * 4 + c.x)];
        // The tolerance is absolute and covers rounding in the driver's maths. Results are
        // compared unclamped, so rows may expect values such as -7 or 3210; the larger ones are
        // whole numbers, which a float holds exactly. All four components are checked even after
        // one has failed.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[size_t(k)], c.expected[size_t(k)], 1e-4) << "component " << k << "\n" << pass.fragmentGlsl;
    }
}

// Wraps statements into a complete effect whose pixel shader is PS with uv as its one input.
// Globals and helper functions have to go in front of the returned text, as the body lands inside
// PS. The vertex profile stays vs_2_0 whatever pixel profile is asked for.
std::string ps(const char* body, const char* profile = "ps_2_0") {
    return std::string(kQuad) + "float4 PS(float2 uv : TEXCOORD0) : COLOR\n{\n" + body + "\n}\n" +
           technique("PS()", profile);
}

// Operators whose meaning differs between HLSL and GLSL are the ones to watch. GLSL's mod()
// follows the divisor's sign and would give 0.5 for -7.5 % 2.0, where HLSL wants -1.5. GLSL also
// has no ?: with a vector condition and no implicit truncation of vectors.
TEST(FxRender, Arithmetic) {
    // Two traces. Compound assignment: a goes 1, 3, 9 while i goes 4, 3, 4, 8, so i >> 2 is 2 and
    // i & 3 is 0. Swizzled writes: v starts as all ones, the increments make x and y 2, zw becomes
    // (3, 4), then yz += 1 gives (2, 3, 4, 4).
    runCases({
        {"int and float operators", ps("return float4(1 + 2 * 3, 7 / 2, 7 % 4, -2.5);"), {}, 0, 0, {7, 3, 3, -2.5f}},
        {"float remainder keeps the dividend's sign",
         ps("return float4(-7.5 % 2.0, fmod(7.5, -2), 5.0 / 2, 1);"),
         {},
         0,
         0,
         {-1.5f, 1.5f, 2.5f, 1}},
        {"compound assignment and increments",
         ps("float a = 1; a += 2; a *= 3; int i = 4; i--; ++i; i <<= 1; return float4(a, i, i >> 2, i & 3);"),
         {},
         0,
         0,
         {9, 8, 2, 0}},
        {"scalar splat into vector arithmetic",
         ps("float3 v = 2; return float4(v * 0.5 + 1, 3);"),
         {},
         0,
         0,
         {2, 2, 2, 3}},
        {"implicit truncation keeps the leading components",
         ps("float3 t = float4(1, 2, 3, 4); float s = t; return float4(t, s);"),
         {},
         0,
         0,
         {1, 2, 3, 1}},
        {"ternary, comparisons and logic",
         ps("int a = 3; float b = a > 2 && !(a == 4) ? 10 : 20; return float4(b, a != 3, a <= 3 || false, a >= 4);"),
         {},
         0,
         0,
         {10, 0, 1, 0}},
        {"vector comparison selects per component",
         ps("float4 a = float4(1, 5, 3, 7); float4 b = 4; return a < b ? a : -b;"),
         {},
         0,
         0,
         {1, -4, 3, -4}},
        {"any and all",
         ps("float4 z = float4(0, 0, 1, 0); return float4(any(z), all(z), all(float3(1, 2, 3)), any(0.0));"),
         {},
         0,
         0,
         {1, 0, 1, 0}},
        {"vector logic and not",
         ps("bool2 a = bool2(true, false); bool2 b = bool2(true, true); bool2 c = a && b; bool2 d = !a || false; "
            "return float4(c, d);"),
         {},
         0,
         0,
         {1, 0, 0, 1}},
        {"increments and compound writes through swizzles",
         ps("float4 v = 1; v.x++; ++v.y; v.zw *= float2(3, 4); v.yz += 1; return v;"),
         {},
         0,
         0,
         {2, 3, 4, 4}},
        {"casts",
         ps("float4 v = (float4)0.5; int i = (int)2.9; return float4(v.xy, i, (float)true);"),
         {},
         0,
         0,
         {0.5f, 0.5f, 2, 1}},
    });
}

// Ints of this generation are floats holding whole numbers: 24 bits of
// precision, no wrap-around, division and casts rounding toward zero.
TEST(FxRender, IntegersAreFloats) {
    // The operands are parameters in most rows, so their values arrive at draw time and the
    // operators have to be carried out by the generated code, not folded while compiling.
    std::string head = "int a; int b;\n";
    auto ips = [&](const char* body) { return head + ps(body); };
    // The precision row rests on floats from 2^24 upward being 2 apart. 16777217 rounds to
    // 16777216, so c - a is 0; 16777219 lies midway between two floats and rounds to the even one,
    // 16777220, so the difference is 4. In the counter row d builds 3, 32, 321, 3210, h sums i / 2
    // as 0 + 0 + 1 + 1, and k takes the values 2, 5 and 8 inside its body. With a = 6, x goes to
    // 14 and then 13.
    runCases({
        {"INT_MIN / -1 does not wrap",
         ips("return float4(a / b / 1073741824.0, a / 1073741824.0, 0, 1);"),
         {{"a", {-2147483648.0f}}, {"b", {-1}}},
         0,
         0,
         {2, -2, 0, 1}},
        {"remainder keeps the dividend's sign",
         ips("return float4(a % b, -42 % 5, 42 % -5, a % 4);"),
         {{"a", {-42}}, {"b", {5}}},
         0,
         0,
         {-2, -2, 2, -2}},
        {"division rounds toward zero",
         ips("int q = a / b; int r = a; r /= 2; return float4(q, r, -7 / 2, 7 / -2);"),
         {{"a", {-7}}, {"b", {2}}},
         0,
         0,
         {-3, -3, -3, -3}},
        {"24 bits of precision",
         ips("int c = 16777217; return float4(c - a, 16777219 - a, 0, 1);"),
         {{"a", {16777216}}},
         0,
         0,
         {0, 4, 0, 1}},
        {"casts to int truncate",
         ips("float f = -2.7 * b; int i = (int)f; int2 v = int2(f, 2.9 * b); return float4(i, v, (int)(a * 0.5));"),
         {{"a", {5}}, {"b", {1}}},
         0,
         0,
         {-2, -2, 2, 2}},
        {"float loop counter indexes an array",
         "static const float w[3] = { 1, 2, 4 };\n" +
             ips("float s = 0; for (int i = 0; i < a; i++) s += w[i]; return float4(s, w[b], 0, 1);"),
         {{"a", {3}}, {"b", {2}}},
         0,
         0,
         {7, 4, 0, 1}},
        {"loop counters as ints and as the floats they are",
         "static const float w[4] = { 1, 2, 4, 8 };\n" +
             ips("float s = 0, h = 0, d = 0, t = 0; for (int i = 0; i < 4; i++) { s += w[i]; h += i / 2; }"
                 " for (int j = 3; j >= 0; --j) d = d * 10 + j; for (int k = 0; k < 8; k++) { k += 2; t += k; }"
                 " return float4(s, h, d, t);"),
         {},
         0,
         0,
         {15, 2, 3210, 2 + 5 + 8}},
        {"bitwise operators on whole numbers",
         ips("int x = a; x |= 8; x ^= 3; return float4(x, a & b, ~a, a << 2);"),
         {{"a", {6}}, {"b", {3}}},
         0,
         0,
         {13, 2, -7, 24}},
    });
}

// Reads may repeat and reorder components; writes go through a mask and must read the right side
// completely first. This is also where a scalar is swizzled as if it were a vector.
TEST(FxRender, SwizzlesAndWriteMasks) {
    // In the write mask row v.xz = v.wy puts 4 in x and the old y, 2, in z. For a swizzle of a
    // swizzle, v.zyx is (3, 2, 1) and its .yx is then (2, 3), which tells it from applying .yx to
    // v directly.
    runCases({
        {"read swizzles", ps("float4 v = float4(1, 2, 3, 4); return v.wzyx;"), {}, 0, 0, {4, 3, 2, 1}},
        {"write mask", ps("float4 v = float4(1, 2, 3, 4); v.xz = v.wy; return v;"), {}, 0, 0, {4, 2, 2, 4}},
        {"colour names and repeats",
         ps("float4 c = float4(0.1, 0.2, 0.3, 0.4); return c.rrga;"),
         {},
         0,
         0,
         {0.1f, 0.1f, 0.2f, 0.4f}},
        {"scalar swizzle", ps("float s = 2; return float4(s.xxx, s.x);"), {}, 0, 0, {2, 2, 2, 2}},
        {"swizzle of a swizzle",
         ps("float4 v = float4(1, 2, 3, 4); return float4(v.zyx.yx, v.xy.yy);"),
         {},
         0,
         0,
         {2, 3, 2, 2}},
        {"vector index",
         ps("float4 v = float4(1, 2, 3, 4); v[2] = 9; return float4(v[2], v[3], v[0], 0);"),
         {},
         0,
         0,
         {9, 4, 1, 0}},
    });
}

// Intrinsics with a GLSL namesake, with another name there (lerp, frac, rsqrt) or with no single
// counterpart (lit, sincos, log10). Inputs are picked so the answers are short numbers that can be
// checked by hand.
TEST(FxRender, Intrinsics) {
    // frexp(8) splits into 0.5 and 4, whose product 2 pins down the convention: a mantissa of 1
    // with exponent 3 would give 3. lit(0.5, 0.5, 2) is (1, 0.5, 0.5 squared, 1). faceforward
    // flips the normal because the dot product of its last two arguments is positive, and refract
    // with a ratio of 1 lets the ray pass straight through, hence z = -1 in both.
    runCases({
        {"saturate lerp smoothstep frac",
         ps("return float4(saturate(1.5), lerp(2, 4, 0.25), smoothstep(0, 1, 0.5), frac(2.75));"),
         {},
         0,
         0,
         {1, 2.5f, 0.5f, 0.75f}},
        {"dot length distance normalize",
         ps("float3 v = float3(3, 0, 4); return float4(dot(v, v), length(v), distance(v, float3(3, 0, 0)), "
            "normalize(v).z);"),
         {},
         0,
         0,
         {25, 5, 4, 0.8f}},
        {"cross reflect",
         ps("float3 c = cross(float3(1, 0, 0), float3(0, 1, 0)); float3 r = reflect(float3(1, -1, 0), float3(0, 1, "
            "0)); return float4(c.z, r.xy, 0);"),
         {},
         0,
         0,
         {1, 1, 1, 0}},
        {"pow exp2 log2 sqrt", ps("return float4(pow(2, 3), exp2(4), log2(8), sqrt(16));"), {}, 0, 0, {8, 16, 3, 4}},
        {"rsqrt log10 exp log", ps("return float4(rsqrt(4), log10(1000), exp(0), log(1));"), {}, 0, 0, {0.5f, 3, 1, 0}},
        {"abs sign step clamp",
         ps("return float4(abs(-2), sign(-3.5), step(0.5, 0.7), clamp(5, 0, 2));"),
         {},
         0,
         0,
         {2, -1, 1, 2}},
        {"min max floor ceil",
         ps("return float4(min(3, -1), max(float2(1, 5), 2).y, floor(-1.5), ceil(1.25));"),
         {},
         0,
         0,
         {-1, 5, -2, 2}},
        {"round trunc atan2 degrees",
         ps("return float4(round(2.6), trunc(-2.7), atan2(1, 1) * 4, degrees(3.14159265));"),
         {},
         0,
         0,
         {3, -2, 3.14159265f, 180}},
        {"sincos", ps("float s, c; sincos(0, s, c); return float4(s, c, sin(0), cos(0));"), {}, 0, 0, {0, 1, 0, 1}},
        {"modf frexp ldexp",
         ps("float ip; float f = modf(2.5, ip); float e; float m = frexp(8, e); return float4(f, ip, m * e, ldexp(1.5, "
            "2));"),
         {},
         0,
         0,
         {0.5f, 2, 2, 6}},
        {"lit", ps("return lit(0.5, 0.5, 2);"), {}, 0, 0, {1, 0.5f, 0.25f, 1}},
        {"isnan isinf isfinite",
         ps("float z = 0; float inf = 1 / z; return float4(isinf(inf), isnan(inf), isfinite(inf), isfinite(1));"),
         {},
         0,
         0,
         {1, 0, 0, 1}},
        {"radians determinant transpose",
         ps("float2x2 m = float2x2(1, 2, 3, 4); float2x2 t = transpose(m); return float4(radians(180), determinant(m), "
            "t[0]);"),
         {},
         0,
         0,
         {3.14159265f, -2, 1, 3}},
        {"faceforward refract",
         ps("float3 f = faceforward(float3(0, 0, 1), float3(0, 0, 1), float3(0, 0, 1)); float3 r = refract(float3(0, "
            "0, -1), float3(0, 0, 1), 1); return float4(f.z, r.z, 0, 0);"),
         {},
         0,
         0,
         {-1, -1, 0, 0}},
    });
}

// A D3DXMATRIX with element (r, c) = 10 r + c, as SetMatrix stores it:
// row-major words.
std::vector<float> numbered() {
    // Each element's value names its own place, so a wrong result shows which element was read
    // instead: 12 where 21 was expected means rows and columns were swapped.
    std::vector<float> m;
    // The row is the outer loop, which yields the words 0, 1, 2, 3, 10, 11 and so on up to 33.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.push_back(float(10 * r + c));
    return m;
}

// HLSL indexes a matrix by row and GLSL by column, so these rows fix both the indexing and the
// operand order of mul. The numbered matrix is not symmetric, which makes a transposed result
// differ from the right one.
TEST(FxRender, Matrices) {
    std::string head = "float4x4 M;\nfloat3x3 N;\n";
    auto mps = [&](const char* body) { return head + ps(body); };
    // Nine words with no padding after each row of three.
    std::vector<float> n3 = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // A product of M with itself cannot show the operand order, so a later row uses B, the
    // identity with an extra 1 at [0][1]. mul(M, B)[2][1] is 20 + 21 = 41, while mul(B, M)[2][1]
    // stays 21. In the element names _m31 counts from zero and gives 31, and _12 counts from one
    // and gives M[0][1] = 1. P[0][0] is 0*0 + 1*10 + 2*20 + 3*30 = 140.
    runCases({
        {"m[r] is row r", mps("return M[1];"), {{"M", numbered()}}, 0, 0, {10, 11, 12, 13}},
        {"m[r][c] and _m and _11 swizzles",
         mps("return float4(M[2][3], M._m31, M._12, M._44);"),
         {{"M", numbered()}},
         0,
         0,
         {23, 31, 1, 33}},
        {"mul(M, v) takes v as a column",
         mps("return mul(M, float4(1, 0, 0, 0));"),
         {{"M", numbered()}},
         0,
         0,
         {0, 10, 20, 30}},
        {"mul(v, M) takes v as a row",
         mps("return mul(float4(0, 1, 0, 0), M);"),
         {{"M", numbered()}},
         0,
         0,
         {10, 11, 12, 13}},
        {"mul(A, B) is the matrix product",
         mps("float4x4 P = mul(M, M); return float4(P[0][0], P[1][2], P[3][1], 0);"),
         {{"M", numbered()}},
         0,
         0,
         {140, 832, 2066, 0}},
        {"mul(A, B) keeps its operands' order",
         mps("float4x4 B = float4x4(1, 1, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1); return float4(mul(M, B)[2][1], "
             "mul(B, M)[0][1], mul(B, M)[2][1], 0);"),
         {{"M", numbered()}},
         0,
         0,
         {41, 12, 21, 0}},
        {"float3x3 parameter and truncating cast",
         mps("float3x3 t = (float3x3)M; return float4(N[2], t[2][1]);"),
         {{"M", numbered()}, {"N", n3}},
         0,
         0,
         {7, 8, 9, 21}},
        {"mul of a float3 by a float3x3",
         mps("return float4(mul(float3(1, 1, 1), N), 0);"),
         {{"N", n3}},
         0,
         0,
         {12, 15, 18, 0}},
        {"component-wise matrix product",
         "float2x2 A = {1, 2, 3, 4};\n" + ps("float2x2 B = A * A; return float4(B[0], B[1]);"),
         {},
         0,
         0,
         {1, 4, 9, 16}},
        {"matrix element writes and scalar products",
         ps("float2x2 m = 0; m._12 = 2; m[1][0] = 3; m._m11 = 4; m = m * 2; return float4(m[0], m[1]);"),
         {},
         0,
         0,
         {0, 4, 6, 8}},
        {"several matrix elements written by one swizzle",
         ps("float3x3 m = 0; m._m00_m11_m22 = float3(1, 2, 3); m._12_21 += float2(5, 6); float2 r = (m._m01_m10 = 7); "
            "return float4(m[0][0] + m[2][2], m[0][1], m[1][0], r.y);"),
         {},
         0,
         0,
         {4, 7, 7, 7}},
        {"matrix built from rows",
         ps("float2x2 m = float2x2(float2(1, 2), float2(3, 4)); float2 v = mul(m, float2(1, 1)); return float4(v, "
            "m._21, m[1].y);"),
         {},
         0,
         0,
         {3, 7, 3, 4}},
    });
}

// GLSL's max, floor, mix and the like take scalars and vectors but no matrices, so these calls
// have to be carried out piece by piece and put together again. The entries of A differ in sign
// and size so that a mixed-up element shows.
TEST(FxRender, ComponentWiseIntrinsicsOnMatrices) {
    std::string head = "float2x2 A = { -1.5, 2, 0.25, -4 };\n";
    auto mps = [&](const char* body) { return head + ps(body); };
    // lerp(A, 2 * A, 0.5) is 1.5 A, so the 2 becomes 3. The remainder keeps the dividend's sign
    // here too: 2 % 1.5 is 0.5 and -4 % 1.5 is -1. dst gives (1, 2 * 5, 3, 7), whose last three
    // add up to 20. D3DCOLORtoUBYTE4 swaps the first and third components while scaling by 255, so
    // u.x comes from the 0 and u.z from the 1.
    runCases({
        {"max min clamp",
         mps("float2x2 m = max(A, 0); float2x2 n = min(A, -1); float2x2 c = clamp(A, -1, 1); return float4(m[0][1], "
             "n[1][1], c[0][0], c[1][0]);"),
         {},
         0,
         0,
         {2, -4, -1, 0.25f}},
        {"abs floor frac sign",
         mps("return float4(abs(A)[1][1], floor(A)[0][0], frac(A)[1][0], sign(A)[1][1]);"),
         {},
         0,
         0,
         {4, -2, 0.25f, -1}},
        {"lerp pow step",
         mps("float2x2 l = lerp(A, 2 * A, 0.5); float2x2 p = pow(abs(A), 2); return float4(l[0][1], p[1][1], step(0, "
             "A)[0][0], step(0, A)[0][1]);"),
         {},
         0,
         0,
         {3, 16, 0, 1}},
        {"ldexp exp2 and % on a matrix",
         mps("float2x2 e = ldexp(A, 1); float2x2 r = A % 1.5; return float4(e[0][1], r[0][1], exp2(A)[0][1], "
             "r[1][1]);"),
         {},
         0,
         0,
         {4, 0.5f, 4, -1}},
        {"isnan all any on matrices",
         mps("float2x2 z = 0; return float4(isnan(A)[0][0], all(A), any(z), any(A - A));"),
         {},
         0,
         0,
         {0, 1, 0, 0}},
        {"comparisons of matrices",
         mps("float2x2 p = A > 0; bool2x2 e = A == A; return float4(p[0][0], p[0][1], all(e), any(A < -5));"),
         {},
         0,
         0,
         {0, 1, 1, 0}},
        {"dst rcp D3DCOLORtoUBYTE4",
         ps("float4 d = dst(float4(9, 2, 3, 9), float4(9, 5, 9, 7)); int4 u = D3DCOLORtoUBYTE4(float4(1, 0.5, 0, "
            "0.2)); return float4(d.y + d.z + d.w, rcp(4), u.x, u.z);"),
         {},
         0,
         0,
         {20, 0.25f, 0, 255}},
    });
}

// GLSL matrices have at least two rows and two columns, so float1x4, float4x1 and float1x1 have no
// direct counterpart. The rows check that such types still index, convert and multiply by HLSL's
// rules, also as members of a struct.
TEST(FxRender, OneRowAndOneColumnMatrices) {
    std::string head =
        "float1x4 R = { 1, 2, 3, 4 };\nfloat4x1 C = { 5, 6, 7, 8 };\nfloat4x4 M;\nstruct S { float1x3 r; float k; "
        "};\nS s = { 1, 2, 3, 4 };\n";
    auto mps = [&](const char* body) { return head + ps(body); };
    // mul(R, M)[0][1] is 1*1 + 2*11 + 3*21 + 4*31 = 210 and mul(R, C) is 5 + 12 + 21 + 32 = 70.
    // The outer product's element [1][2] is C[1] * R[2] = 6 * 3 = 18. In the padding row q is C /
    // C + cos(0) = 2 in its four elements; a zero filler that took part in the division would
    // become 0 / 0 and could spoil the product.
    runCases({
        {"rows, columns and elements", mps("return float4(R[0].w, C[2], R._m02, C._41);"), {}, 0, 0, {4, 7, 3, 8}},
        {"vector and thin matrix convert both ways",
         mps("float4 v = R; float4 w = (float4)C; float1x4 m = w; float4x1 n = v; return float4(v.y, w.z, m[0][1], "
             "n[3][0]);"),
         {},
         0,
         0,
         {2, 7, 6, 4}},
        {"mul with a row and a column",
         mps("float1x4 r = mul(R, M); float4x1 c = mul(M, C); float1x1 d = mul(R, C); return float4(r[0][1], c[1][0], "
             "d[0][0], mul(R, float4(1, 1, 1, 1)));"),
         {{"M", numbered()}},
         0,
         0,
         {210, 304, 70, 10}},
        {"outer product of a column and a row",
         mps("float4x4 o = mul(C, R); return float4(o[0][0], o[3][3], o[1][2], o[2][0]);"),
         {},
         0,
         0,
         {5, 32, 18, 7}},
        {"per-component work keeps the padding out",
         mps("float4x1 q = C / C + cos(C * 0); float4x4 o = mul(q, R); return float4(o[0][0], o[3][3], "
             "transpose(C)[0][2], determinant((float1x1)R));"),
         {},
         0,
         0,
         {2, 8, 7, 1}},
        {"constructors, splats and struct members",
         mps("float1x3 a = float1x3(1, float2(2, 3)); float3x1 b = 2; return float4(a[0].z, b[2], s.r._m01, s.k);"),
         {},
         0,
         0,
         {3, 2, 2, 4}},
        {"vector and matrix of as many components",
         ps("float2x2 m = float4(1, 2, 3, 4); float4 v = m * 2; return float4(m[1][0], v.w, m[0][1], v.y);"),
         {},
         0,
         0,
         {3, 8, 2, 4}},
        {"float1 broadcasts",
         ps("float1 one = 3; float4 v = one; float4 w = float4(1, 2, 3, 4) * one; return float4(v.x, w.yzw);"),
         {},
         0,
         0,
         {3, 6, 9, 12}},
    });
}

// Structs, arrays, matrices and vectors convert into one another as flat lists of numbers taken in
// declaration order. Each number is converted to the type of the member it lands in.
TEST(FxRender, ComponentWiseConversions) {
    std::string head = "struct S { float a; float2 b; int c; };\nstruct T { float2 x; float2 y; };\n";
    auto sps = [&](const char* body) { return head + ps(body); };
    // (S)float4(1, 2, 3, 4.5) fills a, b.x, b.y and c, and c keeps 4 because it is an int. With a
    // cast as the target, (float3)v leaves v.w alone, and (float4)s = v + 10 stores 11, 12, 13 and
    // 10, so s.c * 10 + s.a is 111. In the last row k takes 5 and -6 from (5.5, -6.5) and is then
    // tripled to 15 and -18, giving 15 - 1.8 = 13.2.
    runCases({
        {"struct to vector and back",
         sps("S s = (S)float4(1, 2, 3, 4.5); float4 v = (float4)s; return float4(v.xyz, s.c);"),
         {},
         0,
         0,
         {1, 2, 3, 4}},
        {"array to matrix to struct",
         sps("float a[4] = { 1, 2, 3, 4 }; float2x2 m = (float2x2)a; T t = (T)m; return float4(m[1][0], t.y, t.x.x);"),
         {},
         0,
         0,
         {3, 3, 4, 1}},
        {"struct to struct and to an array, in assignments",
         sps("T t; t.x = float2(5, 6); t.y = float2(7, 8); S s = t; float f[4] = s; return float4(f[0], f[1], s.b.y, "
             "f[3]);"),
         {},
         0,
         0,
         {5, 6, 7, 8}},
        {"a cast as the target writes the place's first numbers, converted",
         sps("float4 v = 0; S s = (S)0; (float3)v = float3(1, 2, 3); (float4)s = v + 10; (int2)v.zw = float2(2.7, "
             "-3.5); return float4(v.x, v.z, v.w, s.c * 10 + s.a);"),
         {},
         0,
         0,
         {1, 2, -3, 111}},
        {"compound assignments and matrices, arrays and ints through casts",
         sps("float4 v = float4(1, 2, 3, 4); float2x2 m = 0; float f[4] = { 0, 0, 0, 0 }; int2 k = 0; (float3)v += 1; "
             "(float4)m = v; (float2x2)f = m; (float2)k = float2(5.5, -6.5); (float2)k *= 3; return float4(v.x + "
             "v.w, m[1][0], f[2] + f[3], k.x + k.y / 10.0);"),
         {},
         0,
         0,
         {6, 4, 8, 13.2f}},
    });
}

// Uses its own vertex shader in place of kQuad, so the matrix and the varyings come under test. At
// uv = (0.875, 0.125) the colour is 0.875 * 0.25 + 0.25 = 0.46875 and 0.125 * 0.25 + 0.25 =
// 0.28125, while the TEXCOORD3 value, 0.875 * 2 = 1.75, shows that texture coordinates are not
// clamped.
TEST(FxRender, VertexShaderTransforms) {
    // The clip position through a row-vector world-view-projection matrix,
    // transposed by the host as the demo does: mul(matWVP, position).
    std::string src = R"(
float4x4 matWVP;
struct VsOut { float4 pos : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD3; };
VsOut vs(float4 p : POSITION, float2 uv : TEXCOORD0)
{
    VsOut o = (VsOut)0;
    o.pos = mul(matWVP, p);
    o.colour = float4(uv * 0.25 + 0.25, 0.5, 1);   // within 0..1 at every vertex: colours are clamped there
    o.uv = uv * 2;
    return o;
}
float4 ps(float4 c : COLOR0, float2 t : TEXCOORD3) : COLOR { return float4(c.rg, t.x, c.a); }
technique T { pass P { VertexShader = compile vs_1_1 vs(); PixelShader = compile ps_2_0 ps(); } }
)";
    // Identity scaled by 2 in w: the same picture (homogeneous divide).
    std::vector<float> m = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2};
    // Pixel (3, 0) is the top right: uv = (0.875, 0.125).
    runCases({{"clip position and varyings by semantic", src, {{"matWVP", m}}, 3, 0, {0.46875f, 0.28125f, 1.75f, 1}}});
}

// Control flow, function calls and discarding. The two twice() overloads use different factors, 2
// and 3, so the result shows which one was called.
TEST(FxRender, StatementsAndFunctions) {
    std::string fns = R"(
float twice(float x) { return 2 * x; }
float2 twice(float2 x) { return x * 3; }   // an overload, told apart by type
void split(float v, out float whole, inout float acc) { whole = floor(v); acc += v - whole; }
float proto(float x);
float proto(float x) { return x + 1; }
)";
    // In the first row the for loop adds 0, 1, 3 and 4, skipping 2 and leaving at 5, and the do
    // loop steps k through 2, 4 and 6. split(2.25) sets w to 2 and raises acc to 1.25, to which
    // proto(0) adds 1. The unrolled sums are 0 + 2 + 6 + 12 = 20 and 61 + 41 + 21 + 1 = 124. A
    // discarded pixel keeps the target's starting value, expected to be all zeros; clip discards
    // for a negative argument, here 0.125 - 0.5.
    runCases({
        {"for, while, do, break, continue",
         ps("float s = 0; for (int i = 0; i < 10; i++) { if (i == 2) continue; if (i > 4) break; s += i; }"
            " int j = 0; while (j < 3) j++; int k = 0; do { k += 2; } while (k < 5);"
            " return float4(s, j, k, 0);"),
         {},
         0,
         0,
         {8, 3, 6, 0}},
        {"an overload chosen argument by argument, not by the sum of its conversions",
         "float pick(float4 a, int b) { return 1; }\nfloat pick(float2 a, float b) { return 2; }\n"
         "float pick(float a, int b) { return 3; }\n" +
             ps("return float4(pick(float4(1, 2, 3, 4), 1), pick(uv, 1.5), pick(1.0, 2), pick(float2(1, 2), 2.0));"),
         {},
         0,
         0,
         {1, 2, 3, 2}},
        {"functions, overloads, out and inout",
         fns + ps("float w; float acc = 1; split(2.25, w, acc); return float4(twice(1.5), twice(float2(1, 2)).y, w, "
                  "acc + proto(0));"),
         {},
         0,
         0,
         {3, 6, 2, 2.25f}},
        {"nested blocks and shadowing",
         ps("float x = 1; { float x = 2; x += 1; } if (x > 0) { x = 5; } else x = 7; return float4(x, 0, 0, 0);"),
         {},
         0,
         0,
         {5, 0, 0, 0}},
        {"[unroll] loops up, down and nested, a table indexed by the counter",
         "static const float w[4] = { 1, 2, 3, 4 };\n" +
             ps("float s = 0; [unroll] for (int i = 0; i < 4; i++) s += w[i] * i; float d = 0;"
                " [unroll] for (int j = 3; j >= 0; j--) [unroll] for (int k = 0; k < 2; k++) d += j * 10 + k;"
                " float b = 0; [unroll] for (int n = 0; n < 10; n++) { if (n > 4) break; b += n; }"
                " return float4(s, d, b, 0);",
                "ps_3_0"),
         {},
         0,
         0,
         {20, 124, 10, 0}},
        {"clip discards", ps("clip(uv.x - 0.5); return 1;"), {}, 0, 0, {0, 0, 0, 0}},
        {"clip keeps", ps("clip(uv.x - 0.5); return 1;"), {}, 3, 0, {1, 1, 1, 1}},
        {"discard statement", ps("if (uv.y > 0.5) discard; return 1;"), {}, 0, 3, {0, 0, 0, 0}},
    });
}

// [unroll] writes the loop out, the counter a constant in each copy, so that
// a driver folds what depends on it; a loop it cannot write out stays a loop.
TEST(FxRender, UnrollWritesTheLoopOut) {
    // Three loops with different counter names, i, k and n, so that a text search for one cannot
    // match another: one to be written out, one without the attribute, one with a break.
    const std::string src =
        ps("float s = 0; [unroll] for (int i = 0; i < 3; i++) s += i;"
           " float b = 0; for (int k = 0; k < 2; k++) b += k;"
           " [unroll] for (int n = 0; n < 4; n++) { if (n > 1) break; b += n; }"
           " return float4(s, b, 0, 0);",
           "ps_3_0");
    // This test reads the generated text and never draws, so it needs no GL context and runs where
    // the others are skipped. The computed results of unrolled loops are checked in
    // StatementsAndFunctions.
    fx::CompileOptions o;
    o.fileName = "t.fx";
    fx::CompileResult r = fx::compile(src, o);
    ASSERT_TRUE(r.ok()) << r.text;
    // A reference into r's effect, valid as long as r lives.
    const std::string& glsl = r.effect->techniques.at(0).passes.at(0).fragmentGlsl;
    // The searches match the generator's exact spelling and spacing. A change to how it prints
    // declarations or conditions has to be followed here, even if the shader means the same.
    for (const char* copy : {"const int i = 0;", "const int i = 1;", "const int i = 2;"})
        EXPECT_NE(glsl.find(copy), std::string::npos) << copy << "\n" << glsl;
    // The counter reaches 3 when the loop ends, so a fourth copy would mean the end test was
    // evaluated one step late.
    EXPECT_EQ(glsl.find("const int i = 3;"), std::string::npos) << glsl;
    // The loop's condition must be gone as well; the copies alone would not prove that no loop was
    // left beside them.
    EXPECT_EQ(glsl.find("i < 3"), std::string::npos) << glsl;
    // The next two checks guard the other direction: these loops must still be there, condition
    // included.
    EXPECT_NE(glsl.find("k < 2"), std::string::npos) << "a loop without [unroll] stays\n" << glsl;
    EXPECT_NE(glsl.find("n < 4"), std::string::npos) << "a loop with a break stays\n" << glsl;
}

TEST(FxRender, StaticsTernaryAndAtan2) {
    // next() counts calls, first() keeps the value of its first call, and base() changes a static
    // after its initialiser has run. Calling them repeatedly within one pixel tells a kept value
    // from one set up again at each call.
    std::string counter =
        "float next() { static int n; n++; return n; }\n"
        "float first(float v) { static float seen = v; return seen; }\n"
        "float base() { static float b = 10; b += 1; return b; }\n";
    // The second static depends on the first, so they have to be initialised in order: h =
    // halve(6) = 3, then hv = (3, 1.5).
    std::string byFunction =
        "float halve(float x) { return x * 0.5; }\nstatic float h = halve(6);\nstatic float2 hv = float2(h, "
        "halve(h));\n";
    // base() gives 11 and then 12; running its initialiser twice would give 11 both times. In the
    // ?: row both assignments happen, a = 1 and b = 2, though r takes just b. Then both increments
    // happen while s takes the old a, so the result is (2, 3, 2, 1). GLSL's own ?: evaluates one
    // side only. For atan2, IEEE arithmetic would give -pi for a negative zero y, but the rows
    // want +pi for either zero.
    runCases({
        {"a static local keeps its value between calls, from zero",
         counter + ps("float a = next(); float b = next(); float c = next(); return float4(a, b, c, 0);"),
         {},
         0,
         0,
         {1, 2, 3, 0}},
        {"a computed initial value is taken once",
         counter + ps("float a = first(5); float b = first(7); return float4(a, b, base(), base());"),
         {},
         0,
         0,
         {5, 5, 11, 12}},
        {"?: evaluates both sides",
         ps("float a = 0, b = 0; float r = uv.x > 2 ? (a = 1) : (b = 2); float s = uv.x < 2 ? a++ : b++; return "
            "float4(a, b, r, s);"),
         {},
         0,
         0,
         {2, 3, 2, 1}},
        {"?: of structs with side effects",
         "struct P { float x; };\n" +
             ps("P p; p.x = 1; P q; q.x = 2; float n = 0; P r = uv.x < 2 ? p : (n++, q); return float4(r.x, n, 0, 0);"),
         {},
         0,
         0,
         {1, 1, 0, 0}},
        {"atan2 of a zero y with a negative x is +pi",
         "float z; float m;\n" +
             ps("return float4(atan2(-z, m), atan2(z, m), atan2(float2(-z, 1), float2(m, 1)).x, atan2(-0.0, -1.0));"),
         {{"z", {0}}, {"m", {-1}}},
         0,
         0,
         {3.14159265f, 3.14159265f, 3.14159265f, 3.14159265f}},
        {"static globals initialised by user functions",
         byFunction + ps("return float4(h, hv, 0);"),
         {},
         0,
         0,
         {3, 3, 1.5f, 0}},
    });
}

// Declaration forms beyond the plain ones, and a switch whose case 2 falls through into case 3.
TEST(FxRender, DeclarationsAndSwitch) {
    // The result tells the path taken: 10 for case 0, 20 + 1 = 21 for cases 1 and 2, 0 + 1 = 1
    // when entered at 3, and -1 for the default.
    std::string sw =
        "float pick(int k) { float r = 0; switch (k) { case 0: r = 10; break; case 1: case 2: r = 20; case 3: r += 1; "
        "break; default: r = -1; } return r; }\n";
    // N * 2 makes four rows, so rows[3] + rows[2] is (0, 0, 3, 4), and s[2] = 3 is added to all
    // components for (3, 3, 6, 7). With empty brackets the size follows from the numbers given:
    // the four values of pairs make two float2 elements, the last being (3, 4). A shader that
    // returns a scalar as float4 repeats it four times.
    runCases({
        {"switch with fall-through and default",
         sw + "int k;\n" + ps("return float4(pick(0), pick(2), pick(3), pick(7));"),
         {},
         0,
         0,
         {10, 21, 1, -1}},
        {"switch on a parameter", sw + "int k;\n" + ps("return pick(k);"), {{"k", {1}}}, 0, 0, {21, 21, 21, 21}},
        {"array sizes from constant expressions",
         "static const int N = 2;\nfloat4 rows[N * 2] = { 1, 0, 0, 0,  0, 2, 0, 0,  0, 0, 3, 0,  0, 0, 0, 4 };\n" +
             ps("float s[N + 1] = { 1, 2, 3 }; return rows[3] + rows[2] + s[2];"),
         {},
         0,
         0,
         {3, 3, 6, 7}},
        {"sizes from the initial values",
         "static const float w[] = { 1, 2, 3, 4, 5 };\nfloat2 pairs[] = { 1, 2, 3, 4 };\n" +
             ps("float2 v[] = { float2(7, 8) }; return float4(w[4], pairs[1], v[0].y);"),
         {},
         0,
         0,
         {5, 3, 4, 8}},
        {"struct inheritance",
         "struct A { float a; };\nstruct B : A { float b; };\n" +
             ps("B x; x.a = 1; x.b = 2; A y = (A)0; return float4(x.a, x.b, y.a, 0);"),
         {},
         0,
         0,
         {1, 2, 0, 0}},
        {"type spellings and attributes",
         "DWORD d = 3;\nunsigned int u = 4;\nSTRING name = \"n\";\n[noinline] float f(dword x) { return x; }\n" +
             ps("[unroll] for (int i = 0; i < 1; i++) {} return float4(f(d), u, 0, 0);"),
         {},
         0,
         0,
         {3, 4, 0, 0}},
        {"brace initialisers as default arguments",
         "float4 tint(float4 c = { 1, 2, 3, 4 }) { return c; }\n" + ps("return tint();"),
         {},
         0,
         0,
         {1, 2, 3, 4}},
    });
}

// Where a shader's inputs can come from: initial values, values set before the draw, static
// constants and arguments written in the compile statement.
TEST(FxRender, ParametersAndConstants) {
    // Nested initialisers are consumed as one flat list. A Light in the array takes six numbers,
    // so lights[1] is colour (5, 6, 7, 8), power 2 and n = 9, and its colour.x * power is 10. The
    // folded length is 5 + 2 * 2 = 9. In the hidden type names row float2 is a variable in the
    // inner block and the type again after it, which is why "float2 after" must still parse.
    runCases({
        {"initial values used when nothing is set",
         "float4 tint = { 0.25, 0.5, 0.75, 1 };\nfloat gain = 2;\n" + ps("return tint * gain;"),
         {},
         0,
         0,
         {0.5f, 1, 1.5f, 2}},
        {"a set value replaces the initial one",
         "float4 tint = 1;\n" + ps("return tint;"),
         {{"tint", {1, 2, 3, 4}}},
         0,
         0,
         {1, 2, 3, 4}},
        {"int and bool parameters",
         "int count = 3;\nbool flag = true;\n" + ps("return float4(count, flag ? 1 : 0, count / 2, 0);"),
         {{"count", {5}}},
         0,
         0,
         {5, 1, 2, 0}},
        {"array parameter",
         "float4 palette[3] = { {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1} };\n" + ps("return palette[1] + palette[2];"),
         {},
         0,
         0,
         {0, 1, 1, 2}},
        {"struct parameter, flattened",
         "struct Light { float4 colour; float power; };\nLight light = { 1, 2, 3, 4, 0.5 };\n" +
             ps("return light.colour * light.power;"),
         {},
         0,
         0,
         {0.5f, 1, 1.5f, 2}},
        {"static const array and init list",
         "static const float weights[4] = { 0.1, 0.2, 0.3, 0.4 };\nstatic float3 base = float3(1, 2, 3);\n" +
             ps("float s = 0; for (int i = 0; i < 4; i++) s += weights[i]; return float4(s, base);"),
         {},
         0,
         0,
         {1, 1, 2, 3}},
        {"array of structs parameter",
         "struct Light { float4 colour; float power; int n; };\nLight lights[2] = { 1, 2, 3, 4, 0.5, 7,  5, 6, 7, 8, "
         "2, 9 };\nint which;\n" +
             ps("Light l = lights[which]; return float4(lights[0].colour.y * lights[0].power, l.colour.x * l.power, "
                "lights[1].n, l.n);"),
         {{"which", {1}}},
         0,
         0,
         {1, 10, 9, 9}},
        {"uniform arguments of compile",
         std::string(kQuad) + "float4 PS(uniform float k, uniform float4 c) : COLOR { return c * k; }\n" +
             technique("PS(0.5, float4(2, 4, 6, 8))"),
         {},
         0,
         0,
         {1, 2, 3, 4}},
        {"an entry parameter without a semantic is uniform",
         std::string(kQuad) + "float4 PS(float4 c, float2 uv : TEXCOORD0) : COLOR { return c * uv.x; }\n" +
             technique("PS(float4(1, 2, 3, 4))"),
         {},
         3,
         0,
         {0.875f, 1.75f, 2.625f, 3.5f}},
        {"parameter as a uniform argument",
         std::string(kQuad) + "float4 shade = 3;\nfloat4 PS(uniform float4 c) : COLOR { return c; }\n" +
             technique("PS(shade)"),
         {{"shade", {9, 8, 7, 6}}},
         0,
         0,
         {9, 8, 7, 6}},
        {"intrinsics folded in initial values",
         "float3 dir = normalize(float3(3, 0, 4));\nfloat len = length(float2(3, 4)) + max(1, 2) * sqrt(4);\n" +
             ps("return float4(dir, len);"),
         {},
         0,
         0,
         {0.6f, 0, 0.8f, 9}},
        {"built-in type names that are no keywords as names, hiding the type in their scope",
         "struct M { float4 float4; int uint; };\nfloat dword = 2;\n" +
             ps("M m; m.float4 = 3; m.uint = 4; float2 sampler2D = float2(5, 6); float r; { float3 float2 = 7; r = "
                "float2.y; } float2 after = float2(dword, r); return float4(m.float4.x * m.uint, sampler2D.y, after);"),
         {},
         0,
         0,
         {12, 6, 2, 7}},
        {"GLSL keywords as names",
         ps("float4 mix = 1; float input = 2; float output = 3; float filter = 4; return mix * float4(input, output, "
            "filter, 1);"),
         {},
         0,
         0,
         {2, 3, 4, 1}},
    });
}

// The last index runs fastest, both in initialisers and in the flat words given by a Set.
TEST(FxRender, ArraysOfArrays) {
    // In the first row a[1][2] becomes 10, so s is (1 + 2 + 3) * 1 + (4 + 5 + 10) * 2 = 44. In the
    // grid row grid[1][1] is the fourth group of words, 4, and grid[0][1] the second, 2, which
    // makes 6. Each float2x2 takes four numbers, so m[2][1] starts at 21 and its last element is
    // 24. An L takes seven, so lights[1] starts at the 5.
    runCases({
        {"local, initialised flat and indexed by a loop",
         ps("float a[2][3] = { 1, 2, 3, 4, 5, 6 }; a[1][2] = 10; float s = 0; for (int i = 0; i < 2; i++) for (int j "
            "= 0; j < 3; j++) s += a[i][j] * (i + 1); return float4(s, a[0][2], a[1][0], a[1][2]);"),
         {},
         0,
         0,
         {44, 3, 4, 10}},
        {"whole rows copied and passed to functions",
         "float total(float r[3]) { return r[0] + r[1] + r[2]; }\n"
         "float all6(float m[2][3]) { return total(m[0]) + total(m[1]); }\n" +
             ps("float a[2][3] = { 1, 2, 3, 4, 5, 6 }; float row[3] = a[1]; a[0] = row; return float4(total(row), "
                "all6(a), a[0][0], 0);"),
         {},
         0,
         0,
         {15, 30, 4, 0}},
        {"parameter set as flat words, indexed by a parameter",
         "float4 grid[2][2];\nint r;\nint c;\n" + ps("return grid[r][c] + grid[0][1];"),
         {{"grid", {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4}}, {"r", {1}}, {"c", {1}}},
         0,
         0,
         {6, 6, 6, 6}},
        {"matrix parameter array: one uniform run per outer element",
         "float2x2 m[3][2] = { 1, 2, 3, 4,  5, 6, 7, 8,  9, 10, 11, 12,  13, 14, 15, 16,  17, 18, 19, 20,  21, 22, "
         "23, 24 };\n" +
             ps("return float4(m[0][1][1][0], m[1][0]._m01, m[2][1][1][1], m[2][0][0].x);"),
         {},
         0,
         0,
         {7, 10, 24, 17}},
        {"static const with its outer size from the values, a typedef'd row",
         "typedef float Row[2];\nstatic const Row k[] = { 1, 2, 3, 4, 5, 6 };\n" +
             ps("Row last = k[2]; return float4(k[0][1], k[1][0], last[1], 0);"),
         {},
         0,
         0,
         {2, 3, 6, 0}},
        {"struct members that are arrays of arrays, and arrays of structs with array members",
         "struct L { float w[2][2]; float3 c; };\nL lights[2] = { 1, 2, 3, 4, 0.5, 0.5, 0.5,  5, 6, 7, 8, 1, 2, 3 "
         "};\nint which;\n" +
             ps("L l = lights[which]; L z = (L)0; z.w[1][0] = 9; return float4(lights[1].w[1][0], l.w[0][1], l.c.z, "
                "z.w[1][0] + lights[0].c.x);"),
         {{"which", {1}}},
         0,
         0,
         {7, 6, 3, 9.5f}},
        {"casts between an array of arrays and a vector",
         ps("float a[2][2] = (float[2][2])float4(1, 2, 3, 4); float4 v = (float4)a; return v.wzyx;"),
         {},
         0,
         0,
         {4, 3, 2, 1}},
    });
}

// These inputs and outputs belong to shader model 3, so the vertex shader is compiled as vs_3_0 to
// go with ps_3_0.
TEST(FxRender, ShaderModel3Inputs) {
    // GL's own fragment position lies at pixel centres, (2.5, 1.5) for the first row, and counts y
    // from the bottom by default, while VPOS wants the whole numbers (2, 1) counted from the top.
    // The probed pixels avoid equal x and y in the position rows, so swapped axes would show.
    runCases({
        {"VPOS is the pixel's integer position",
         std::string(kQuad) + "float4 PS(float2 p : VPOS) : COLOR { return float4(p, 0, 1); }\n" +
             technique("PS()", "ps_3_0", "vs_3_0"),
         {},
         2,
         1,
         {2, 1, 0, 1}},
        {"SV_Position as a ps_3_0 input is VPOS",
         std::string(kQuad) + "float4 PS(float4 p : SV_Position) : COLOR { return float4(p.xy, 0, 1); }\n" +
             technique("PS()", "ps_3_0", "vs_3_0"),
         {},
         3,
         2,
         {3, 2, 0, 1}},
        {"VFACE is positive for the triangle facing us",
         std::string(kQuad) + "float4 PS(float f : VFACE) : COLOR { return float4(f != 0, 0, 0, 1); }\n" +
             technique("PS()", "ps_3_0", "vs_3_0"),
         {},
         1,
         1,
         {1, 0, 0, 1}},
        {"DEPTH output with COLOR",
         std::string(kQuad) +
             "void PS(out float4 c : COLOR0, out float d : DEPTH) { c = float4(0.5, 0, 0, 1); d = 0.25; }\n" +
             technique("PS()", "ps_3_0", "vs_3_0"),
         {},
         1,
         1,
         {0.5f, 0, 0, 1}},
    });
}

TEST(FxRender, ArrayAndMatrixVaryings) {
    // Arrays take consecutive semantic indices, matrices one per row, both
    // ways; the other stage may declare them one by one.
    std::string vs = R"(
struct Pair { float4 a : TEXCOORD4; float b : TEXCOORD6; };
void vs(float4 p : POSITION, out float4 pos : POSITION, out float4 tex[2] : TEXCOORD0, out float2x4 m : TEXCOORD2, out Pair q[2])
{
    pos = p;
    tex[0] = float4(1, 2, 3, 4);
    tex[1] = float4(5, 6, 7, 8);
    m = float2x4(10, 11, 12, 13, 20, 21, 22, 23);
    q[0].a = 30; q[0].b = 31; q[1].a = 40; q[1].b = 41;
}
)";
    // Joins the common vertex shader with a row's pixel shader, both at model 3. The argument
    // hides the ps() helper inside this lambda, and the entry point in the effect is called ps as
    // well.
    auto effect = [&](const char* ps) {
        return vs + ps +
               "\ntechnique T { pass P { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); } }\n";
    };
    // The vertex shader writes the same numbers at all vertices, so interpolation leaves them
    // alone and any pixel would do. tex fills TEXCOORD0 and 1, the rows of m fill 2 and 3, and the
    // two Pairs put a on 4 and 5 and b on 6 and 7. Read as a float4x4 from TEXCOORD0, m[2][3] is
    // therefore the 13 from the first row of the vertex shader's matrix.
    runCases({
        {"array output, inputs one by one",
         effect("float4 ps(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1) : COLOR { return float4(t0.x, t1.y, t0.w, "
                "t1.w); }"),
         {},
         1,
         1,
         {1, 6, 4, 8}},
        {"matrix rows on consecutive indices",
         effect("float4 ps(float4x4 m : TEXCOORD0) : COLOR { return float4(m[0][1], m[1][2], m[2][3], m[3][0]); }"),
         {},
         1,
         1,
         {2, 7, 13, 20}},
        {"array input",
         effect("float4 ps(float4 t[4] : TEXCOORD0) : COLOR { return float4(t[0].x, t[1].x, t[2].x, t[3].x); }"),
         {},
         1,
         1,
         {1, 5, 10, 20}},
        {"array of arrays input: rows on consecutive indices",
         effect("float4 ps(float4 t[2][2] : TEXCOORD0) : COLOR { return float4(t[0][1].y, t[1][0].x, t[1][1].w, "
                "t[0][0].z); }"),
         {},
         1,
         1,
         {6, 10, 23, 3}},
        {"array of structs shifts each member",
         effect("float4 ps(float4 a4 : TEXCOORD4, float4 a5 : TEXCOORD5, float b6 : TEXCOORD6, float b7 : TEXCOORD7) : "
                "COLOR { return float4(a4.x, a5.x, b6, b7); }"),
         {},
         1,
         1,
         {30, 40, 31, 41}},
    });
}

// Sampling in the vertex stage, and a struct shared between stages whose members the pixel shader
// cannot all receive.
TEST(FxRender, SharedStructsAndVertexTextureFetch) {
    // A single texel gives the same colour at any coordinate, which keeps addressing out of this
    // test.
    TextureData one{1, 1, {0.25f, 0.5f, 0.75f, 1}};
    // One struct for both stages, as shader model 2 effects write them: the
    // pixel shader ignores the POSITION and FOG members.
    std::string shared = R"(
texture tex;
sampler2D s = sampler_state { Texture = <tex>; };
struct V { float4 pos : POSITION; float4 c : COLOR0; float fog : FOG; };
V vs(float4 p : POSITION) { V o; o.pos = p; o.c = tex2Dlod(s, float4(0.5, 0.5, 0, 0)); o.fog = 1; return o; }
float4 ps(V i) : COLOR { return i.c + i.fog; }
technique T { pass P { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_2_0 ps(); } }
)";
    // The vertex shader writes fog = 1 and the pixel shader adds i.fog to the colour, yet the
    // expected result is the bare texel: the member has to read as zero there.
    runCases({{"vs_3_0 samples with tex2Dlod; ps_2_0 reads only its own inputs",
               shared,
               {},
               1,
               1,
               {0.25f, 0.5f, 0.75f, 1},
               {one}}});
}

TEST(FxRender, SamplingWithSamplerStates) {
    // Two texels: red on the left, green on the right.
    TextureData two{2, 1, {1, 0, 0, 1, 0, 1, 0, 1}};
    // Builds a sampler with a chosen AddressU and point filtering, so a sample is one texel's pure
    // colour and never a blend. tex is declared first and is therefore parameter 0, where the rows
    // put their texture.
    auto effect = [](const char* address, const char* body) {
        return std::string(
                   "texture tex;\nsampler2D s = sampler_state { Texture = <tex>; MinFilter = Point; MagFilter = Point; "
                   "AddressU = ") +
               address + "; AddressV = Clamp; };\n" + ps(body);
    };
    // u = 1.25 wraps to 0.25 in the left, red half and clamps to 1 in the right, green half, so
    // the sampler's states have to reach the draw. The projected lookup divides 1.5 by 2 and lands
    // at 0.75, on green; without the division a y of 0.5 would look the same, but x would lie
    // outside the texture.
    runCases({
        {"tex2D by uv, left", effect("Clamp", "return tex2D(s, uv);"), {}, 0, 0, {1, 0, 0, 1}, {two}},
        {"tex2D by uv, right", effect("Clamp", "return tex2D(s, uv);"), {}, 3, 0, {0, 1, 0, 1}, {two}},
        {"wrap brings u = 1.25 to the left texel",
         effect("Wrap", "return tex2D(s, float2(1.25, 0.5));"),
         {},
         0,
         0,
         {1, 0, 0, 1},
         {two}},
        {"clamp keeps u = 1.25 on the right texel",
         effect("Clamp", "return tex2D(s, float2(1.25, 0.5));"),
         {},
         0,
         0,
         {0, 1, 0, 1},
         {two}},
        {"tex2Dproj divides by w",
         effect("Clamp", "return tex2Dproj(s, float4(1.5, 0.5, 0, 2));"),
         {},
         0,
         0,
         {0, 1, 0, 1},
         {two}},
        {"sampler passed to a function",
         "texture tex;\nsampler s = sampler_state { Texture = <tex>; };\nfloat4 look(sampler2D t, float2 p) { return "
         "tex2D(t, p); }\n" +
             ps("return look(s, float2(0.9, 0.5));"),
         {},
         0,
         0,
         {0, 1, 0, 1},
         {two}},
    });
}

TEST(FxRender, SamplerArrays) {
    // Two textures of two texels; each element of the array has its own
    // texture and its own addressing, so u = 1.25 lands on a different
    // texel of each.
    TextureData redGreen{2, 1, {1, 0, 0, 1, 0, 1, 0, 1}};
    // Blue and white differ from red and green in the blue channel, so a component of the sum
    // shows which texture it came from.
    TextureData blueWhite{2, 1, {0, 0, 1, 1, 1, 1, 1, 1}};
    // ta and tb are parameters 0 and 1, matching the order {redGreen, blueWhite} in the rows.
    std::string decls =
        "texture ta;\ntexture tb;\nsampler2D s[2] = { sampler_state { Texture = <ta>; AddressU = "
        "Wrap; AddressV = Clamp; }, sampler_state { Texture = <tb>; AddressU = Clamp; AddressV = "
        "Clamp; } };\n";
    // The second sample is doubled to tell the two apart. In the first row s[0] wraps to red and
    // s[1] clamps to white: (1, 0, 0, 1) + 2 * (1, 1, 1, 1) = (3, 2, 2, 3). In the array of
    // arrays, g[0][1] is tb and g[1][1] is ta, so the sum is white plus twice green, (1, 3, 1, 3).
    runCases({
        {"each element samples its own texture with its own states",
         decls + ps("float2 at = float2(1.25, 0.5); return tex2D(s[0], at) + tex2D(s[1], at) * 2;"),
         {},
         0,
         0,
         {3, 2, 2, 3},
         {redGreen, blueWhite}},
        {"an element passed to a function, indexed by a constant expression",
         "static const int kLast = 1;\nfloat4 look(sampler2D t) { return tex2D(t, float2(0.1, 0.5)); }\n" + decls +
             ps("return look(s[kLast]) + look(s[kLast - 1]) * 2;"),
         {},
         0,
         0,
         {2, 0, 1, 3},
         {redGreen, blueWhite}},
        {"an array of arrays of samplers: stages in element order",
         "texture ta;\ntexture tb;\nsampler2D g[2][2] = { sampler_state { Texture = <ta>; }, sampler_state { "
         "Texture = <tb>; }, sampler_state { Texture = <tb>; }, sampler_state { Texture = <ta>; } };\n" +
             ps("float2 at = float2(0.9, 0.5); return tex2D(g[0][1], at) + tex2D(g[1][1], at) * 2;"),
         {},
         0,
         0,
         {1, 3, 1, 3},
         {redGreen, blueWhite}},
        {"a plain sampler array takes its dimension from its use, its size from its blocks",
         "texture ta;\ntexture tb;\nsampler s[] = { sampler_state { Texture = <ta>; }, sampler_state { Texture = "
         "<tb>; } };\n" +
             ps("return tex2D(s[1], float2(0.9, 0.5));"),
         {},
         0,
         0,
         {1, 1, 1, 1},
         {redGreen, blueWhite}},
    });
}

// Whatever compiles must link: every pass of every seed effect of the fuzz
// corpus that compiles goes through the driver.
TEST(FxRender, CorpusEffectsThatCompileLink) {
    GlHarness* gl = GlHarness::get();
    if (!gl) GTEST_SKIP() << "no GL 4.5 context";
    // The list is written out by hand, so a new seed has to be added here to be linked too.
    for (const char* name : {"language.fx", "scene.fx", "post.fx"}) {
        SCOPED_TRACE(name);
        std::string path = std::string(DOF_SOURCE_DIR) + "/tests/port/fx/corpus/" + name;
        // Opened in binary so the compiler sees the file's bytes unchanged. A missing corpus file
        // is a failure, unlike the missing demo effect in the next test.
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        std::string src;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) src.append(buf, n);
        // Closed before the next ASSERT, which may leave the function early.
        std::fclose(f);
        fx::CompileOptions o;
        o.fileName = name;
        fx::CompileResult r = fx::compile(src, o);
        ASSERT_TRUE(r.ok()) << r.text;
        // Goes through all techniques and passes, where runCases looks at the first pass alone.
        // Nothing is drawn, so the effects need no parameter values or textures.
        for (const fx::Technique& t : r.effect->techniques)
            for (const fx::Pass& p : t.passes) {
                std::string log;
                // EXPECT, so one pass the driver rejects does not hide the result of the others.
                EXPECT_TRUE(gl->build(p.vertexGlsl, p.fragmentGlsl, log)) << t.name << "/" << p.name << ": " << log;
            }
    }
}

TEST(FxRender, DemoEffectCompilesAndLinks) {
    GlHarness* gl = GlHarness::get();
    if (!gl) GTEST_SKIP() << "no GL 4.5 context";
    std::string path = std::string(DOF_SOURCE_DIR) + "/content/dof.fx";
    FILE* f = std::fopen(path.c_str(), "rb");
    // A missing demo effect skips the test; once the file exists, any compile or link error in it
    // fails.
    if (!f) GTEST_SKIP() << "content/dof.fx not there yet";
    std::string src;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) src.append(buf, n);
    std::fclose(f);
    fx::CompileOptions o;
    o.fileName = "dof.fx";
    fx::CompileResult r = fx::compile(src, o);
    ASSERT_TRUE(r.ok()) << r.text;
    // These names must exist in the effect: renaming a technique there fails this test even if the
    // shaders are fine. Techniques outside the list are compiled with the file but not linked
    // here.
    for (const char* name : {"InitialPass", "Downsample", "DepthOfField", "BlendAll"}) {
        int t = r.effect->findTechnique(name);
        // A negative index means the name was not found; going on would turn it into a huge size_t
        // and read past the technique list.
        ASSERT_GE(t, 0) << name;
        for (const fx::Pass& p : r.effect->techniques[size_t(t)].passes) {
            std::string log;
            EXPECT_TRUE(gl->build(p.vertexGlsl, p.fragmentGlsl, log)) << name << ": " << log;
        }
    }
}

} // namespace

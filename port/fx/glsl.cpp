// The generator: a checked pass into GLSL 4.50 core, one vertex and one
// fragment shader, with the uniforms and samplers they use.
//
// It only prints: types, conversions and overloads were settled by the
// checker. The matrix convention lives here and nowhere else: an HLSL
// floatRxC is a GLSL matRxC whose column k holds HLSL row k, so m[r][c]
// means the same in both, a parameter's row-major words upload untransposed,
// and mul(M, v) prints as (v * M), mul(v, M) as (M * v), mul(A, B) as (B * A).
//
// Vertex inputs sit at the attribute locations of glsl_abi.h by semantic;
// every varying is a vec4 named by its semantic (fx_v_TEXCOORD0), so the two
// stages match whatever sizes each declares; samplers are bound to the unit
// the pass gives them.
#include "fx/ast.h"

// GCC 12 warns of an overlapping memcpy inside `"(" + std::string(...)`
// once enough of this file is inlined (its bug 105329); the code is fine.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include "common/glsl_abi.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <unordered_set>

namespace fx::detail {

namespace {
const std::unordered_set<std::string>& glslReserved();
} // namespace

std::string glslIdentifier(const std::string& n) {
    if (glslReserved().count(n) || n.compare(0, 3, "gl_") == 0 || n.compare(0, 3, "fx_") == 0 ||
        n.compare(0, 5, "port_") == 0)
        return "fx_u_" + n;
    return n;
}

namespace {

const std::unordered_set<std::string>& glslReserved() {
    static const std::unordered_set<std::string> words = [] {
        std::unordered_set<std::string> w;
        const char* list =
            "attribute const uniform varying buffer shared coherent volatile restrict readonly writeonly "
            "atomic_uint layout centroid flat smooth noperspective patch sample break continue do for while "
            "switch case default if else subroutine in out inout float double int void bool true false "
            "invariant precise discard return mat2 mat3 mat4 dmat2 dmat3 dmat4 mat2x2 mat2x3 mat2x4 mat3x2 "
            "mat3x3 mat3x4 mat4x2 mat4x3 mat4x4 dmat2x2 dmat2x3 dmat2x4 dmat3x2 dmat3x3 dmat3x4 dmat4x2 "
            "dmat4x3 dmat4x4 vec2 vec3 vec4 ivec2 ivec3 ivec4 bvec2 bvec3 bvec4 dvec2 dvec3 dvec4 uint uvec2 "
            "uvec3 uvec4 lowp mediump highp precision sampler1D sampler2D sampler3D samplerCube "
            "sampler1DShadow sampler2DShadow samplerCubeShadow sampler1DArray sampler2DArray "
            "sampler1DArrayShadow sampler2DArrayShadow isampler1D isampler2D isampler3D isamplerCube "
            "isampler1DArray isampler2DArray usampler1D usampler2D usampler3D usamplerCube usampler1DArray "
            "usampler2DArray sampler2DRect sampler2DRectShadow isampler2DRect usampler2DRect samplerBuffer "
            "isamplerBuffer usamplerBuffer sampler2DMS isampler2DMS usampler2DMS sampler2DMSArray "
            "isampler2DMSArray usampler2DMSArray samplerCubeArray samplerCubeArrayShadow isamplerCubeArray "
            "usamplerCubeArray image1D image2D image3D imageCube imageBuffer image2DRect struct common "
            "partition active asm class union enum typedef template this resource goto inline noinline "
            "public static extern external interface long short half fixed unsigned superp input output "
            "hvec2 hvec3 hvec4 fvec2 fvec3 fvec4 sampler3DRect filter sizeof cast namespace using main "
            "radians degrees sin cos tan asin acos atan sinh cosh tanh asinh acosh atanh pow exp log exp2 "
            "log2 sqrt inversesqrt abs sign floor trunc round roundEven ceil fract mod min max clamp mix "
            "step smoothstep isnan isinf floatBitsToInt floatBitsToUint intBitsToFloat uintBitsToFloat fma "
            "frexp ldexp packUnorm2x16 packSnorm2x16 packUnorm4x8 packSnorm4x8 unpackUnorm2x16 "
            "unpackSnorm2x16 unpackUnorm4x8 unpackSnorm4x8 packDouble2x32 unpackDouble2x32 packHalf2x16 "
            "unpackHalf2x16 length distance dot cross normalize faceforward reflect refract matrixCompMult "
            "outerProduct transpose determinant inverse lessThan lessThanEqual greaterThan greaterThanEqual "
            "equal notEqual any all not uaddCarry usubBorrow umulExtended imulExtended bitfieldExtract "
            "bitfieldInsert bitfieldReverse bitCount findLSB findMSB textureSize textureQueryLod "
            "textureQueryLevels textureSamples texture textureProj textureLod textureOffset texelFetch "
            "texelFetchOffset textureProjOffset textureLodOffset textureProjLod textureProjLodOffset "
            "textureGrad textureGradOffset textureProjGrad textureProjGradOffset textureGather "
            "textureGatherOffset textureGatherOffsets texture1D texture2D texture3D textureCube shadow1D "
            "shadow2D dFdx dFdy dFdxFine dFdyFine dFdxCoarse dFdyCoarse fwidth fwidthFine fwidthCoarse "
            "interpolateAtCentroid interpolateAtSample interpolateAtOffset noise1 noise2 noise3 noise4 "
            "EmitStreamVertex EndStreamPrimitive EmitVertex EndPrimitive barrier memoryBarrier "
            "memoryBarrierAtomicCounter memoryBarrierBuffer memoryBarrierShared memoryBarrierImage "
            "groupMemoryBarrier imageLoad imageStore imageSize atomicAdd atomicMin atomicMax atomicAnd "
            "atomicOr atomicXor atomicExchange atomicCompSwap atomicCounter atomicCounterIncrement "
            "atomicCounterDecrement";
        std::istringstream ss(list);
        std::string s;
        while (ss >> s) w.insert(s);
        return w;
    }();
    return words;
}

std::string safe(const std::string& n) { return glslIdentifier(n); }

// Integers of this shader generation are floats holding whole numbers (24
// bits of precision, no wrap-around): an HLSL int is a GLSL float, and the
// operators that round (/, %, casts) print their rounding explicitly.
std::string vecName(Base b, int n) {
    if (n == 1) return b == Base::Bool ? "bool" : "float";
    return std::string(b == Base::Bool ? "bvec" : "vec") + std::to_string(n);
}

// The GLSL int type of the same shape, for the bitwise operators, which
// work on the whole numbers' two's complement.
std::string intVecName(int n) { return n == 1 ? "int" : "ivec" + std::to_string(n); }

std::string floatText(double d) {
    if (std::isnan(d)) return "(0.0 / 0.0)";
    if (std::isinf(d)) return d > 0 ? "(1.0 / 0.0)" : "(-1.0 / 0.0)";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", float(d));
    std::string s = buf;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

Dim samplerDim(const VarDecl* v) {
    if (!v) return Dim::D2;
    if (v->type.dim != Dim::Any) return v->type.dim;
    if (v->usedDim != Dim::Any) return v->usedDim;
    if (v->textureOf && v->textureOf->type.dim != Dim::Any) return v->textureOf->type.dim;
    return Dim::D2;
}

std::string samplerType(Dim d) {
    switch (d) {
    case Dim::D1: return "sampler1D";
    case Dim::D3: return "sampler3D";
    case Dim::Cube: return "samplerCube";
    default: return "sampler2D";
    }
}

// GLSL has no 1 x N or N x 1 matrices: a thin matrix is a 2 x N or N x 2
// one whose extra row or column holds zeros. Every value of a thin type
// keeps those zeros (the matrix product then ignores them), so what would
// put anything else there goes through a helper that masks it.
int padded(int n) { return n == 1 ? 2 : n; }

// One shader stage being written.
class Stage {
public:
    Stage(const Program& prog, Diagnostics& diags, bool pixel) : m_prog(prog), m_diags(diags), m_pixel(pixel) {}

    const Program& m_prog;
    Diagnostics& m_diags;
    bool m_pixel;
    std::set<std::string> m_helpers;
    std::map<const FuncDecl*, std::string>* m_funcNames = nullptr;
    const std::map<const VarDecl*, std::string>* m_staticNames = nullptr; // static locals, as globals
    std::set<std::string> m_selects;                                      // GLSL types that need an fx_select
    std::map<std::string, std::string> m_castNames;                       // component-wise conversions, by their types
    std::map<std::string, std::string> m_functionHelpers;                 // by name: intrinsics over matrix columns,
    std::vector<std::string> m_functionHelperOrder;                       // thin matrix conversions
    bool m_failed = false;

    void error(const Expr& e, const std::string& msg) {
        m_diags.error(e.loc, msg, e.order);
        m_failed = true;
    }

    std::string type(const Ty& t, const VarDecl* v = nullptr) {
        switch (t.kind) {
        case Ty::Scalar: return vecName(t.base, 1);
        case Ty::Vector: return vecName(t.base, t.cols);
        case Ty::Matrix: return "mat" + std::to_string(padded(t.rows)) + "x" + std::to_string(padded(t.cols));
        case Ty::Struct: return safe(t.st->name);
        case Ty::Sampler: return samplerType(t.dim != Dim::Any ? t.dim : samplerDim(v));
        default: return "void";
        }
    }
    std::string typeWithArray(const Ty& t) { return type(t) + arrayDims(t); }

    std::string zero(const Ty& t) {
        if (t.array) {
            std::string s = typeWithArray(t) + "(";
            for (int i = 0; i < t.array; ++i) s += (i ? ", " : "") + zero(t.element());
            return s + ")";
        }
        switch (t.kind) {
        case Ty::Scalar: return t.base == Base::Bool ? "false" : "0.0";
        case Ty::Vector: return type(t) + "(" + zero(Ty::scalar(t.base)) + ")";
        case Ty::Matrix: return type(t) + "(0.0)";
        case Ty::Struct: {
            std::string s = type(t) + "(";
            for (size_t i = 0; i < t.st->fields.size(); ++i) s += (i ? ", " : "") + zero(t.st->fields[i].type);
            return s + ")";
        }
        default: return "0";
        }
    }

    static bool postfixSafe(const Expr& e) {
        return e.kind == ExprKind::Name || e.kind == ExprKind::Member || e.kind == ExprKind::Index ||
               e.kind == ExprKind::Call;
    }
    std::string operand(const Expr& e) {
        std::string s = ex(e);
        return postfixSafe(e) ? s : "(" + s + ")";
    }

    // The flattened uniform name of a struct parameter's member path, or
    // empty when `e` is not inside a struct parameter; `index` receives the
    // element of an array of structs (`[i]`), which goes after the name.
    std::string structParamPath(const Expr& e, std::string& index) {
        if (e.kind == ExprKind::Name && e.var && e.var->global && e.var->parameter >= 0 &&
            e.var->type.kind == Ty::Struct)
            return "fx_s_" + e.var->name;
        if (e.kind == ExprKind::Member && e.args[0]->type.kind == Ty::Struct && !e.args[0]->type.array) {
            std::string base = structParamPath(*e.args[0], index);
            if (!base.empty()) return base + "_" + e.name;
        }
        if (e.kind == ExprKind::Index && e.args[0]->type.kind == Ty::Struct && e.args[0]->type.array) {
            std::string base = structParamPath(*e.args[0], index);
            if (!base.empty()) index += "[" + indexText(*e.args[1]) + "]";
            return base;
        }
        return {};
    }
    std::string structValue(const std::string& path, const Ty& t, const std::string& index) {
        if (t.array && t.kind == Ty::Struct) {
            std::string s = typeWithArray(t) + "(";
            for (int k = 0; k < t.array; ++k)
                s += (k ? ", " : "") + structValue(path, t.element(), index + "[" + std::to_string(k) + "]");
            return s + ")";
        }
        if (isThinMatrix(t) && !t.array) return unpackThin(path + index, t);
        if (t.kind != Ty::Struct) return path + index;
        std::string s = type(t) + "(";
        for (size_t i = 0; i < t.st->fields.size(); ++i)
            s += (i ? ", " : "") + structValue(path + "_" + t.st->fields[i].name, t.st->fields[i].type, index);
        return s + ")";
    }

    // The GLSL places of each number of a value at `place`, in layout order.
    void scalarsOf(const std::string& place, const Ty& t, std::vector<std::pair<std::string, Base>>& out) {
        if (t.array) {
            for (int k = 0; k < t.array; ++k) scalarsOf(place + "[" + std::to_string(k) + "]", t.element(), out);
        } else if (t.kind == Ty::Struct) {
            for (const Field& f : t.st->fields) scalarsOf(place + "." + safe(f.name), f.type, out);
        } else if (t.kind == Ty::Matrix) {
            for (int r = 0; r < t.rows; ++r)
                for (int c = 0; c < t.cols; ++c)
                    out.push_back({place + "[" + std::to_string(r) + "][" + std::to_string(c) + "]", t.base});
        } else if (t.kind == Ty::Vector && t.cols > 1) {
            for (int c = 0; c < t.cols; ++c) out.push_back({place + "." + "xyzw"[c], t.base});
        } else {
            out.push_back({place, t.base});
        }
    }
    // A value of type `t` built from the numbers `in`, from `next` on.
    std::string buildFrom(const Ty& t, const std::vector<std::pair<std::string, Base>>& in, size_t& next) {
        auto scalar = [&](Base b) {
            const auto& [place, from] = in[std::min(next++, in.size() - 1)];
            if (b == from) return place;
            if (b == Base::Bool) return "bool(" + place + ")";
            if (b == Base::Int && from == Base::Float) return "trunc(" + place + ")";
            return "float(" + place + ")";
        };
        std::string s;
        if (t.array) {
            s = typeWithArray(t) + "(";
            for (int k = 0; k < t.array; ++k) s += (k ? ", " : "") + buildFrom(t.element(), in, next);
            return s + ")";
        }
        if (t.kind == Ty::Struct) {
            s = type(t) + "(";
            for (size_t i = 0; i < t.st->fields.size(); ++i)
                s += (i ? ", " : "") + buildFrom(t.st->fields[i].type, in, next);
            return s + ")";
        }
        if (t.kind == Ty::Matrix) {
            std::vector<std::string> elems;
            for (int k = 0; k < t.rows * t.cols; ++k) elems.push_back(scalar(Base::Float));
            if (isThinMatrix(t)) return thinMatrix(t, [&](int r, int c) { return elems[size_t(r * t.cols + c)]; });
            s = type(t) + "(";
            for (size_t k = 0; k < elems.size(); ++k) s += (k ? ", " : "") + elems[k];
            return s + ")";
        }
        if (t.kind == Ty::Vector && t.cols > 1) {
            s = type(t) + "(";
            for (int c = 0; c < t.cols; ++c) s += (c ? ", " : "") + scalar(t.base);
            return s + ")";
        }
        return scalar(t.base);
    }
    // A struct or array to another value of as many numbers, or back.
    std::string aggregateConvert(const Ty& from, const Ty& to, const std::string& x) {
        std::string key = typeName(from) + " -> " + typeName(to);
        auto it = m_castNames.find(key);
        if (it == m_castNames.end())
            it = m_castNames.emplace(key, "fx_cast_" + std::to_string(m_castNames.size())).first;
        std::vector<std::pair<std::string, Base>> in;
        scalarsOf("x", from, in);
        size_t next = 0;
        std::string body = buildFrom(to, in, next);
        std::string def = typeWithArray(to) + " " + it->second + "(" + type(from) + " x" + arrayDims(from) +
                          ") { return " + body + "; }\n";
        return helperCall(it->second, def, {x});
    }

    std::string convert(const Expr& e) {
        const Ty& from = e.args[0]->type;
        const Ty& to = e.type;
        std::string x = ex(*e.args[0]);
        if (from.array || to.array || (from.kind == Ty::Struct) != (to.kind == Ty::Struct) ||
            (from.kind == Ty::Struct && from.st != to.st)) {
            if (from.kind != Ty::Scalar || to.kind != Ty::Struct || to.array) return aggregateConvert(from, to, x);
        }
        if (to.kind == Ty::Struct) {
            // (S)0: every member from the scalar.
            std::function<std::string(const Ty&)> fill = [&](const Ty& t) -> std::string {
                if (t.array) {
                    std::string s = typeWithArray(t) + "(";
                    for (int i = 0; i < t.array; ++i) s += (i ? ", " : "") + fill(t.element());
                    return s + ")";
                }
                if (t.kind == Ty::Struct) {
                    std::string s = type(t) + "(";
                    for (size_t i = 0; i < t.st->fields.size(); ++i) s += (i ? ", " : "") + fill(t.st->fields[i].type);
                    return s + ")";
                }
                if (t.kind == Ty::Matrix) return splatMatrix(t, "float(" + x + ")");
                return type(t) + "(" + x + ")";
            };
            return fill(to);
        }
        if (to.kind == Ty::Sampler) return x;
        // Literals print in the type wanted: 1.0 rather than float(1).
        if (to.kind == Ty::Scalar && to.base == Base::Float && e.args[0]->kind == ExprKind::IntLit)
            return floatText(double(e.args[0]->ival));
        bool sameShape = from.kind == to.kind && from.rows == to.rows && from.cols == to.cols;
        if (!sameShape && from.isNumeric() && (isThinMatrix(to) || (isThinMatrix(from) && to.kind != Ty::Matrix)))
            return thinConvert(from, to, x);
        if ((from.kind == Ty::Scalar || (from.kind == Ty::Vector && from.cols == 1)) && to.kind == Ty::Matrix)
            return splatMatrix(to, "float(" + x + ")");
        // Float to int rounds toward zero; the value stays a float.
        if (to.base == Base::Int && from.base == Base::Float && from.kind != Ty::Matrix && to.kind != Ty::Matrix) {
            x = "trunc(" + x + ")";
            if (from.kind == to.kind && from.cols == to.cols) return x;
        }
        // A matrix to a vector or scalar: GLSL consumes a matrix argument
        // column by column, which is HLSL's row by row.
        return type(to) + "(" + x + ")";
    }
    // Every element x, evaluating x once (matRxC(x) alone would be diagonal).
    std::string splatMatrix(const Ty& t, const std::string& x) { return "(" + type(t) + "(0.0) + " + x + ")"; }

    // A helper function made once per stage, then called.
    std::string helperCall(const std::string& name, const std::string& definition,
                           const std::vector<std::string>& args) {
        if (!m_functionHelpers.count(name)) {
            m_functionHelpers[name] = definition;
            m_functionHelperOrder.push_back(name);
        }
        std::string call = name + "(";
        for (size_t k = 0; k < args.size(); ++k) call += (k ? ", " : "") + args[k];
        return call + ")";
    }

    // A thin matrix's constructor from its elements, zeros in the padding.
    std::string thinMatrix(const Ty& t, const std::function<std::string(int, int)>& element) {
        std::string s = type(t) + "(";
        for (int i = 0; i < padded(t.rows); ++i)
            for (int j = 0; j < padded(t.cols); ++j)
                s += std::string(i || j ? ", " : "") + (i < t.rows && j < t.cols ? element(i, j) : "0.0");
        return s + ")";
    }
    static std::string shape(const Ty& t) {
        if (t.kind == Ty::Matrix) return std::to_string(t.rows) + "x" + std::to_string(t.cols);
        return t.kind == Ty::Scalar ? "1" : std::to_string(t.cols);
    }
    // A value of numeric type `from` as the thin matrix type `to`, or a
    // thin matrix as a vector or scalar: element by element, row-major.
    std::string thinConvert(const Ty& from, const Ty& to, const std::string& x) {
        std::string name = "fx_thin_" + shape(from) + "_" + shape(to);
        Ty f = from.withBase(Base::Float);
        std::string param = type(f) + " x";
        auto elementOf = [&](int k) -> std::string {
            if (f.kind == Ty::Scalar || (f.kind == Ty::Vector && f.cols == 1)) return "x";
            if (f.kind == Ty::Vector) return "x[" + std::to_string(k) + "]";
            return "x[" + std::to_string(k / f.cols) + "][" + std::to_string(k % f.cols) + "]";
        };
        std::string body;
        if (to.kind == Ty::Matrix) {
            body = thinMatrix(to.withBase(Base::Float), [&](int r, int c) {
                return f.kind == Ty::Matrix ? "x[" + std::to_string(r) + "][" + std::to_string(c) + "]"
                                            : elementOf(r * to.cols + c);
            });
        } else {
            int n = to.components();
            body = vecName(Base::Float, n) + "(";
            for (int k = 0; k < n; ++k) body += (k ? ", " : "") + elementOf(k);
            body += ")";
        }
        std::string call = helperCall(
            name, type(to.withBase(Base::Float)) + " " + name + "(" + param + ") { return " + body + "; }\n", {x});
        return to.base == Base::Bool && to.kind != Ty::Matrix ? type(to) + "(" + call + ")" : call;
    }
    // A thin matrix parameter is uploaded as a vector of its elements.
    std::string unpackThin(const std::string& u, const Ty& t) {
        Ty v = t.rows * t.cols == 1 ? Ty::scalar(Base::Float) : Ty::vector(Base::Float, t.rows * t.cols);
        return thinConvert(v, t, u);
    }
    // A thin matrix parameter, or an array of them partly indexed: what
    // is uploaded as vectors.
    static bool thinParameter(const Expr& e) {
        const Expr* b = &e;
        while (b->kind == ExprKind::Index && b->args[0]->type.array) b = b->args[0].get();
        return b->kind == ExprKind::Name && b->var && b->var->global && b->var->parameter >= 0 &&
               isThinMatrix(b->var->type.innermost());
    }

    std::string swizzle(const Expr& e) {
        const Expr& a = *e.args[0];
        if (a.type.kind == Ty::Matrix) {
            auto elem = [&](uint8_t s) {
                return operand(a) + "[" + std::to_string(s / 4) + "][" + std::to_string(s % 4) + "]";
            };
            if (e.swizzle.size() == 1) return elem(e.swizzle[0]);
            std::string s = type(e.type) + "(";
            for (size_t i = 0; i < e.swizzle.size(); ++i) s += (i ? ", " : "") + elem(e.swizzle[i]);
            return s + ")";
        }
        if (a.type.kind == Ty::Scalar || (a.type.kind == Ty::Vector && a.type.cols == 1)) { // float1 is a GLSL float
            if (e.swizzle.size() == 1) return ex(a);
            return type(e.type) + "(" + ex(a) + ")";
        }
        std::string s = operand(a) + ".";
        for (uint8_t c : e.swizzle) s += "xyzw"[c];
        return s;
    }

    std::string compare(const std::string& op, const Expr& e) {
        const Ty& t = e.args[0]->type;
        std::string a = ex(*e.args[0]), b = ex(*e.args[1]);
        const char* f = op == "<"    ? "lessThan"
                        : op == ">"  ? "greaterThan"
                        : op == "<=" ? "lessThanEqual"
                        : op == ">=" ? "greaterThanEqual"
                        : op == "==" ? "equal"
                                     : "notEqual";
        if (t.kind == Ty::Matrix) {
            // Per component into a bool matrix (a GLSL float matrix of 0 and 1).
            using R = IntrinsicRule;
            static const IntrinsicRow rows[] = {
                {"lessThan", 2, R::ToBool, nullptr, "lessThan($0, $1)", nullptr},
                {"greaterThan", 2, R::ToBool, nullptr, "greaterThan($0, $1)", nullptr},
                {"lessThanEqual", 2, R::ToBool, nullptr, "lessThanEqual($0, $1)", nullptr},
                {"greaterThanEqual", 2, R::ToBool, nullptr, "greaterThanEqual($0, $1)", nullptr},
                {"equal", 2, R::ToBool, nullptr, "equal($0, $1)", nullptr},
                {"notEqual", 2, R::ToBool, nullptr, "notEqual($0, $1)", nullptr},
            };
            for (const IntrinsicRow& row : rows)
                if (std::string(row.name) == f) return matrixHelper(row, t, e.type, {a, b});
        }
        if (t.kind == Ty::Vector && t.cols > 1) return std::string(f) + "(" + a + ", " + b + ")";
        return "(" + a + " " + op + " " + b + ")";
    }

    std::string binary(const Expr& e) {
        const std::string& op = e.name;
        const Ty& t = e.args[0]->type;
        if (op == "<" || op == ">" || op == "<=" || op == ">=" || op == "==" || op == "!=") return compare(op, e);
        std::string a = ex(*e.args[0]), b = ex(*e.args[1]);
        if (op == ",") return "(" + a + ", " + b + ")";
        if ((op == "&&" || op == "||") && t.kind == Ty::Vector && t.cols > 1) {
            std::string u = "uvec" + std::to_string(t.cols);
            return type(t) + "(" + u + "(" + a + ") " + (op == "&&" ? "&" : "|") + " " + u + "(" + b + "))";
        }
        if (op == "*" && t.kind == Ty::Matrix) return "matrixCompMult(" + a + ", " + b + ")";
        if (op == "%") {
            // The remainder takes the dividend's sign, for ints as for floats.
            m_helpers.insert("fmod");
            if (t.kind == Ty::Matrix) return matrixHelper(*findIntrinsic("fmod"), t, t, {a, b});
            return "fx_fmod(" + a + ", " + b + ")";
        }
        if (op == "/" && t.base == Base::Int) return "trunc(" + a + " / " + b + ")";
        if (op == "/" && isThinMatrix(t)) return matrixHelper(divideRow(), t, t, {a, b});
        if (isBitwise(op)) return bitwise(op, a, b, e.type);
        return "(" + a + " " + op + " " + b + ")";
    }

    // Division as a per-column operation: 0 / 0 would fill a thin matrix's padding.
    static const IntrinsicRow& divideRow() {
        static const IntrinsicRow row = {"divide", 2, IntrinsicRule::Float, nullptr, "($0 / $1)", nullptr};
        return row;
    }

    static bool isBitwise(const std::string& op) {
        return op == "&" || op == "|" || op == "^" || op == "<<" || op == ">>";
    }
    // a op b on the two's complement of whole numbers held in floats.
    std::string bitwise(const std::string& op, const std::string& a, const std::string& b, const Ty& t) {
        std::string it = intVecName(t.kind == Ty::Scalar ? 1 : t.cols);
        return type(t) + "(" + it + "(" + a + ") " + op + " " + it + "(" + b + "))";
    }

    // m._m00_m11 = v: the elements one by one, in a helper that takes the
    // matrix in and out and gives back the value written.
    std::string matrixSwizzleAssign(const Expr& e) {
        const Expr& sw = *e.args[0];
        const Ty& m = sw.args[0]->type;
        const Ty& t = e.type;
        std::string pattern;
        for (uint8_t c : sw.swizzle) pattern += std::to_string(c / 4) + std::to_string(c % 4);
        std::string name = "fx_mset_" + shape(m) + "_" + pattern;
        std::string V = type(t), def = V + " " + name + "(inout " + type(m) + " m, " + V + " v) { ";
        for (size_t i = 0; i < sw.swizzle.size(); ++i)
            def += "m[" + std::to_string(sw.swizzle[i] / 4) + "][" + std::to_string(sw.swizzle[i] % 4) + "] = v." +
                   "xyzw"[i] + "; ";
        def += "return v; }\n";
        std::string target = ex(*sw.args[0]), value = ex(*e.args[1]);
        const std::string& op = e.name;
        if (op != "=") {
            std::string plain = op.substr(0, op.size() - 1), read = swizzle(sw);
            if (plain == "%") {
                m_helpers.insert("fmod");
                value = "fx_fmod(" + read + ", " + value + ")";
            } else if (plain == "/" && t.base == Base::Int) {
                value = "trunc(" + read + " / " + value + ")";
            } else if (isBitwise(plain)) {
                value = bitwise(plain, read, value, t);
            } else {
                value = "(" + read + " " + plain + " " + value + ")";
            }
        }
        return helperCall(name, def, {target, value});
    }

    std::string assign(const Expr& e) {
        const std::string& op = e.name;
        const Ty& t = e.args[0]->type;
        const Expr& lhs = *e.args[0];
        if (lhs.kind == ExprKind::Swizzle && lhs.swizzle.size() > 1 && lhs.args[0]->type.kind == Ty::Matrix)
            return matrixSwizzleAssign(e);
        if (lhs.kind == ExprKind::Convert) return castAssign(e);
        return compound(op, ex(*e.args[0]), ex(*e.args[1]), t);
    }
    // `a op= b` for a place `a` of type `t`, both already printed.
    std::string compound(const std::string& op, const std::string& a, const std::string& b, const Ty& t) {
        if (op == "*=" && t.kind == Ty::Matrix) return "(" + a + " = matrixCompMult(" + a + ", " + b + "))";
        if (op == "%=") {
            m_helpers.insert("fmod");
            if (t.kind == Ty::Matrix) return "(" + a + " = " + matrixHelper(*findIntrinsic("fmod"), t, t, {a, b}) + ")";
            return "(" + a + " = fx_fmod(" + a + ", " + b + "))";
        }
        if (op == "/=" && t.base == Base::Int) return "(" + a + " = trunc(" + a + " / " + b + "))";
        if (op == "/=" && isThinMatrix(t)) return "(" + a + " = " + matrixHelper(divideRow(), t, t, {a, b}) + ")";
        std::string plain = op.substr(0, op.size() - 1);
        if (isBitwise(plain)) return "(" + a + " = " + bitwise(plain, a, b, t) + ")";
        return "(" + a + " " + op + " " + b + ")";
    }
    // `(T)x op= r`: a helper takes the place x once, works the value out as
    // a T and writes its numbers back into x's first ones, converted.
    std::string castAssign(const Expr& e) {
        const Expr& cast = *e.args[0];
        const Ty& place = cast.args[0]->type;
        const Ty& to = cast.type;
        std::string key = typeName(place) + " <- " + typeName(to) + " " + e.name;
        auto it = m_castNames.find(key);
        if (it == m_castNames.end())
            it = m_castNames.emplace(key, "fx_store_" + std::to_string(m_castNames.size())).first;
        std::vector<std::pair<std::string, Base>> xs, vs;
        scalarsOf("x", place, xs);
        scalarsOf("v", to, vs);
        std::string body = "    " + typeWithArray(to) + " v = ";
        if (e.name == "=") {
            body += "r;\n";
        } else {
            size_t next = 0;
            body += buildFrom(to, xs, next) + ";\n    " + compound(e.name, "v", "r", to) + ";\n";
        }
        for (size_t k = 0; k < vs.size() && k < xs.size(); ++k) {
            size_t one = k;
            body += "    " + xs[k].first + " = " + buildFrom(Ty::scalar(xs[k].second), vs, one) + ";\n";
        }
        std::string def = typeWithArray(to) + " " + it->second + "(inout " + type(place) + " x" + arrayDims(place) +
                          ", " + type(to) + " r" + arrayDims(to) + ")\n{\n" + body + "    return v;\n}\n";
        return helperCall(it->second, def, {ex(*cast.args[0]), ex(*e.args[1])});
    }

    std::string args(const Expr& e, size_t from = 0) {
        std::string s;
        for (size_t i = from; i < e.args.size(); ++i) s += (i > from ? ", " : "") + ex(*e.args[i]);
        return s;
    }

    std::string textureCall(const Expr& e) {
        const std::string& n = e.name;
        std::string s = ex(*e.args[0]);
        std::string t = e.args.size() > 1 ? ex(*e.args[1]) : "";
        bool is1D = n.compare(0, 5, "tex1D") == 0;
        bool is2D = n.compare(0, 5, "tex2D") == 0;
        std::string sub = is1D ? ".x" : is2D ? ".xy" : ".xyz";
        std::string tt = operand(*e.args[1]);
        if (n.find("lod") != std::string::npos) return "textureLod(" + s + ", " + tt + sub + ", " + tt + ".w)";
        if (n.find("bias") != std::string::npos) return "texture(" + s + ", " + tt + sub + ", " + tt + ".w)";
        if (n.find("proj") != std::string::npos) {
            if (n.compare(0, 7, "texCUBE") == 0) return "texture(" + s + ", " + tt + ".xyz / " + tt + ".w)";
            return "textureProj(" + s + ", " + t + ")";
        }
        if (n.find("grad") != std::string::npos) return "textureGrad(" + s + ", " + args(e, 1) + ")";
        return "texture(" + s + ", " + t + ")";
    }

    std::string intrinsic(const Expr& e) {
        const std::string& n = e.name;
        if (e.intrinsic == Intrinsic::Texture) return textureCall(e);
        if (e.intrinsic == Intrinsic::Mul) {
            const Ty& a = e.args[0]->type;
            const Ty& b = e.args[1]->type;
            std::string x = ex(*e.args[0]), y = ex(*e.args[1]);
            if (a.kind == Ty::Scalar || b.kind == Ty::Scalar) return "(" + x + " * " + y + ")";
            if (a.kind == Ty::Vector && b.kind == Ty::Vector) return "dot(" + x + ", " + y + ")";
            // Column k of a GLSL matrix is HLSL row k. A thin operand gives a
            // padded result, whose first component is the one wanted; a
            // one-component vector is a GLSL float.
            if (b.kind == Ty::Matrix && a.kind != Ty::Matrix) {
                std::string r =
                    b.rows == 1 ? "(" + x + " * " + operand(*e.args[1]) + "[0])" : "(" + y + " * " + x + ")";
                return b.cols == 1 ? r + ".x" : r;
            }
            if (a.kind == Ty::Matrix && b.kind != Ty::Matrix) {
                std::string r = a.cols == 1 ? "(transpose(" + x + ")[0] * " + y + ")" : "(" + y + " * " + x + ")";
                return a.rows == 1 ? r + ".x" : r;
            }
            return "(" + y + " * " + x + ")";
        }
        const IntrinsicRow* row = e.row;
        if (!row) {
            error(e, "'" + n + "' cannot be used in a shader");
            return "0";
        }
        std::vector<std::string> a;
        for (const ExprPtr& x : e.args) a.push_back(ex(*x));
        if (row->helper) m_helpers.insert(row->helper);
        const Ty& t0 = e.args[0]->type;
        if (row->rule == IntrinsicRule::AllAny) {
            if (t0.kind == Ty::Scalar) return a[0];
            if (t0.kind == Ty::Matrix) return matrixHelper(*row, t0, e.type, a);
        }
        // GLSL's functions take no matrices: those go column by column.
        if (componentWise(row->rule) && t0.kind == Ty::Matrix) return matrixHelper(*row, t0, e.type, a);
        if (row->rule == IntrinsicRule::Determinant && t0.rows == 1) return operand(*e.args[0]) + "[0][0]";
        return spell(row->glsl, a);
    }

    // `row` applied to each column of matrices of type `t`, in a function
    // of its own so that every argument is evaluated once. The padding of a
    // thin matrix stays zero.
    std::string matrixHelper(const IntrinsicRow& row, const Ty& t, const Ty& result,
                             const std::vector<std::string>& a) {
        std::string T = type(t), col = vecName(Base::Float, padded(t.cols));
        std::string name = std::string("fx_m_") + row.name + "_" + shape(t);
        std::string params, body, def;
        for (size_t k = 0; k < a.size(); ++k) params += (k ? ", " : "") + T + " a" + std::to_string(k);
        if (row.rule == IntrinsicRule::AllAny) {
            const char* join = std::string(row.name) == "all" ? " && " : " || ";
            for (int i = 0; i < t.rows; ++i) {
                std::string c = "a0[" + std::to_string(i) + "]";
                if (t.cols == 1) c += ".x";
                std::string test = t.cols == 1 ? "(" + c + " != 0.0)"
                                               : std::string(row.name) + "(notEqual(" + c + ", " + col + "(0.0)))";
                body += (i ? join : "") + test;
            }
            def = "bool " + name + "(" + params + ") { return " + body + "; }\n";
        } else {
            for (int i = 0; i < padded(t.rows); ++i) {
                std::string c;
                if (i >= t.rows) {
                    c = col + "(0.0)";
                } else {
                    std::vector<std::string> cols;
                    for (size_t k = 0; k < a.size(); ++k) {
                        std::string v = "a";
                        v += std::to_string(k);
                        v += '[';
                        v += std::to_string(i);
                        v += ']';
                        cols.push_back(std::move(v));
                    }
                    c = spell(row.glsl, cols);
                    if (result.base == Base::Bool) c = col + "(" + c + ")";
                    if (t.cols == 1) c = "vec2(" + c + ".x, 0.0)";
                }
                body += (i ? ", " : "") + c;
            }
            def = type(result) + " " + name + "(" + params + ") { return " + type(result) + "(" + body + "); }\n";
        }
        return helperCall(name, def, a);
    }

    std::string call(const Expr& e) {
        if (e.intrinsic != Intrinsic::None) return intrinsic(e);
        const FuncDecl* f = e.func;
        if (f && !f->body && f->definition) f = f->definition;
        auto it = m_funcNames->find(f);
        std::string name = it != m_funcNames->end() ? it->second : safe(e.name);
        return name + "(" + args(e) + ")";
    }

    // Printing may repeat an operand (matrix swizzles); a hostile nesting of
    // them would grow without end, so an expression has a size limit.
    static constexpr size_t kMaxExpressionText = 1 << 20;

    std::string ex(const Expr& e) {
        if (m_failed) return "0";
        std::string s = print(e);
        if (s.size() > kMaxExpressionText) {
            error(e, "expression too complex to generate");
            return "0";
        }
        return s;
    }

    std::string print(const Expr& e) {
        switch (e.kind) {
        case ExprKind::IntLit: return floatText(double(e.ival));
        case ExprKind::FloatLit: return floatText(e.fval);
        case ExprKind::BoolLit: return e.ival ? "true" : "false";
        case ExprKind::Name: {
            if (e.var && e.var->isStatic && !e.var->global) return staticName(*e.var);
            if (e.var && m_intCounters.count(e.var)) return "float(" + safe(e.name) + ")";
            std::string index;
            std::string path = structParamPath(e, index);
            if (!path.empty()) return structValue(path, e.type, index);
            if (thinParameter(e) && !e.type.array) return unpackThin(safe(e.name), e.type);
            return safe(e.name);
        }
        case ExprKind::Unary: {
            const Ty& t = e.args[0]->type;
            if (e.name == "!" && t.kind == Ty::Vector && t.cols > 1) return "not(" + ex(*e.args[0]) + ")";
            if (e.name == "~") {
                std::string it = intVecName(t.kind == Ty::Scalar ? 1 : t.cols);
                return type(t) + "(~" + it + "(" + ex(*e.args[0]) + "))";
            }
            return "(" + e.name + operand(*e.args[0]) + ")";
        }
        case ExprKind::Postfix: return "(" + operand(*e.args[0]) + e.name + ")";
        case ExprKind::Binary: return binary(e);
        case ExprKind::Assign: return assign(e);
        case ExprKind::Ternary: {
            const Ty& c = e.args[0]->type;
            if (c.kind == Ty::Vector && c.cols > 1)
                return "mix(" + ex(*e.args[2]) + ", " + ex(*e.args[1]) + ", " + ex(*e.args[0]) + ")";
            // Both sides are evaluated, as this generation's hardware does;
            // that shows only where one of them has side effects, and there
            // a function call evaluates both.
            if (sideEffects(*e.args[1]) || sideEffects(*e.args[2])) {
                m_selects.insert(typeWithArray(e.type));
                return "fx_select(" + args(e) + ")";
            }
            return "(" + ex(*e.args[0]) + " ? " + ex(*e.args[1]) + " : " + ex(*e.args[2]) + ")";
        }
        case ExprKind::Call: return call(e);
        case ExprKind::Construct:
            // The checker spreads a thin matrix's arguments into its elements.
            if (isThinMatrix(e.type) && !e.type.array && e.args.size() == size_t(e.type.rows * e.type.cols) &&
                e.args.size() > 1)
                return thinMatrix(e.type, [&](int r, int c) { return ex(*e.args[size_t(r * e.type.cols + c)]); });
            return (e.type.array ? typeWithArray(e.type) : type(e.type)) + "(" + args(e) + ")";
        case ExprKind::Member: {
            std::string index;
            std::string path = structParamPath(e, index);
            if (!path.empty()) {
                return structValue(path, e.type, index);
            }
            return operand(*e.args[0]) + "." + safe(e.name);
        }
        case ExprKind::Swizzle: return swizzle(e);
        case ExprKind::Index: {
            const Ty& t = e.args[0]->type;
            if (t.array && t.kind == Ty::Struct) {
                std::string index;
                std::string path = structParamPath(e, index);
                if (!path.empty()) {
                    return structValue(path, e.type, index);
                }
            }
            if (!t.array && t.kind == Ty::Vector && t.cols == 1) return ex(*e.args[0]); // a float1's only element
            std::string s = operand(*e.args[0]) + "[" + indexText(*e.args[1]) + "]";
            if (t.array && !e.type.array && thinParameter(*e.args[0])) return unpackThin(s, e.type);
            return !t.array && t.kind == Ty::Matrix && t.cols == 1 ? s + ".x" : s;
        }
        case ExprKind::Convert: return convert(e);
        default: error(e, "this expression cannot be used in a shader"); return "0";
        }
    }
    // ------------------------------------------------------------ counted loops

    std::set<const VarDecl*> m_intCounters;

    static const Expr& bare(const Expr& e) {
        const Expr* x = &e;
        while (x->kind == ExprKind::Convert && x->args[0]->type.kind == Ty::Scalar &&
               x->args[0]->type.base != Base::Bool)
            x = x->args[0].get();
        return *x;
    }
    // A whole-number literal, possibly negated, within int range.
    static bool intLiteral(const Expr& e, int64_t& v) {
        const Expr& x = bare(e);
        if (x.kind == ExprKind::IntLit) {
            v = x.ival;
            return v <= 0x7fffffff;
        }
        if (x.kind == ExprKind::Unary && x.name == "-" && intLiteral(*x.args[0], v)) {
            v = -v;
            return true;
        }
        return false;
    }
    static bool isName(const Expr& e, const VarDecl* v) {
        const Expr& x = bare(e);
        return x.kind == ExprKind::Name && x.var == v;
    }
    // Whether anything in `e` writes `v`.
    static bool writes(const Expr& e, const VarDecl* v) {
        auto root = [&](const Expr& x) {
            const Expr* r = &x;
            while ((r->kind == ExprKind::Swizzle || r->kind == ExprKind::Index || r->kind == ExprKind::Member ||
                    r->kind == ExprKind::Convert) &&
                   !r->args.empty())
                r = r->args[0].get();
            return r->kind == ExprKind::Name && r->var == v;
        };
        if ((e.kind == ExprKind::Assign || e.kind == ExprKind::Postfix ||
             (e.kind == ExprKind::Unary && (e.name == "++" || e.name == "--"))) &&
            root(*e.args[0]))
            return true;
        if (e.kind == ExprKind::Call)
            for (size_t i = 0; i < e.args.size(); ++i) {
                bool out = e.func
                               ? i < e.func->params.size() && e.func->params[i]->isOut
                               : (e.name == "sincos" && i > 0) || ((e.name == "modf" || e.name == "frexp") && i == 1);
                if (out && root(*e.args[i])) return true;
            }
        for (const ExprPtr& a : e.args)
            if (a && writes(*a, v)) return true;
        return false;
    }
    static bool writes(const Stmt& s, const VarDecl* v) {
        for (const ExprPtr* e : {&s.expr, &s.step})
            if (*e && writes(**e, v)) return true;
        for (const auto& d : s.decls)
            if (d->init && writes(*d->init, v)) return true;
        for (const auto& b : s.body)
            if (b && writes(*b, v)) return true;
        for (const StmtPtr* b : {&s.then, &s.otherwise})
            if (*b && writes(**b, v)) return true;
        return false;
    }
    // A loop `for (int i = first; i < bound; i++)`: first and bound integer
    // literals, the comparison <, <=, >, >= or !=, the step ++, --, += or -=
    // of one, and i written nowhere else.
    struct CountedLoop {
        const VarDecl* counter = nullptr;
        int64_t first = 0;
        int64_t bound = 0;
        int64_t step = 1;
        std::string compare;
        bool holds(int64_t v) const {
            return compare == "<"    ? v < bound
                   : compare == "<=" ? v <= bound
                   : compare == ">"  ? v > bound
                   : compare == ">=" ? v >= bound
                                     : v != bound;
        }
    };
    static std::optional<CountedLoop> countedLoop(const Stmt& s) {
        if (!s.body[0] || s.body[0]->kind != Stmt::Decl || s.body[0]->decls.size() != 1 || !s.expr || !s.step)
            return std::nullopt;
        CountedLoop loop;
        const VarDecl* v = s.body[0]->decls[0].get();
        if (v->type != Ty::scalar(Base::Int) || v->isStatic || !v->init || !intLiteral(*v->init, loop.first))
            return std::nullopt;
        const Expr& c = *s.expr;
        const Expr& cond = c.kind == ExprKind::Convert ? *c.args[0] : c; // to bool
        static const std::set<std::string> compares = {"<", "<=", ">", ">=", "!="};
        if (cond.kind != ExprKind::Binary || !compares.count(cond.name) || !isName(*cond.args[0], v) ||
            !intLiteral(*cond.args[1], loop.bound))
            return std::nullopt;
        const Expr& st = *s.step;
        int64_t by = 0;
        bool step = ((st.kind == ExprKind::Postfix || st.kind == ExprKind::Unary) &&
                     (st.name == "++" || st.name == "--") && isName(*st.args[0], v)) ||
                    (st.kind == ExprKind::Assign && (st.name == "+=" || st.name == "-=") && isName(*st.args[0], v) &&
                     intLiteral(*st.args[1], by) && by == 1);
        if (!step || writes(*s.then, v) || writes(cond, v)) return std::nullopt;
        loop.counter = v;
        loop.compare = cond.name;
        loop.step = (st.name == "++" || st.name == "+=") ? 1 : -1;
        return loop;
    }
    // Whether `s` holds a break or continue of the loop around it (those of
    // loops inside it are theirs).
    static bool jumpsOut(const Stmt& s) {
        if (s.kind == Stmt::Break || s.kind == Stmt::Continue) return true;
        if (s.kind == Stmt::For || s.kind == Stmt::While || s.kind == Stmt::Do) return false;
        for (const auto& b : s.body)
            if (b && jumpsOut(*b)) return true;
        for (const StmtPtr* b : {&s.then, &s.otherwise})
            if (*b && jumpsOut(**b)) return true;
        return false;
    }
    // An [unroll] counted loop, written out: the body once for each value of
    // the counter, which is a constant there. A driver may keep a loop a
    // loop, and then pays on every pass for what the constant would fold
    // away (the tap offsets, the table lookups). Loops with a break or
    // continue, or more than maxUnrolled passes, stay loops.
    bool unrolled(const Stmt& s, const CountedLoop& loop, std::string& out, int depth) {
        constexpr int maxUnrolled = 256;
        std::vector<int64_t> values;
        for (int64_t v = loop.first; loop.holds(v); v += loop.step)
            if (values.size() == maxUnrolled) return false;
            else values.push_back(v);
        if (jumpsOut(*s.then)) return false;
        for (int64_t v : values) {
            indent(out, depth);
            out += "{\n";
            indent(out, depth + 1);
            out += "const int " + safe(loop.counter->name) + " = " + std::to_string(v) + ";\n";
            body(*s.then, out, depth + 1);
            indent(out, depth);
            out += "}\n";
        }
        return true;
    }
    std::string counterStep(const Expr& st) {
        std::string n = safe(bare(*st.args[0]).var->name);
        if (st.kind == ExprKind::Assign) return n + " " + st.name + " 1";
        return st.kind == ExprKind::Postfix ? n + st.name : st.name + n;
    }

    static bool sideEffects(const Expr& e) {
        if (e.kind == ExprKind::Assign || e.kind == ExprKind::Postfix) return true;
        if (e.kind == ExprKind::Unary && (e.name == "++" || e.name == "--")) return true;
        if (e.kind == ExprKind::Call && (e.func || e.name == "sincos" || e.name == "modf" || e.name == "frexp"))
            return true;
        for (const ExprPtr& a : e.args)
            if (a && sideEffects(*a)) return true;
        return false;
    }

    std::string staticName(const VarDecl& v) {
        auto it = m_staticNames->find(&v);
        return it != m_staticNames->end() ? it->second : safe(v.name);
    }

    // GLSL indexes with an int; the index is a whole number in a float.
    std::string indexText(const Expr& i) {
        const Expr* lit = &i;
        while (lit->kind == ExprKind::Convert) lit = lit->args[0].get();
        if (lit->kind == ExprKind::IntLit) return std::to_string(lit->ival);
        if (lit->kind == ExprKind::Name && m_intCounters.count(lit->var)) return safe(lit->name);
        return "int(" + ex(i) + ")";
    }

    // ------------------------------------------------------------ statements

    void indent(std::string& out, int depth) { out.append(size_t(depth) * 4, ' '); }

    // An expression whose value is dropped prints without its outer
    // parentheses: `x = y;` rather than `(x = y);`.
    std::string statementExpr(const Expr& e) {
        std::string s = ex(e);
        if ((e.kind == ExprKind::Assign || e.kind == ExprKind::Postfix || e.kind == ExprKind::Unary) && s.size() > 2 &&
            s.front() == '(' && s.back() == ')') {
            int depth = 0;
            for (size_t i = 0; i + 1 < s.size(); ++i) {
                depth += s[i] == '(' ? 1 : s[i] == ')' ? -1 : 0;
                if (depth == 0) return s; // the first parenthesis closes early: not one group
            }
            return s.substr(1, s.size() - 2);
        }
        return s;
    }

    std::string declaration(const VarDecl& v) {
        std::string s = type(v.type.element(), &v) + " " + safe(v.name);
        s += arrayDims(v.type);
        if (v.init) s += " = " + ex(*v.init);
        return s;
    }

    void stmt(const Stmt& s, std::string& out, int depth) {
        switch (s.kind) {
        case Stmt::Block:
            indent(out, depth);
            out += "{\n";
            for (auto& b : s.body)
                if (b) stmt(*b, out, depth + 1);
            indent(out, depth);
            out += "}\n";
            break;
        case Stmt::Decl:
            for (auto& d : s.decls) {
                if (d->isStatic) {
                    // Declared with the globals; only a computed initial value stays here.
                    if (!d->initOnce) continue;
                    std::string n = staticName(*d);
                    indent(out, depth);
                    out += "if (!" + n + "_set) { " + n + " = " + ex(*d->init) + "; " + n + "_set = true; }\n";
                    continue;
                }
                indent(out, depth);
                out += (d->isConst ? "const " : "") + declaration(*d) + ";\n";
            }
            break;
        case Stmt::ExprS:
            indent(out, depth);
            out += statementExpr(*s.expr) + ";\n";
            break;
        case Stmt::If:
            indent(out, depth);
            out += "if (" + ex(*s.expr) + ")\n";
            body(*s.then, out, depth);
            if (s.otherwise) {
                indent(out, depth);
                out += "else\n";
                body(*s.otherwise, out, depth);
            }
            break;
        case Stmt::For: {
            // The init statement goes before the loop, in a block of its own,
            // so that any declaration list is valid GLSL.
            indent(out, depth);
            out += "{\n";
            if (const std::optional<CountedLoop> loop = countedLoop(s)) {
                const VarDecl* c = loop->counter;
                // An int counter from an integer to an integer bound by an
                // integer step, written nowhere else, holds small whole
                // numbers: as a GLSL int it means the same, and the driver
                // can see the trip count (and unroll). Elsewhere it reads as
                // the float it is.
                m_intCounters.insert(c);
                if (s.unroll && unrolled(s, *loop, out, depth + 1)) {
                    indent(out, depth);
                    out += "}\n";
                    break;
                }
                indent(out, depth + 1);
                out += "int " + safe(c->name) + " = " + std::to_string(loop->first) + ";\n";
                indent(out, depth + 1);
                out += "for (; " + safe(c->name) + " " + loop->compare + " " + std::to_string(loop->bound) + "; " +
                       counterStep(*s.step) + ")\n";
                body(*s.then, out, depth + 1);
                indent(out, depth);
                out += "}\n";
                break;
            }
            if (s.body[0]) stmt(*s.body[0], out, depth + 1);
            indent(out, depth + 1);
            out += "for (; " + (s.expr ? ex(*s.expr) : std::string("true")) + "; " +
                   (s.step ? statementExpr(*s.step) : "") + ")\n";
            body(*s.then, out, depth + 1);
            indent(out, depth);
            out += "}\n";
            break;
        }
        case Stmt::While:
            indent(out, depth);
            out += "while (" + ex(*s.expr) + ")\n";
            body(*s.then, out, depth);
            break;
        case Stmt::Do:
            indent(out, depth);
            out += "do\n";
            body(*s.then, out, depth);
            indent(out, depth);
            out += "while (" + ex(*s.expr) + ");\n";
            break;
        case Stmt::Switch:
            indent(out, depth);
            out += "switch (int(" + ex(*s.expr) + "))\n";
            indent(out, depth);
            out += "{\n";
            for (auto& b : s.body) stmt(*b, out, depth + 1);
            indent(out, depth + 1);
            out += "break;\n"; // GLSL wants a statement after the last label
            indent(out, depth);
            out += "}\n";
            break;
        case Stmt::Case:
            indent(out, depth - 1);
            out += s.expr ? "case " + std::to_string(s.caseValue) + ":\n" : std::string("default:\n");
            break;
        case Stmt::Break:
            indent(out, depth);
            out += "break;\n";
            break;
        case Stmt::Continue:
            indent(out, depth);
            out += "continue;\n";
            break;
        case Stmt::Discard:
            indent(out, depth);
            out += "discard;\n";
            break;
        case Stmt::Return:
            indent(out, depth);
            out += s.expr ? "return " + ex(*s.expr) + ";\n" : "return;\n";
            break;
        case Stmt::Empty: break;
        }
    }
    void body(const Stmt& s, std::string& out, int depth) {
        if (s.kind == Stmt::Block) stmt(s, out, depth);
        else {
            indent(out, depth);
            out += "{\n";
            stmt(s, out, depth + 1);
            indent(out, depth);
            out += "}\n";
        }
    }

    std::string signature(const FuncDecl& f, const std::string& name) {
        std::string s = (f.ret.kind == Ty::Void ? std::string("void") : typeWithArray(f.ret)) + " " + name + "(";
        for (size_t i = 0; i < f.params.size(); ++i) {
            const VarDecl& p = *f.params[i];
            if (i) s += ", ";
            if (p.isOut) s += p.isIn ? "inout " : "out ";
            s += type(p.type.element(), &p) + " " + safe(p.name);
            s += arrayDims(p.type);
        }
        return s + ")";
    }

    std::string helpers() {
        std::string s;
        const char* floats[] = {"float", "vec2", "vec3", "vec4"};
        const char* ints[] = {"int", "ivec2", "ivec3", "ivec4"};
        const char* bools[] = {"bool", "bvec2", "bvec3", "bvec4"};
        for (int i = 0; i < 4; ++i) {
            std::string T = floats[i];
            if (m_helpers.count("fmod"))
                s += T + " fx_fmod(" + T + " x, " + T + " y) { return x - y * trunc(x / y); }\n";
            if (m_helpers.count("atan2")) {
                // +pi for a zero y of either sign, as the hardware gives it.
                std::string c = i == 0
                                    ? "y == 0.0 && x < 0.0"
                                    : std::string(bools[i]) + "(uvec" + std::to_string(i + 1) + "(equal(y, " + T +
                                          "(0.0))) & uvec" + std::to_string(i + 1) + "(lessThan(x, " + T + "(0.0))))";
                s += T + " fx_atan2(" + T + " y, " + T + " x) { return mix(atan(y, x), " + T + "(3.14159265), " + c +
                     "); }\n";
            }
            if (m_helpers.count("sincos"))
                s += "void fx_sincos(" + T + " x, out " + T + " s, out " + T + " c) { s = sin(x); c = cos(x); }\n";
            if (m_helpers.count("frexp"))
                s += T + " fx_frexp(" + T + " x, out " + T + " e) { " + ints[i] + " i; " + T +
                     " m = frexp(x, i); e = " + T + "(i); return m; }\n";
            if (m_helpers.count("isfinite"))
                s += std::string(bools[i]) + " fx_isfinite(" + T + " x) { return " +
                     (i == 0 ? std::string("!(isinf(x) || isnan(x))")
                             : "not(" + std::string(bools[i]) + "(uvec" + std::to_string(i + 1) + "(isinf(x)) | uvec" +
                                   std::to_string(i + 1) + "(isnan(x))))") +
                     "; }\n";
            if (m_helpers.count("clip") && m_pixel)
                s += "void fx_clip(" + T + " x) { if (" +
                     (i == 0 ? std::string("x < 0.0") : "any(lessThan(x, " + T + "(0.0)))") + ") discard; }\n";
        }
        for (const std::string& T : m_selects)
            s += T + " fx_select(bool c, " + T + " a, " + T + " b) { return c ? a : b; }\n";
        if (m_helpers.count("dst")) s += "vec4 fx_dst(vec4 a, vec4 b) { return vec4(1.0, a.y * b.y, a.z, b.w); }\n";
        if (m_helpers.count("lit"))
            s += "vec4 fx_lit(float n_dot_l, float n_dot_h, float m) { return vec4(1.0, max(n_dot_l, 0.0), "
                 "(n_dot_l < 0.0 || n_dot_h < 0.0) ? 0.0 : pow(n_dot_h, m), 1.0); }\n";
        for (const std::string& name : m_functionHelperOrder) s += m_functionHelpers[name];
        return s;
    }
};

struct Varying {
    std::string semantic; // "TEXCOORD0"
    Semantic sem;
};

class Generator {
public:
    Generator(const Program& p, Effect& fx, Diagnostics& d) : m_prog(p), m_fx(fx), m_diags(d) {}
    void run(const std::vector<std::vector<PassShaders>>& shaders);

private:
    const Program& m_prog;
    Effect& m_fx;
    Diagnostics& m_diags;
    std::map<const FuncDecl*, std::string> m_funcNames;
    std::map<const VarDecl*, std::string> m_staticNames;

    void pass(Pass& pass, const PassShaders& ps);
    std::string stage(const ShaderEntry& entry, Pass& pass, std::set<std::string>& vsOutputs, bool& ok);
};

void Generator::run(const std::vector<std::vector<PassShaders>>& shaders) {
    std::map<std::string, int> count;
    for (auto& f : m_prog.functions)
        if (f->body) ++count[f->name];
    std::map<std::string, int> seen;
    for (auto& f : m_prog.functions) {
        if (!f->body) continue;
        std::string n = safe(f->name);
        if (count[f->name] > 1) n += "_o" + std::to_string(seen[f->name]++);
        m_funcNames[f.get()] = n;
    }
    for (auto& f : m_prog.functions)
        if (!f->body && f->definition) m_funcNames[f.get()] = m_funcNames[f->definition];
    for (auto& f : m_prog.functions)
        for (size_t i = 0; i < f->statics.size(); ++i)
            m_staticNames[f->statics[i]] =
                "fx_ls_" + m_funcNames[f.get()] + "_" + std::to_string(i) + "_" + f->statics[i]->name;
    for (size_t t = 0; t < m_fx.techniques.size() && t < shaders.size(); ++t)
        for (size_t p = 0; p < m_fx.techniques[t].passes.size() && p < shaders[t].size(); ++p)
            if (shaders[t][p].hasVs && shaders[t][p].hasPs) pass(m_fx.techniques[t].passes[p], shaders[t][p]);
}

void Generator::pass(Pass& pass, const PassShaders& ps) {
    std::set<std::string> vsOutputs;
    bool ok = true;
    std::string vs = stage(ps.vs, pass, vsOutputs, ok);
    std::string fs = stage(ps.ps, pass, vsOutputs, ok);
    if (!ok) return;
    pass.vertexGlsl = std::move(vs);
    pass.fragmentGlsl = std::move(fs);
}

std::string Generator::stage(const ShaderEntry& entry, Pass& pass, std::set<std::string>& vsOutputs, bool& ok) {
    Stage st(m_prog, m_diags, entry.pixel);
    st.m_funcNames = &m_funcNames;
    st.m_staticNames = &m_staticNames;
    const FuncDecl* main = entry.func;

    // What the shader uses, as the checker found it.
    const std::set<const FuncDecl*>& reach = entry.functions;
    std::string body;
    for (auto& f : m_prog.functions) {
        if (!f->body || !reach.count(f.get())) continue;
        body += st.signature(*f, m_funcNames[f.get()]) + "\n";
        st.stmt(*f->body, body, 0);
        body += "\n";
    }
    std::string prototypes;
    for (auto& f : m_prog.functions)
        if (f->body && reach.count(f.get())) prototypes += st.signature(*f, m_funcNames[f.get()]) + ";\n";

    // The entry's wrapper.
    std::string mainBody, io;
    std::vector<std::string> callArgs;
    std::vector<std::pair<std::string, const VarDecl*>> outs; // local name, parameter
    size_t uniformIndex = 0;
    std::map<std::string, bool> declaredInputs;
    auto extract = [&](const std::string& v4, const Ty& t) -> std::string {
        if (!t.isNumeric() || t.kind == Ty::Matrix) return "";
        int n = t.components();
        std::string sw = n == 4 ? v4 : v4 + "." + std::string("xyzw").substr(0, size_t(n));
        if (t.base == Base::Float) return sw;
        return st.type(t) + "(" + sw + ")";
    };
    auto pad4 = [&](const std::string& v, const Ty& t) -> std::string {
        int n = t.components();
        std::string f =
            t.base == Base::Float ? v : (n == 1 ? "float" : "vec" + std::to_string(n)) + std::string("(") + v + ")";
        if (n == 4) return f;
        if (n == 3) return "vec4(" + f + ", 1.0)";
        if (n == 2) return "vec4(" + f + ", 0.0, 1.0)";
        return "vec4(" + f + ", 0.0, 0.0, 1.0)";
    };
    // An input of the stage with this semantic and type, as an expression.
    // The checker has refused what the stage cannot read.
    auto input = [&](const std::string& semText, const Ty& t) -> std::string {
        Semantic sem = stageSemantic(entry, true, semText);
        std::string key = sem.name + std::to_string(sem.index);
        if (!entry.pixel) {
            if (sem.name == "PSIZE") return extract("vec4(1.0)", t);
            std::string name = "fx_a_" + key;
            if (!declaredInputs[name]) {
                declaredInputs[name] = true;
                io += "layout(location = " + std::to_string(vertexInputLocation(sem)) + ") in vec4 " + name + ";\n";
            }
            return extract(name, t);
        }
        if (sem.name == "VPOS") return extract("vec4(gl_FragCoord.xy - 0.5, 0.0, 0.0)", t);
        if (sem.name == "VFACE") return extract("vec4(gl_FrontFacing ? 1.0 : -1.0)", t);
        // Shader model 2 effects share the vertex output struct with the
        // pixel shader; what feeds the fixed stages carries nothing there.
        if (!isVarying(entry, true, sem)) return st.zero(t);
        // Not written by the vertex shader (the checker warned): zero.
        if (!vsOutputs.count(key)) return extract("vec4(0.0)", t);
        std::string name = "fx_v_" + key;
        if (!declaredInputs[name]) {
            declaredInputs[name] = true;
            io += "in vec4 " + name + ";\n";
        }
        return extract(name, t);
    };
    std::set<std::string> declaredOutputs;
    auto output = [&](const std::string& semText, const Ty& t, const std::string& value) {
        Semantic sem = stageSemantic(entry, false, semText);
        std::string key = sem.name + std::to_string(sem.index);
        if (!entry.pixel) {
            if (sem.name == "POSITION" && sem.index == 0) {
                mainBody += "    gl_Position = " + pad4(value, t) + ";\n";
                return;
            }
            if (sem.name == "PSIZE") {
                mainBody += "    gl_PointSize = " + (t.components() == 1 ? value : "(" + value + ").x") + ";\n";
                return;
            }
            std::string name = "fx_v_" + key;
            if (declaredOutputs.insert(name).second) io += "out vec4 " + name + ";\n";
            std::string v = pad4(value, t);
            // Shader model 2 colour outputs are clamped, as the hardware did.
            if (sem.name == "COLOR" && entry.version < 3) v = "clamp(" + v + ", 0.0, 1.0)";
            mainBody += "    " + name + " = " + v + ";\n";
            vsOutputs.insert(key);
            return;
        }
        if (sem.name == "COLOR") {
            std::string name = "fx_o_" + key;
            if (declaredOutputs.insert(name).second)
                io += "layout(location = " + std::to_string(sem.index) + ") out vec4 " + name + ";\n";
            mainBody += "    " + name + " = " + pad4(value, t) + ";\n";
            return;
        }
        mainBody += "    gl_FragDepth = " + (t.components() == 1 ? value : "(" + value + ").x") + ";\n";
    };
    auto glslField = [](const std::string& n) { return safe(n); };
    auto readInto = [&](const std::string& target, const Ty& t, const std::string& semText, Loc l) {
        forEachVarying(target, t, semText, l, glslField,
                       [&](const std::string& place, const Ty& lt, const std::string& sem, Loc) {
                           mainBody += "    " + place + " = " + input(sem, lt) + ";\n";
                       });
    };
    auto writeFrom = [&](const std::string& source, const Ty& t, const std::string& semText, Loc l) {
        forEachVarying(
            source, t, semText, l, glslField,
            [&](const std::string& place, const Ty& lt, const std::string& sem, Loc) { output(sem, lt, place); });
    };

    for (const auto& p : main->params) {
        if (isEntryUniform(*p)) {
            if (uniformIndex < entry.uniformArgs.size()) {
                const Expr* a = entry.uniformArgs[uniformIndex++];
                callArgs.push_back(st.ex(*a));
            } else {
                callArgs.push_back(st.zero(p->type));
            }
            continue;
        }
        std::string local = "fx_p_" + p->name;
        mainBody += "    " + st.typeWithArray(p->type) + " " + local + ";\n";
        if (p->isIn) readInto(local, p->type, p->semantic, p->loc);
        if (p->isOut) outs.push_back({local, p.get()});
        callArgs.push_back(local);
    }
    std::string call = m_funcNames[main] + "(";
    for (size_t i = 0; i < callArgs.size(); ++i) call += (i ? ", " : "") + callArgs[i];
    call += ")";
    if (main->ret.kind == Ty::Void) {
        mainBody += "    " + call + ";\n";
    } else {
        mainBody += "    " + st.typeWithArray(main->ret) + " fx_r = " + call + ";\n";
        writeFrom("fx_r", main->ret, main->semantic, main->loc);
    }
    for (auto& [local, p] : outs) writeFrom(local, p->type, p->semantic, p->loc);
    if (!entry.pixel) {
        mainBody +=
            std::string("    gl_Position.xy += ") + port::glsl::kPositionFixupUniform + ".xy * gl_Position.w;\n";
    }

    // Globals in declaration order: static ones initialised at the top of
    // main, parameters as the uniforms and samplers of the reflection.
    std::string globals, statics;
    for (auto& g : m_prog.globals) {
        const VarDecl* v = g.get();
        if (!entry.globals.count(v)) continue;
        if (v->isStatic) {
            globals += st.type(v->type.element(), v) + " " + safe(v->name) + arrayDims(v->type) + ";\n";
            statics += "    " + safe(v->name) + " = " + (v->init ? st.ex(*v->init) : st.zero(v->type)) + ";\n";
            continue;
        }
        if (v->parameter < 0 || v->type.kind == Ty::Texture) continue;
        if (v->type.kind == Ty::Sampler) {
            // An array's elements follow its first stage.
            uint32_t unit = 0;
            for (const SamplerBinding& b : pass.samplers)
                if (b.parameter == v->parameter && b.element == 0) unit = b.unit;
            globals += "layout(binding = " + std::to_string(unit) + ") uniform " + st.type(v->type, v) + " " +
                       safe(v->name) + arrayDims(v->type) + ";\n";
            continue;
        }
        forEachUniform(*v, [&](const UniformDecl& u) {
            globals += "uniform " + st.type(u.element) + " " + u.name + u.dims + ";\n";
        });
    }

    // Static locals of the functions in use: globals of the shader, zero
    // or their constant initial value from the start (after the globals
    // that value may use).
    for (auto& f : m_prog.functions) {
        if (!reach.count(f.get())) continue;
        for (const VarDecl* v : f->statics) {
            std::string n = st.staticName(*v);
            globals += st.type(v->type.element(), v) + " " + n + arrayDims(v->type) + ";\n";
            statics += "    " + n + " = " + (v->init && !v->initOnce ? st.ex(*v->init) : st.zero(v->type)) + ";\n";
            if (v->initOnce) {
                globals += "bool " + n + "_set;\n";
                statics += "    " + n + "_set = false;\n";
            }
        }
    }
    std::string structs;
    for (auto& s : m_prog.structs) {
        bool numericOnly = true;
        for (const Field& f : s->fields)
            numericOnly = numericOnly && (f.type.isNumeric() || f.type.kind == Ty::Struct ||
                                          (f.type.array && f.type.innermost().isNumeric()));
        if (!numericOnly) continue;
        structs += "struct " + safe(s->name) + " {\n";
        for (const Field& f : s->fields)
            structs += "    " + st.type(f.type.element()) + " " + safe(f.name) + arrayDims(f.type) + ";\n";
        structs += "};\n";
    }

    if (st.m_failed) ok = false;
    std::string out = port::glsl::kVersionLine;
    out +=
        "// " + std::string(entry.pixel ? "pixel" : "vertex") + " shader " + main->name + " (" + entry.profile + ")\n";
    out += structs;
    if (!entry.pixel) out += std::string("uniform vec4 ") + port::glsl::kPositionFixupUniform + ";\n";
    out += globals;
    out += io;
    out += st.helpers();
    out += prototypes;
    out += body;
    out += "void main()\n{\n" + statics + mainBody + "}\n";
    return out;
}

} // namespace

void generate(const Program& program, Effect& effect, const std::vector<std::vector<PassShaders>>& shaders,
              Diagnostics& diags) {
    Generator g(program, effect, diags);
    g.run(shaders);
}

} // namespace fx::detail

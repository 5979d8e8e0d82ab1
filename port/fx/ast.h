// The compiler's inside: tokens, types, the syntax tree and the diagnostic
// sink that every stage shares.
//
// Stages run in a line: lexer (text -> tokens), preprocessor (tokens ->
// tokens, directives done, macros expanded), parser (tokens -> tree, types
// resolved by name), checker (types every expression, inserts the implicit
// conversions as nodes, resolves overloads and intrinsics, builds the
// effect's reflection), generator (tree -> GLSL, one pair of shaders per
// pass). The tree owns its nodes through unique_ptr; every other pointer
// into it is a plain, non-owning reference.
#pragma once

#include "fx/fx.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace fx::detail {

// Sizes beyond which input is refused with a diagnostic rather than left to
// exhaust the stack or the memory.
inline constexpr int kMaxIncludeDepth = 32;
inline constexpr int kMaxMacroDepth = 64;
inline constexpr int kMaxNesting = 128;     // parentheses, statements, #if blocks
inline constexpr int kMaxExprHeight = 256;  // operators in one expression tree
inline constexpr int kMaxArraySize = 65536; // elements of an array, all its dimensions together
inline constexpr int kMaxArrayDims = 4;
inline constexpr int kUnsized = -1;             // Ty::array of `float a[] = {...}` until the checker counts
inline constexpr size_t kMaxTokens = 1'000'000; // after macro expansion (a 10,000-line effect has ~100,000)
inline constexpr int kMaxErrors = 100;

// ---------------------------------------------------------------- positions

// A file of the compilation: its name and text. `#line` makes a new entry
// with the same text, another name and a line shift, so that carets still
// find the physical line.
struct SourceFile {
    std::string name;
    std::shared_ptr<const std::string> text;
    int lineShift = 0; // reported line = physical line + lineShift
};

struct Loc {
    int file = 0;
    int line = 0;
    int column = 0;
};

// Collects diagnostics; `order` keeps them in the order of the token stream
// whichever stage reports them.
class Diagnostics {
public:
    std::vector<SourceFile> files;

    void error(Loc at, std::string message, int order = -1);
    void warning(Loc at, std::string message, int order = -1);
    int errorCount() const { return m_errors; }
    bool tooMany() const { return m_errors >= kMaxErrors; }

    SourcePos pos(Loc at) const;
    // Sorted, formatted with source lines and carets.
    void finish(std::vector<Diagnostic>& out, std::string& text) const;

private:
    struct Entry {
        int order;
        int seq;
        Loc loc;
        Diagnostic d;
    };
    std::vector<Entry> m_entries;
    std::set<std::tuple<int, int, int, std::string>> m_seen; // a pass reusing a shader reports once
    int m_errors = 0;
};

// ---------------------------------------------------------------- tokens

enum class Tok : uint8_t { Ident, Int, Float, String, Punct, EndOfFile };

struct Token {
    Tok kind = Tok::Punct;
    bool bol = false;   // first on its line
    bool space = false; // white space before it
    bool fromMacro = false;
    std::string text;
    Loc loc;
    int order = 0;                                        // index in the preprocessed stream
    std::shared_ptr<const std::set<std::string>> hideset; // macros not to expand again

    bool is(std::string_view s) const { return (kind == Tok::Punct || kind == Tok::Ident) && text == s; }
};

// Splits one file into tokens. Never fails: stray characters are reported
// and skipped, their diagnostics sorted at `order` (where the file's tokens
// begin in the preprocessed stream).
std::vector<Token> lex(const std::string& text, int file, Diagnostics& diags, int order = -1);

// Runs the directives and expands macros; the result ends with one
// EndOfFile token.
std::vector<Token> preprocess(const std::string& source, const CompileOptions& options, Diagnostics& diags);

// ---------------------------------------------------------------- types

enum class Base : uint8_t { Bool, Int, Float }; // uint and half fold into these
enum class Dim : uint8_t { Any, D1, D2, D3, Cube };

struct StructDecl;

struct Ty {
    enum Kind : uint8_t {
        Error,
        Void,
        Scalar,
        Vector,
        Matrix,
        Struct,
        Sampler,
        Texture,
        String,
        VertexShader,
        PixelShader,
    };
    Kind kind = Error;
    Base base = Base::Float;
    uint8_t rows = 1, cols = 1;        // Vector: cols = length; Matrix: rows x cols
    Dim dim = Dim::Any;                // samplers and textures
    int array = 0;                     // element count of the outermost dimension; 0 when not an array
    int inner[kMaxArrayDims - 1] = {}; // an array element's own dimensions, outermost first:
                                       // `float a[2][3]` has array 2 and inner {3}
    const StructDecl* st = nullptr;

    static Ty scalar(Base b) {
        Ty t;
        t.kind = Scalar;
        t.base = b;
        return t;
    }
    static Ty vector(Base b, int n) {
        Ty t;
        t.kind = Vector;
        t.base = b;
        t.cols = uint8_t(n);
        return t;
    }
    static Ty matrix(Base b, int r, int c) {
        Ty t;
        t.kind = Matrix;
        t.base = b;
        t.rows = uint8_t(r);
        t.cols = uint8_t(c);
        return t;
    }
    static Ty of(Kind k) {
        Ty t;
        t.kind = k;
        return t;
    }

    bool isError() const { return kind == Error; }
    bool isNumeric() const { return array == 0 && (kind == Scalar || kind == Vector || kind == Matrix); }
    bool isObject() const { return kind == Sampler || kind == Texture; }
    int components() const { return kind == Scalar ? 1 : kind == Vector ? cols : rows * cols; }
    // One element of an array: `float[2][3]` gives `float[3]`.
    Ty element() const {
        Ty t = *this;
        t.array = inner[0];
        for (int k = 0; k + 1 < kMaxArrayDims - 1; ++k) t.inner[k] = inner[k + 1];
        t.inner[kMaxArrayDims - 2] = 0;
        return t;
    }
    // The type with no array dimension left: `float[2][3]` gives `float`.
    Ty innermost() const {
        Ty t = *this;
        t.array = 0;
        for (int& d : t.inner) d = 0;
        return t;
    }
    // An array of `n` of this type; the caller keeps within kMaxArrayDims.
    Ty arrayOf(int n) const {
        Ty t = *this;
        for (int k = kMaxArrayDims - 2; k > 0; --k) t.inner[k] = inner[k - 1];
        t.inner[0] = array;
        t.array = n;
        return t;
    }
    int dimensions() const {
        int n = 0;
        for (Ty t = *this; t.array; t = t.element()) ++n;
        return n;
    }
    // Elements of the innermost type in all: 6 for `float[2][3]`, 1 when not an array.
    int64_t elementCount() const {
        int64_t n = 1;
        for (Ty t = *this; t.array; t = t.element()) n *= t.array;
        return n;
    }
    Ty withBase(Base b) const {
        Ty t = *this;
        t.base = b;
        return t;
    }
    bool operator==(const Ty& o) const {
        return kind == o.kind && base == o.base && rows == o.rows && cols == o.cols && array == o.array &&
               std::equal(std::begin(inner), std::end(inner), std::begin(o.inner)) && st == o.st &&
               (kind != Sampler || dim == o.dim || dim == Dim::Any || o.dim == Dim::Any);
    }
    bool operator!=(const Ty& o) const { return !(*this == o); }
};

// A 1 x N or N x 1 matrix: GLSL has no such type, the generator pads it.
inline bool isThinMatrix(const Ty& t) { return t.kind == Ty::Matrix && (t.rows == 1 || t.cols == 1); }

// The layout of a value in 32-bit words, as Parameter::value holds it:
// arrays element by element, structs member by member, numbers row-major
// and tight; objects take none. The one place that knows it.
uint64_t wordCount(const Ty& t); // saturating: nested arrays can multiply beyond any shader
// Calls `leaf(type, firstWord)` for each number (scalar, vector, matrix) of
// one value of `t`, in layout order.
void forEachLeaf(const Ty& t, const std::function<void(const Ty&, uint64_t)>& leaf, uint64_t first = 0);

// "float4", "float4x4", "VS_OUTPUT", "float[3]": the names diagnostics use.
std::string typeName(const Ty& t);
// "[2][3]" for `float a[2][3]`, empty when not an array: as HLSL and GLSL write them.
std::string arrayDims(const Ty& t);

// ---------------------------------------------------------------- tree

struct Expr;
struct Stmt;
struct VarDecl;
struct FuncDecl;
using ExprPtr = std::unique_ptr<Expr>;
using StmtPtr = std::unique_ptr<Stmt>;

struct Field {
    std::string name;
    Ty type;
    std::string semantic;
    std::string interpolation; // "nointerpolation", "centroid", ... or empty
    Loc loc;
};

struct StructDecl {
    std::string name;
    std::vector<Field> fields;
    Loc loc;
    int find(std::string_view n) const {
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].name == n) return int(i);
        return -1;
    }
};

enum class ExprKind : uint8_t {
    IntLit,
    FloatLit,
    BoolLit,
    StringLit,
    Name,      // a variable; `var` after checking
    ParamRef,  // `<p>` in a state assignment
    Unary,     // op: "-", "+", "!", "~", "++", "--" (prefix)
    Postfix,   // op: "++", "--"
    Binary,    // op: arithmetic, comparison, logic, bits, ","
    Assign,    // op: "=", "+=", ...
    Ternary,   // args: cond, then, else
    Call,      // name(args): a function or an intrinsic
    Construct, // type(args)
    Cast,      // (type)arg
    InitList,  // { args }: flattened leaves; `type` after checking
    Member,    // arg.name: struct field
    Swizzle,   // arg.xyz, matrix ._m00: `swizzle` holds component indices
    Index,     // arg[index]
    Convert,   // implicit conversion inserted by the checker
    Compile,   // compile profile entry(args)
};

enum class Intrinsic : uint8_t { None, Mul, Texture, Other };

// How the checker types a call of an intrinsic.
enum class IntrinsicRule : uint8_t {
    Float,   // per component, arguments unified and made float
    KeepInt, // per component, ints stay ints
    Sign,    // per component, an int result
    ToBool,  // per component, a bool result
    AllAny,
    Clip,
    Cross,
    Determinant,
    Distance,
    Dot,
    Dst,
    FaceForward,
    Length,
    Lit,
    ModfFrexp,
    Mul,
    Noise,
    Normalize,
    Reflect,
    Refract,
    SinCos,
    Transpose,
    ColorToUbyte4,
};

// One intrinsic: its name, its argument count, its typing rule, how one
// component of a constant call folds (null: it does not), its GLSL spelling
// (`$0`.. the arguments) and the generator helper that spelling calls.
struct IntrinsicRow {
    const char* name;
    uint8_t arity;
    IntrinsicRule rule;
    double (*fold)(const double* args);
    const char* glsl;
    const char* helper;
};

const IntrinsicRow* findIntrinsic(std::string_view name); // null when not an intrinsic
bool componentWise(IntrinsicRule r);
// A spelling with its arguments in place, each parenthesised unless one term.
std::string spell(const char* pattern, const std::vector<std::string>& args);

struct Expr {
    ExprKind kind;
    Loc loc;
    int order = 0;     // of its representative token
    std::string name;  // operator, identifier, member, function, profile
    std::string name2; // Compile: entry point
    std::vector<ExprPtr> args;
    Ty type; // Construct/Cast: the target; after checking: the result
    double fval = 0;
    int64_t ival = 0;
    std::string sval;

    // Set by the checker.
    VarDecl* var = nullptr;   // Name, ParamRef
    FuncDecl* func = nullptr; // Call to a user function
    Intrinsic intrinsic = Intrinsic::None;
    const IntrinsicRow* row = nullptr; // Intrinsic::Other and Mul
    int field = -1;                    // Member
    std::vector<uint8_t> swizzle;      // Swizzle: vector components, or row*4+col for matrices
    bool lvalue = false;
    int height = 1; // of the tree below, bounded by kMaxExprHeight

    Expr(ExprKind k, Loc l, int o) : kind(k), loc(l), order(o) {}
};

struct AnnotationAst {
    std::string name;
    Ty type;
    ExprPtr value;
    Loc loc;
};

// A state assignment as written: `ZEnable = true;`, `MinFilter[0] = Linear;`,
// `VertexShader = compile vs_2_0 VS();`.
struct StateAst {
    std::string name;
    Loc loc;
    int order = 0;
    int index = -1;
    ExprPtr value; // null for NULL
    bool isNull = false;
};

struct VarDecl {
    std::string name;
    Ty type;
    std::string semantic;
    Loc loc;
    int order = 0;
    bool isStatic = false, isConst = false, isUniform = false, isExtern = false, isShared = false;
    bool rowMajor = false, columnMajor = false;
    bool isIn = true, isOut = false; // function parameters
    bool global = false;
    std::string interpolation;
    ExprPtr init;
    std::vector<AnnotationAst> annotations;
    std::vector<StateAst> samplerStates;
    std::vector<std::vector<StateAst>> elementStates; // a sampler array's blocks, element by element
    bool hasSamplerState = false;

    // Set by the checker.
    int parameter = -1;                 // index into Effect::parameters
    bool initOnce = false;              // a static local whose initial value is not a constant:
                                        // it is computed the first time the declaration runs
    Dim usedDim = Dim::Any;             // how a plain `sampler` is used
    const VarDecl* textureOf = nullptr; // a sampler's Texture state
};

// An entry point's parameter filled by `compile`'s arguments: marked
// `uniform`, or, as the Windows compiler has it, an input with no semantic
// that is neither a struct of varyings nor an output.
inline bool isEntryUniform(const VarDecl& p) {
    return p.isUniform || (p.semantic.empty() && !p.isOut && p.type.kind != Ty::Struct);
}

struct Stmt {
    enum Kind : uint8_t {
        Block,
        Decl,
        ExprS,
        If,
        For,
        While,
        Do,
        Break,
        Continue,
        Return,
        Discard,
        Empty,
        Switch, // expr: the selector; body: its statements, Case labels among them
        Case,   // expr: the value (null for `default`); `ival` after checking
    };
    Kind kind;
    Loc loc;
    int order = 0;
    std::vector<StmtPtr> body;                   // Block; For: init in body[0] (may be null)
    std::vector<std::unique_ptr<VarDecl>> decls; // Decl
    ExprPtr expr;                                // ExprS, Return, If/While/Do condition, For condition
    ExprPtr step;                                // For
    StmtPtr then, otherwise;                     // If; loops keep their body in `then`
    int64_t caseValue = 0;                       // Case, once checked
    bool unroll = false;                         // For: marked [unroll] (no count)
    Stmt(Kind k, Loc l, int o) : kind(k), loc(l), order(o) {}
};

struct FuncDecl {
    std::string name;
    Ty ret;
    std::string semantic;
    Loc loc;
    int order = 0;
    std::vector<std::unique_ptr<VarDecl>> params;
    StmtPtr body;                   // null for a prototype
    FuncDecl* definition = nullptr; // prototypes point at their body's declaration

    // Set by the checker.
    std::vector<FuncDecl*> calls;        // direct callees (definitions)
    std::vector<const VarDecl*> globals; // globals read or written directly
    std::vector<const VarDecl*> statics; // its static locals, which live as long as the shader
    std::set<std::string> intrinsics;    // used, for profile checks and helpers
    bool usesDiscard = false;
};

struct PassAst {
    std::string name;
    Loc loc;
    std::vector<AnnotationAst> annotations;
    std::vector<StateAst> states;
};

struct TechniqueAst {
    std::string name;
    Loc loc;
    std::vector<AnnotationAst> annotations;
    std::vector<PassAst> passes;
};

struct Program {
    std::vector<std::unique_ptr<StructDecl>> structs;
    std::vector<std::unique_ptr<VarDecl>> globals;
    std::vector<std::unique_ptr<FuncDecl>> functions; // in source order, prototypes included
    std::vector<TechniqueAst> techniques;
};

Program parse(const std::vector<Token>& tokens, Diagnostics& diags);

// ---------------------------------------------------------------- checking

// What the checker hands to the generator for one shader of one pass.
struct ShaderEntry {
    FuncDecl* func = nullptr; // the definition
    std::string profile;
    bool pixel = false;
    int version = 2;                      // 1, 2 or 3
    std::vector<const Expr*> uniformArgs; // bound to the entry's uniform parameters, in order
    Loc loc;
    int order = 0;

    // What the shader uses, from the entry point, its uniform arguments and
    // the initial values of the static globals it reads (see shaderUses).
    std::set<const FuncDecl*> functions; // definitions
    std::set<const VarDecl*> globals;
};

struct PassShaders {
    ShaderEntry vs, ps;
    bool hasVs = false, hasPs = false;
};

// Types and resolves the whole program, fills `effect` (parameters,
// techniques, passes, states) and, for each pass, the shaders to generate.
// `shadersOnly`: see CompileOptions.
void check(Program& program, Effect& effect, std::vector<std::vector<PassShaders>>& shaders, Diagnostics& diags,
           bool shadersOnly = false);

// Writes each pass's GLSL and its uniform and sampler bindings.
void generate(const Program& program, Effect& effect, const std::vector<std::vector<PassShaders>>& shaders,
              Diagnostics& diags);

// ---------------------------------------------------------------- states

// The value forms a state takes.
// Any: a constant or a parameter of any numeric shape (a light's colour, a
// transform), checked and kept but never evaluated.
enum class StateValue : uint8_t { Bool, Uint, Float, Enum, Color, Any };

struct StateInfo {
    const char* name;
    StateAssignment::Kind kind;
    uint32_t state;
    StateValue value;
    const std::vector<std::pair<const char*, uint32_t>>* names; // for Enum (and Bool extras)
};

// Looks up a pass state (render, fixed-function, stage states) or a
// sampler_state entry by name, case-insensitively; null when unknown.
const StateInfo* findPassState(std::string_view name);
const StateInfo* findSamplerState(std::string_view name);

// Case-insensitive equality of ASCII names.
bool equalsNoCase(std::string_view a, std::string_view b);

// Semantic normalised: upper case, with its index ("TEXCOORD" -> "TEXCOORD", 0).
struct Semantic {
    std::string name;
    int index = 0;
    bool valid = false;
};
Semantic parseSemantic(std::string_view s);

// An entry point's input or output broken into varyings: a struct member
// by member, an array element by element, a matrix row by row, each on the
// next index of its semantic. `leaf` gets the GLSL place (`place` followed
// by `.member`, `[k]`; fields named through `fieldName`), the scalar or
// vector type, the semantic and the declaration's position.
using VaryingLeaf = std::function<void(const std::string& place, const Ty& leaf, const std::string& semantic, Loc loc)>;
void forEachVarying(const std::string& place, const Ty& t, const std::string& semantic, Loc loc,
                    const std::function<std::string(const std::string&)>& fieldName, const VaryingLeaf& leaf);
// The semantic as the stage means it (SV_Position is VPOS as a ps_3_0 input).
Semantic stageSemantic(const ShaderEntry& entry, bool input, const std::string& semText);
// Why the stage cannot read (`input`) or write this varying; empty when it can.
std::string varyingError(const ShaderEntry& entry, bool input, const std::string& semText, const Ty& t);
// Fills `functions` and `globals` of a checked entry.
void shaderUses(ShaderEntry& entry);
// One GLSL uniform variable of a parameter: its name, its element type,
// its array dimensions ("[4]", "[2][3]", empty) and the bindings that fill
// it, one per run of its innermost dimension.
struct UniformDecl {
    std::string name;
    Ty element;
    std::string dims;
    std::vector<UniformBinding> bindings;
};
// The uniforms a numeric parameter becomes, with their reflection: one per
// number leaf, struct members flattened (`fx_s_light_colour`), a member of
// an array of structs one uniform array over the structs (`float b[3]` in
// `S a[2]` is `fx_s_a_b[2][3]`).
void forEachUniform(const VarDecl& parameter, const std::function<void(const UniformDecl& uniform)>& out);
// A user name as GLSL may take it (GLSL's own words and prefixes renamed).
std::string glslIdentifier(const std::string& name);

// The device's attribute location of a vertex input, -1 for none.
int vertexInputLocation(const Semantic& sem);
// Whether it passes from the vertex to the pixel shader (rather than feeding
// a fixed stage or coming from one).
bool isVarying(const ShaderEntry& entry, bool input, const Semantic& sem);

} // namespace fx::detail

namespace fx {

// An expression of parameters as a state value, evaluated at Pass time.
struct StateExpression {
    enum class Op : uint8_t {
        Constant,
        Parameter,
        Neg,
        Not,
        Add,
        Sub,
        Mul,
        Div,
        Mod,
        Less,
        Greater,
        LessEqual,
        GreaterEqual,
        Equal,
        NotEqual,
        And,
        Or,
        BitAnd,
        BitOr,
        BitXor,
        Select,
    };
    Op op = Op::Constant;
    double constant = 0;
    int parameter = -1;                         // Parameter: index into the values
    uint32_t component = 0;                     // which word of the parameter
    ParamType parameterType = ParamType::Float; // how to read the word
    std::vector<std::shared_ptr<const StateExpression>> args;
    bool floatResult = false; // the state takes a float: store its bits

    double evaluate(const ParameterValues& values) const;
};

} // namespace fx

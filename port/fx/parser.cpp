// The parser: preprocessed tokens into the syntax tree. Recursive descent,
// one function per grammar rule with the rule above it. Type names are
// resolved here (the grammar needs them: `(float3)x` is a cast, `(x)` is
// not), so the tree carries real types.
//
// A syntax error throws SyntaxError after it is reported; the statement or
// top-level declaration that caught it skips to the next `;` or `}` and
// parsing goes on, so one mistake gives one message.
#include "fx/ast.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

namespace fx::detail {

namespace {

struct SyntaxError {};

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// float, int2, half3x3, bool4, ...: the built-in numeric type names.
bool numericTypeName(std::string_view name, Ty& out) {
    if (name == "DWORD") {
        out = Ty::scalar(Base::Int);
        return true;
    }
    if (name.empty() || !std::strchr("fhdiub", name[0])) return false; // most names: at once
    static const std::pair<const char*, Base> bases[] = {
        {"float", Base::Float}, {"half", Base::Float}, {"double", Base::Float}, {"int", Base::Int},
        {"uint", Base::Int},    {"dword", Base::Int},  {"bool", Base::Bool},
    };
    for (auto& [prefix, base] : bases) {
        size_t n = std::strlen(prefix);
        if (name.substr(0, n) != prefix) continue;
        std::string_view rest = name.substr(n);
        if (rest.empty()) {
            out = Ty::scalar(base);
            return true;
        }
        auto digit = [](char c) { return c >= '1' && c <= '4'; };
        if (rest.size() == 1 && digit(rest[0])) {
            out = Ty::vector(base, rest[0] - '0');
            return true;
        }
        if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2])) {
            // Matrices are float matrices whatever their element type: GLSL has no others.
            out = Ty::matrix(Base::Float, rest[0] - '0', rest[2] - '0');
            return true;
        }
    }
    return false;
}

bool objectTypeName(std::string_view name, Ty& out) {
    if (name.empty() || !std::strchr("tTsSvVpP", name[0])) return false;
    std::string l = lower(name);
    static const std::pair<const char*, Dim> textures[] = {
        {"texture", Dim::Any},  {"texture1d", Dim::D1},     {"texture2d", Dim::D2},
        {"texture3d", Dim::D3}, {"texturecube", Dim::Cube},
    };
    static const std::pair<const char*, Dim> samplers[] = {
        {"sampler", Dim::Any},  {"sampler1d", Dim::D1},     {"sampler2d", Dim::D2},
        {"sampler3d", Dim::D3}, {"samplercube", Dim::Cube},
    };
    for (auto& [n, d] : textures)
        if (l == n) {
            out = Ty::of(Ty::Texture);
            out.dim = d;
            return true;
        }
    for (auto& [n, d] : samplers)
        if (l == n && name != "Sampler") {
            out = Ty::of(Ty::Sampler);
            out.dim = d;
            return true;
        }
    if (name == "string" || name == "STRING") {
        out = Ty::of(Ty::String);
        return true;
    }
    if (name == "void") {
        out = Ty::of(Ty::Void);
        return true;
    }
    if (l == "vertexshader") {
        out = Ty::of(Ty::VertexShader);
        return true;
    }
    if (l == "pixelshader") {
        out = Ty::of(Ty::PixelShader);
        return true;
    }
    return false;
}

// Words HLSL keeps for itself: no declaration may take them as its name.
bool isReserved(std::string_view s) {
    static const char* const words[] = {
        "auto",
        "catch",
        "char",
        "class",
        "const_cast",
        "delete",
        "dynamic_cast",
        "enum",
        "explicit",
        "friend",
        "goto",
        "long",
        "mutable",
        "new",
        "operator",
        "private",
        "protected",
        "public",
        "reinterpret_cast",
        "short",
        "signed",
        "sizeof",
        "static_cast",
        "template",
        "this",
        "throw",
        "try",
        "typename",
        "union",
        "unsigned",
        "using",
        "virtual",
        "case",
        "default",
        "switch",
    };
    for (const char* w : words)
        if (s == w) return true;
    return false;
}

// The language's own words among the type names, as this generation's
// documentation lists its keywords (the starred ones in any case). The
// other built-in type names (float4, int2x2, uint, dword, sampler2D,
// texture2D, ...) are predefined names, not keywords: as with a C typedef,
// a declaration may take one, and within its scope the name is then that
// variable.
bool isTypeKeyword(std::string_view s) {
    static const char* const exact[] = {"bool", "double", "float", "half", "int", "sampler", "void"};
    for (const char* w : exact)
        if (s == w) return true;
    static const char* const anyCase[] = {"matrix", "pixelshader", "string", "texture", "vector", "vertexshader"};
    for (const char* w : anyCase)
        if (lower(s) == w) return true;
    return false;
}

bool isQualifier(std::string_view s) {
    if (s.empty() || !std::strchr("scuerviop", s[0])) return false;
    static const char* const q[] = {
        "static", "const", "uniform", "extern",  "shared",          "volatile", "row_major", "column_major",  "inline",
        "in",     "out",   "inout",   "precise", "nointerpolation", "linear",   "centroid",  "noperspective",
    };
    for (const char* x : q)
        if (s == x) return true;
    return false;
}

struct Qualifiers {
    bool isStatic = false, isConst = false, isUniform = false, isExtern = false, isShared = false;
    bool rowMajor = false, columnMajor = false, in = false, out = false;
    std::string interpolation;
};

class Parser {
public:
    Parser(const std::vector<Token>& tokens, Diagnostics& diags) : m_t(tokens), m_diags(diags) {}
    Program run();

private:
    const std::vector<Token>& m_t;
    Diagnostics& m_diags;
    size_t m_p = 0;
    int m_depth = 0;
    bool m_noGreater = false; // inside `< ... >`: a '>' closes, it does not compare
    Program m_prog;
    std::map<std::string, Ty> m_typedefs;
    std::map<std::string, const StructDecl*> m_structs;

    const Token& peek(size_t k = 0) const { return m_t[std::min(m_p + k, m_t.size() - 1)]; }
    bool atEnd() const { return peek().kind == Tok::EndOfFile; }
    const Token& take() {
        const Token& t = peek();
        if (!atEnd()) ++m_p;
        return t;
    }
    bool accept(std::string_view s) {
        if (peek().kind != Tok::String && peek().is(s)) {
            ++m_p;
            return true;
        }
        return false;
    }
    [[noreturn]] void fail(const Token& at, const std::string& msg) {
        m_diags.error(at.loc, msg, at.order);
        throw SyntaxError{};
    }
    [[noreturn]] void expected(const std::string& what) {
        const Token& t = peek();
        fail(t, "expected " + what + (t.kind == Tok::EndOfFile ? " at end of file" : " before '" + t.text + "'"));
    }
    void expect(std::string_view s) {
        if (!accept(s)) expected("'" + std::string(s) + "'");
    }
    std::string identifier(const char* what) {
        if (peek().kind != Tok::Ident) expected(what);
        return take().text;
    }
    // The name a declaration introduces.
    std::string declaredName(const char* what) {
        const Token& t = peek();
        if (t.kind == Tok::Ident && (isReserved(t.text) || isTypeKeyword(t.text)))
            fail(t, "'" + t.text + "' is a reserved word");
        return identifier(what);
    }
    // Variables named like a built-in type, by scope: while one is in
    // scope its name is the variable, not the type.
    std::vector<std::set<std::string>> m_shadows = {{}};
    struct Scope {
        Parser& p;
        explicit Scope(Parser& parser) : p(parser) { p.m_shadows.emplace_back(); }
        ~Scope() { p.m_shadows.pop_back(); }
    };
    void declared(const std::string& name) {
        Ty t;
        if (numericTypeName(name, t) || objectTypeName(name, t)) m_shadows.back().insert(name);
    }
    bool shadowed(const std::string& name) const {
        for (const auto& s : m_shadows)
            if (s.count(name)) return true;
        return false;
    }
    // Names of `static const` scalars with a constant value, for array sizes.
    std::map<std::string, double> m_constants;
    bool fold(const Expr& e, double& out) const;
    void skipAttributes();
    void sync(bool topLevel);

    struct DepthGuard {
        Parser& p;
        DepthGuard(Parser& parser, const Token& at) : p(parser) {
            if (++p.m_depth > kMaxNesting) p.fail(at, "nesting too deep");
        }
        ~DepthGuard() { --p.m_depth; }
    };

    ExprPtr node(ExprKind k, const Token& at) { return std::make_unique<Expr>(k, at.loc, at.order); }
    ExprPtr withArgs(ExprPtr e, const Token& at) {
        int h = 0;
        for (auto& a : e->args) h = std::max(h, a ? a->height : 0);
        e->height = h + 1;
        if (e->height > kMaxExprHeight) fail(at, "expression too complex");
        return e;
    }

    bool startsType() const;
    Qualifiers qualifiers();
    Ty type();
    Ty arraySuffix(Ty t, bool allowUnsized = false);
    const StructDecl* structBody(const Token& at, std::string name, const StructDecl* base);

    void external();
    void typedefDecl();
    void declarators(const Qualifiers& q, Ty t, bool global, std::vector<std::unique_ptr<VarDecl>>& out);
    void function(const Qualifiers& q, Ty ret, const Token& nameTok);
    std::string semantic();
    std::vector<AnnotationAst> annotations();
    std::vector<StateAst> stateBlock(bool allowCompile);
    void technique();
    ExprPtr initializer();

    StmtPtr statement();
    StmtPtr block();
    StmtPtr declarationStatement();

    ExprPtr expression();
    ExprPtr assignment();
    ExprPtr conditional();
    ExprPtr binaryLevel(int level);
    ExprPtr unary();
    ExprPtr postfix(ExprPtr e);
    ExprPtr primary();
    std::vector<ExprPtr> callArgs();
    ExprPtr compileExpr();
};

Program Parser::run() {
    while (!atEnd()) {
        if (m_diags.tooMany()) break;
        size_t start = m_p;
        try {
            external();
        } catch (const SyntaxError&) {
            if (m_p == start) take();
            sync(true);
        }
    }
    return std::move(m_prog);
}

// Skips to just after the next `;` outside brackets, or to the `}` that
// closes the construct we were in (consumed at top level only).
void Parser::sync(bool topLevel) {
    int depth = 0;
    while (!atEnd()) {
        const Token& t = peek();
        if (t.kind == Tok::Punct) {
            if (t.text == "{" || t.text == "(" || t.text == "[") ++depth;
            else if (t.text == ")" || t.text == "]") depth = std::max(0, depth - 1);
            else if (t.text == "}") {
                if (depth == 0) {
                    if (topLevel) take();
                    return;
                }
                if (--depth == 0 && topLevel) {
                    take();
                    accept(";");
                    return;
                }
            } else if (t.text == ";" && depth == 0) {
                take();
                return;
            }
        }
        take();
    }
}

bool Parser::startsType() const {
    const Token& t = peek();
    if (t.kind != Tok::Ident || shadowed(t.text)) return false;
    Ty ty;
    return isQualifier(t.text) || numericTypeName(t.text, ty) || objectTypeName(t.text, ty) || t.text == "vector" ||
           t.text == "matrix" || t.text == "struct" || t.text == "unsigned" || m_typedefs.count(t.text) ||
           m_structs.count(t.text);
}

// qualifiers = ("static" | "const" | "uniform" | "in" | "out" | "inout" | ...)*
Qualifiers Parser::qualifiers() {
    Qualifiers q;
    while (peek().kind == Tok::Ident && isQualifier(peek().text)) {
        std::string s = take().text;
        if (s == "static") q.isStatic = true;
        else if (s == "const") q.isConst = true;
        else if (s == "uniform") q.isUniform = true;
        else if (s == "extern") q.isExtern = true;
        else if (s == "shared") q.isShared = true;
        else if (s == "row_major") q.rowMajor = true;
        else if (s == "column_major") q.columnMajor = true;
        else if (s == "in") q.in = true;
        else if (s == "out") q.out = true;
        else if (s == "inout") q.in = q.out = true;
        else if (s == "nointerpolation" || s == "linear" || s == "centroid" || s == "noperspective")
            q.interpolation = s;
    }
    return q;
}

// type = numeric-name | "vector" ["<" scalar "," N ">"] | "matrix" ["<" scalar "," R "," C ">"]
//      | object-name | struct-name | typedef-name | "struct" [name] "{" fields "}"
Ty Parser::type() {
    const Token& at = peek();
    if (at.kind != Tok::Ident) expected("a type");
    Ty t;
    if (at.text == "struct") {
        take();
        std::string name;
        if (peek().kind == Tok::Ident) name = declaredName("a struct name");
        const StructDecl* base = nullptr;
        if (!name.empty() && accept(":")) { // struct B : A { ... }: A's members first
            const Token& b = peek();
            auto it = m_structs.find(identifier("a base struct"));
            if (it == m_structs.end()) fail(b, "unknown struct '" + b.text + "'");
            base = it->second;
        }
        if (peek().is("{")) {
            t.kind = Ty::Struct;
            t.st = structBody(at, name, base);
            return t;
        }
        auto it = m_structs.find(name);
        if (it == m_structs.end()) fail(at, "unknown struct '" + name + "'");
        t.kind = Ty::Struct;
        t.st = it->second;
        return t;
    }
    take();
    if (at.text == "unsigned") { // unsigned int, unsigned int2, ...
        const Token& n = peek();
        if (n.kind != Tok::Ident || !numericTypeName(n.text, t) || t.base != Base::Int ||
            n.text.compare(0, 3, "int") != 0)
            fail(n, "expected 'int' after 'unsigned'");
        take();
        return t;
    }
    if (numericTypeName(at.text, t) || objectTypeName(at.text, t)) return t;
    if (at.text == "vector" || at.text == "matrix") {
        bool isMatrix = at.text == "matrix";
        if (!accept("<")) return isMatrix ? Ty::matrix(Base::Float, 4, 4) : Ty::vector(Base::Float, 4);
        const Token& scalarTok = peek();
        Ty s;
        if (scalarTok.kind != Tok::Ident || !numericTypeName(take().text, s) || s.kind != Ty::Scalar)
            fail(scalarTok, "expected a scalar type in '" + at.text + "<...>'");
        auto dimension = [&]() {
            expect(",");
            const Token& n = peek();
            if (n.kind != Tok::Int || n.text.size() != 1 || n.text[0] < '1' || n.text[0] > '4')
                fail(n, "expected a dimension from 1 to 4");
            take();
            return n.text[0] - '0';
        };
        int a = dimension();
        int b = isMatrix ? dimension() : 0;
        expect(">");
        return isMatrix ? Ty::matrix(Base::Float, a, b) : Ty::vector(s.base, a);
    }
    if (auto it = m_typedefs.find(at.text); it != m_typedefs.end()) return it->second;
    if (auto it = m_structs.find(at.text); it != m_structs.end()) {
        t.kind = Ty::Struct;
        t.st = it->second;
        return t;
    }
    fail(at, "unknown type '" + at.text + "'");
}

// array-suffix = ("[" constant-expression? "]")*
// Each size is an expression of literals and `static const` scalars
// declared before; the first may be left out where an initializer gives it
// (kUnsized). `float a[2][3]` is two arrays of three; a typedef'd array
// type takes the new sizes outside its own.
Ty Parser::arraySuffix(Ty t, bool allowUnsized) {
    if (!peek().is("[")) return t;
    std::vector<std::pair<int, const Token*>> sizes;
    while (peek().is("[")) {
        const Token& open = take();
        const Token& n = peek();
        if (allowUnsized && sizes.empty() && accept("]")) {
            sizes.push_back({kUnsized, &open});
            continue;
        }
        ExprPtr e = conditional();
        double size = 0;
        if (!fold(*e, size)) fail(n, "expected a constant array size");
        expect("]");
        if (!(size >= 1 && size <= kMaxArraySize))
            fail(n, "array size must be from 1 to " + std::to_string(kMaxArraySize));
        sizes.push_back({int(size), &n});
    }
    if (t.dimensions() + int(sizes.size()) > kMaxArrayDims)
        fail(*sizes.back().second,
             "arrays of more than " + std::to_string(kMaxArrayDims) + " dimensions are not supported");
    int64_t total = t.elementCount();
    for (auto it = sizes.rbegin(); it != sizes.rend(); ++it) {
        total *= std::max(1, it->first);
        if (total > kMaxArraySize)
            fail(*it->second, "an array holds at most " + std::to_string(kMaxArraySize) + " elements");
        t = t.arrayOf(it->first);
    }
    return t;
}

// A constant expression of literals and known constants, as ints fold.
bool Parser::fold(const Expr& e, double& out) const {
    double a = 0, b = 0;
    switch (e.kind) {
    case ExprKind::IntLit: out = double(e.ival); return true;
    case ExprKind::FloatLit: out = e.fval; return true;
    case ExprKind::BoolLit: out = double(e.ival); return true;
    case ExprKind::Name: {
        auto it = m_constants.find(e.name);
        if (it == m_constants.end()) return false;
        out = it->second;
        return true;
    }
    case ExprKind::Cast:
        if (!fold(*e.args[0], a) || !e.type.isNumeric() || e.type.kind != Ty::Scalar) return false;
        out = e.type.base == Base::Int ? std::trunc(a) : e.type.base == Base::Bool ? double(a != 0) : a;
        return true;
    case ExprKind::Unary:
        if (!fold(*e.args[0], a)) return false;
        if (e.name == "-") out = -a;
        else if (e.name == "+") out = a;
        else if (e.name == "!") out = a == 0;
        else return false;
        return true;
    case ExprKind::Binary:
        if (!fold(*e.args[0], a) || !fold(*e.args[1], b)) return false;
        if (e.name == "+") out = a + b;
        else if (e.name == "-") out = a - b;
        else if (e.name == "*") out = a * b;
        else if (e.name == "/" && b != 0) out = std::trunc(a / b);
        else if (e.name == "%" && b != 0) out = std::fmod(a, b);
        else return false;
        return true;
    default: return false;
    }
}

// struct-body = "{" (qualifiers type name array-suffix (":" semantic)? ";")* "}"
const StructDecl* Parser::structBody(const Token& at, std::string name, const StructDecl* base) {
    auto decl = std::make_unique<StructDecl>();
    decl->name = name.empty() ? "fx_anon" + std::to_string(m_prog.structs.size()) : std::move(name);
    decl->loc = at.loc;
    if (base) decl->fields = base->fields;
    expect("{");
    while (!accept("}")) {
        if (atEnd()) expected("'}'");
        DepthGuard guard(*this, peek());
        Qualifiers q = qualifiers();
        Ty ft = type();
        for (;;) {
            Field f;
            const Token& ft0 = peek();
            f.name = declaredName("a member name");
            f.loc = ft0.loc;
            f.type = arraySuffix(ft);
            f.interpolation = q.interpolation;
            f.semantic = semantic();
            if (decl->find(f.name) >= 0) fail(ft0, "redefinition of member '" + f.name + "'");
            decl->fields.push_back(std::move(f));
            if (!accept(",")) break;
        }
        expect(";");
    }
    if (decl->fields.empty()) fail(at, "struct '" + decl->name + "' has no members");
    const StructDecl* raw = decl.get();
    m_structs[decl->name] = raw;
    m_prog.structs.push_back(std::move(decl));
    return raw;
}

// semantic = (":" (name | "register" "(" ... ")" | "packoffset" "(" ... ")"))*
std::string Parser::semantic() {
    std::string s;
    while (peek().is(":")) {
        take();
        std::string name = identifier("a semantic");
        if (name == "register") {
            // register([profile,] cN | sN | ... [[index]]): read, then ignored.
            expect("(");
            if (peek().kind == Tok::Ident && peek(1).is(",")) {
                take();
                take();
            }
            const Token& r = peek();
            bool ok = r.kind == Tok::Ident && r.text.size() >= 2 && std::strchr("bcistuvBCISTUV", r.text[0]);
            for (size_t i = 1; ok && i < r.text.size(); ++i)
                ok = std::isdigit(static_cast<unsigned char>(r.text[i])) != 0;
            if (!ok) fail(r, "invalid register '" + r.text + "'; expected a register such as c0 or s1");
            take();
            if (accept("[")) {
                if (peek().kind != Tok::Int) expected("a register index");
                take();
                expect("]");
            }
            expect(")");
            continue;
        }
        if (name == "packoffset") {
            expect("(");
            while (!accept(")")) {
                if (atEnd()) expected("')'");
                take();
            }
            continue;
        }
        s = name;
    }
    return s;
}

// annotations = ("<" (type name "=" (initializer | string) ";")* ">")?
std::vector<AnnotationAst> Parser::annotations() {
    std::vector<AnnotationAst> out;
    if (!accept("<")) return out;
    bool saved = m_noGreater;
    m_noGreater = true;
    while (!accept(">")) {
        if (atEnd()) expected("'>'");
        AnnotationAst a;
        a.loc = peek().loc;
        a.type = arraySuffix(type());
        a.name = identifier("an annotation name");
        a.type = arraySuffix(a.type);
        expect("=");
        a.value = initializer();
        expect(";");
        out.push_back(std::move(a));
    }
    m_noGreater = saved;
    return out;
}

// external = ";" | typedef | "technique" ... | qualifiers type (function | declarators ";")
void Parser::external() {
    if (accept(";")) return;
    const Token& first = peek();
    if (first.is("typedef")) {
        typedefDecl();
        return;
    }
    if (first.is("technique") || first.is("technique9")) {
        technique();
        return;
    }
    if (first.is("technique10") || first.is("technique11"))
        fail(first, "'" + first.text + "' is not supported; use 'technique'");
    skipAttributes();
    const Token& qualifierAt = peek();
    Qualifiers q = qualifiers();
    if (q.isStatic && (q.isUniform || q.isExtern))
        fail(qualifierAt, std::string("'static' conflicts with '") + (q.isUniform ? "uniform" : "extern") + "'");
    if (peek().is("struct") && peek(1).kind == Tok::Ident && peek(2).is("{")) {
        Ty t = type();
        if (accept(";")) return;
        declarators(q, t, true, m_prog.globals);
        return;
    }
    Ty t = type();
    if (t.kind == Ty::Struct && accept(";")) return;
    const Token& name = peek();
    if (name.kind != Tok::Ident) expected("a name");
    if (peek(1).is("(")) {
        function(q, t, name);
        return;
    }
    if (q.in || q.out) fail(qualifierAt, "a global variable cannot be 'in', 'out' or 'inout'");
    declarators(q, t, true, m_prog.globals);
}

// typedef = "typedef" qualifiers type name array-suffix ("," name array-suffix)* ";"
void Parser::typedefDecl() {
    take();
    qualifiers();
    Ty t = type();
    for (;;) {
        const Token& n = peek();
        std::string name = identifier("a type name");
        Ty full = arraySuffix(t);
        Ty dummy;
        if (numericTypeName(name, dummy) || objectTypeName(name, dummy))
            fail(n, "cannot redefine built-in type '" + name + "'");
        m_typedefs[name] = full;
        if (!accept(",")) break;
    }
    expect(";");
}

// declarators = declarator ("," declarator)* ";"
// declarator = name array-suffix semantic annotations ("=" (initializer | "sampler_state" state-block))?
void Parser::declarators(const Qualifiers& q, Ty t, bool global, std::vector<std::unique_ptr<VarDecl>>& out) {
    for (;;) {
        auto v = std::make_unique<VarDecl>();
        const Token& n = peek();
        v->name = declaredName("a variable name");
        declared(v->name);
        v->loc = n.loc;
        v->order = n.order;
        v->type = arraySuffix(t, true);
        v->semantic = semantic();
        v->isStatic = q.isStatic;
        v->isConst = q.isConst;
        v->isUniform = q.isUniform;
        v->isExtern = q.isExtern;
        v->isShared = q.isShared;
        v->rowMajor = q.rowMajor;
        v->columnMajor = q.columnMajor;
        v->global = global;
        v->interpolation = q.interpolation;
        if (global) v->annotations = annotations();
        if (accept("=")) {
            if (peek().is("sampler_state")) {
                take();
                v->hasSamplerState = true;
                v->samplerStates = stateBlock(false);
            } else if (v->type.kind == Ty::Sampler && v->type.array && peek().is("{")) {
                // `sampler2D s[2] = { sampler_state { ... }, sampler_state { ... } };`
                // one block per element, in order; the last ones may be left out.
                take();
                v->hasSamplerState = true;
                while (!accept("}")) {
                    if (!peek().is("sampler_state")) expected("'sampler_state'");
                    take();
                    v->elementStates.push_back(stateBlock(false));
                    if (!accept(",")) {
                        expect("}");
                        break;
                    }
                }
                if (v->type.array != kUnsized && int64_t(v->elementStates.size()) > v->type.elementCount())
                    fail(n, "too many sampler_state blocks for '" + v->name + "'");
                if (v->type.array == kUnsized && !v->elementStates.empty()) {
                    // As many rows as the blocks fill, the last one perhaps in part.
                    int64_t row = v->type.element().elementCount();
                    v->type.array = int((int64_t(v->elementStates.size()) + row - 1) / row);
                }
            } else {
                v->init = initializer();
                // A scalar constant may size arrays declared after it.
                double c = 0;
                if (q.isStatic && q.isConst && v->type.kind == Ty::Scalar && fold(*v->init, c))
                    m_constants[v->name] = c;
            }
        } else if (peek().is("{") && v->type.kind == Ty::Sampler) {
            v->hasSamplerState = true; // `sampler s { ... };`
            v->samplerStates = stateBlock(false);
        }
        if (v->type.array == kUnsized && !(v->init && v->init->kind == ExprKind::InitList) && v->elementStates.empty())
            fail(n, "array '" + v->name + "' needs a size or a { ... } initial value");
        out.push_back(std::move(v));
        if (!accept(",")) break;
    }
    expect(";");
}

// ("[" name ("(" ... ")")? "]")*: attributes, which change nothing here.
void Parser::skipAttributes() {
    while (peek().is("[") && peek(1).kind == Tok::Ident) {
        take();
        while (!accept("]")) {
            if (atEnd()) expected("']'");
            take();
        }
    }
}

// function = type name "(" (parameter ("," parameter)*)? ")" semantic (";" | block)
// parameter = qualifiers type name array-suffix semantic ("=" assignment)?
void Parser::function(const Qualifiers& q, Ty ret, const Token& nameTok) {
    if (q.isUniform || q.in || q.out || q.isExtern || q.isShared)
        fail(nameTok, "a function's return type cannot be 'uniform', 'in', 'out', 'extern' or 'shared'");
    if (isReserved(nameTok.text) || isTypeKeyword(nameTok.text))
        fail(nameTok, "'" + nameTok.text + "' is a reserved word");
    auto f = std::make_unique<FuncDecl>();
    f->name = take().text;
    f->loc = nameTok.loc;
    f->order = nameTok.order;
    f->ret = arraySuffix(ret);
    Scope parameters(*this);
    expect("(");
    if (peek().is("void") && peek(1).is(")")) take();
    if (!accept(")")) {
        for (;;) {
            Qualifiers pq = qualifiers();
            auto p = std::make_unique<VarDecl>();
            p->type = type();
            const Token& pn = peek();
            p->name = declaredName("a parameter name");
            declared(p->name);
            p->loc = pn.loc;
            p->order = pn.order;
            p->type = arraySuffix(p->type);
            p->semantic = semantic();
            p->isUniform = pq.isUniform;
            p->isConst = pq.isConst;
            p->isIn = pq.in || !pq.out;
            p->isOut = pq.out;
            p->interpolation = pq.interpolation;
            if (accept("=")) {
                if (p->isOut) fail(pn, "the 'out' parameter '" + p->name + "' cannot have a default value");
                p->init = peek().is("{") ? initializer() : assignment();
            } else if (!f->params.empty() && f->params.back()->init) {
                fail(pn, "parameter '" + p->name + "' needs a default value, as the parameters before it have one");
            }
            f->params.push_back(std::move(p));
            if (accept(")")) break;
            expect(",");
        }
    }
    f->semantic = semantic();
    if (!accept(";")) {
        if (!peek().is("{")) expected("'{' or ';'");
        f->body = block();
    }
    m_prog.functions.push_back(std::move(f));
}

// state-block = "{" (name ("[" int "]")? "=" state-value ";")* "}"
// state-value = "NULL" | "compile" profile name "(" args ")" | expression
std::vector<StateAst> Parser::stateBlock(bool allowCompile) {
    std::vector<StateAst> out;
    expect("{");
    while (!accept("}")) {
        if (atEnd()) expected("'}'");
        size_t start = m_p;
        try {
            StateAst s;
            const Token& n = peek();
            s.name = identifier("a state name");
            s.loc = n.loc;
            s.order = n.order;
            if (accept("[")) {
                const Token& i = peek();
                if (i.kind != Tok::Int) fail(i, "expected a constant index");
                take();
                long long idx = std::strtoll(i.text.c_str(), nullptr, 0);
                if (idx < 0 || idx > 255) fail(i, "state index out of range");
                s.index = int(idx);
                expect("]");
            }
            expect("=");
            if (peek().is("NULL") || peek().is("null")) {
                take();
                s.isNull = true;
            } else if (peek().is("asm")) {
                fail(peek(), "assembly shaders are not supported");
            } else if (peek().is("compile")) {
                if (!allowCompile) fail(peek(), "'compile' is not allowed here");
                s.value = compileExpr();
            } else {
                s.value = expression();
            }
            expect(";");
            out.push_back(std::move(s));
        } catch (const SyntaxError&) {
            if (m_p == start) take();
            sync(false);
        }
    }
    return out;
}

// compile = "compile" profile name "(" args ")"
ExprPtr Parser::compileExpr() {
    const Token& at = take();
    auto e = node(ExprKind::Compile, at);
    const Token& prof = peek();
    e->name = identifier("a shader profile");
    static const char* const profiles[] = {
        "vs_1_1", "vs_2_0", "vs_2_a", "vs_2_sw", "vs_3_0", "ps_1_1",  "ps_1_2",
        "ps_1_3", "ps_1_4", "ps_2_0", "ps_2_a",  "ps_2_b", "ps_2_sw", "ps_3_0",
    };
    bool known = false;
    for (const char* p : profiles) known = known || e->name == p;
    if (!known) fail(prof, "unknown shader profile '" + e->name + "'");
    const Token& entry = peek();
    e->name2 = identifier("an entry point");
    e->loc = entry.loc;
    e->order = entry.order;
    expect("(");
    e->args = callArgs();
    return withArgs(std::move(e), at);
}

// technique = "technique" name? annotations "{" pass* "}"
// pass = "pass" name? annotations state-block
void Parser::technique() {
    take();
    TechniqueAst t;
    t.loc = peek().loc;
    if (peek().kind == Tok::Ident) t.name = take().text;
    t.annotations = annotations();
    expect("{");
    while (!accept("}")) {
        if (atEnd()) expected("'}'");
        const Token& p = peek();
        if (!p.is("pass")) fail(p, "expected 'pass'");
        take();
        PassAst pass;
        pass.loc = peek().loc;
        if (peek().kind == Tok::Ident) pass.name = take().text;
        pass.annotations = annotations();
        pass.states = stateBlock(true);
        t.passes.push_back(std::move(pass));
    }
    m_prog.techniques.push_back(std::move(t));
}

// initializer = "{" (initializer ("," initializer)* ","?)? "}" | assignment
ExprPtr Parser::initializer() {
    const Token& at = peek();
    if (!at.is("{")) return assignment();
    DepthGuard guard(*this, at);
    take();
    auto e = node(ExprKind::InitList, at);
    while (!accept("}")) {
        e->args.push_back(initializer());
        if (accept("}")) break;
        expect(",");
    }
    return withArgs(std::move(e), at);
}

// ---------------------------------------------------------------- statements

// statement = ("[" attribute "]")* (block | "if" ... | "for" ... | "while" ... | "do" ...
//           | "break" ";" | "continue" ";" | "return" expression? ";" | "discard" ";"
//           | ";" | declaration | expression ";")
StmtPtr Parser::statement() {
    const Token& at = peek();
    DepthGuard guard(*this, at);
    // [unroll], [loop], [branch], [unroll(4)]: accepted, each once, and not
    // with its opposite. A plain [unroll] on a for loop asks for the loop
    // written out (see the GLSL writer); the others are hints left to the
    // driver.
    std::set<std::string> attributes;
    bool unroll = false;
    while (peek().is("[") && peek(1).kind == Tok::Ident) {
        take();
        const Token& name = take();
        if (name.text == "unroll" && peek().is("]")) unroll = true;
        static const std::pair<const char*, const char*> opposites[] = {{"unroll", "loop"}, {"branch", "flatten"}};
        if (!attributes.insert(name.text).second) fail(name, "duplicate attribute '" + name.text + "'");
        for (auto& [a, b] : opposites)
            if ((name.text == a && attributes.count(b)) || (name.text == b && attributes.count(a)))
                fail(name, std::string("conflicting attributes '") + a + "' and '" + b + "'");
        while (!accept("]")) {
            if (atEnd()) expected("']'");
            take();
        }
    }
    const Token& t = peek();
    auto stmt = [&](Stmt::Kind k) { return std::make_unique<Stmt>(k, t.loc, t.order); };
    if (t.is("{")) return block();
    if (t.is(";")) {
        take();
        return stmt(Stmt::Empty);
    }
    if (t.is("if")) {
        take();
        auto s = stmt(Stmt::If);
        expect("(");
        s->expr = expression();
        expect(")");
        s->then = statement();
        if (accept("else")) s->otherwise = statement();
        return s;
    }
    if (t.is("while")) {
        take();
        auto s = stmt(Stmt::While);
        expect("(");
        s->expr = expression();
        expect(")");
        s->then = statement();
        return s;
    }
    if (t.is("do")) {
        take();
        auto s = stmt(Stmt::Do);
        s->then = statement();
        expect("while");
        expect("(");
        s->expr = expression();
        expect(")");
        expect(";");
        return s;
    }
    if (t.is("for")) {
        take();
        Scope loop(*this);
        auto s = stmt(Stmt::For);
        expect("(");
        if (accept(";")) {
            s->body.push_back(nullptr);
        } else if (startsType() && !peek(1).is("(")) {
            s->body.push_back(declarationStatement());
        } else {
            auto init = stmt(Stmt::ExprS);
            init->expr = expression();
            expect(";");
            s->body.push_back(std::move(init));
        }
        if (!peek().is(";")) s->expr = expression();
        expect(";");
        if (!peek().is(")")) s->step = expression();
        expect(")");
        s->then = statement();
        s->unroll = unroll;
        return s;
    }
    if (t.is("switch")) {
        take();
        auto s = stmt(Stmt::Switch);
        expect("(");
        s->expr = expression();
        expect(")");
        expect("{");
        while (!accept("}")) {
            if (atEnd()) expected("'}'");
            const Token& l = peek();
            if (l.is("case") || l.is("default")) {
                take();
                auto c = std::make_unique<Stmt>(Stmt::Case, l.loc, l.order);
                if (l.text == "case") c->expr = conditional();
                expect(":");
                s->body.push_back(std::move(c));
                continue;
            }
            if (s->body.empty()) fail(l, "expected 'case' or 'default'");
            s->body.push_back(statement());
        }
        return s;
    }
    if (t.is("case") || t.is("default")) fail(t, "'" + t.text + "' outside a switch");
    if (t.is("break") || t.is("continue") || t.is("discard")) {
        take();
        auto s = stmt(t.text == "break" ? Stmt::Break : t.text == "continue" ? Stmt::Continue : Stmt::Discard);
        expect(";");
        return s;
    }
    if (t.is("return")) {
        take();
        auto s = stmt(Stmt::Return);
        if (!peek().is(";")) s->expr = expression();
        expect(";");
        return s;
    }
    if (startsType() && !peek(1).is("(")) return declarationStatement();
    auto s = stmt(Stmt::ExprS);
    s->expr = expression();
    expect(";");
    return s;
}

// declaration = qualifiers type declarators ";"
StmtPtr Parser::declarationStatement() {
    const Token& at = peek();
    auto s = std::make_unique<Stmt>(Stmt::Decl, at.loc, at.order);
    Qualifiers q = qualifiers();
    Ty t = type();
    declarators(q, t, false, s->decls);
    return s;
}

// block = "{" statement* "}"
StmtPtr Parser::block() {
    const Token& at = peek();
    DepthGuard guard(*this, at);
    expect("{");
    Scope scope(*this);
    auto b = std::make_unique<Stmt>(Stmt::Block, at.loc, at.order);
    while (!accept("}")) {
        if (atEnd()) expected("'}'");
        if (m_diags.tooMany()) throw SyntaxError{};
        size_t start = m_p;
        try {
            b->body.push_back(statement());
        } catch (const SyntaxError&) {
            if (m_p == start) take();
            sync(false);
        }
    }
    return b;
}

// ---------------------------------------------------------------- expressions

// expression = assignment ("," assignment)*
ExprPtr Parser::expression() {
    ExprPtr e = assignment();
    while (peek().is(",")) {
        const Token& op = take();
        auto c = node(ExprKind::Binary, op);
        c->name = ",";
        c->args.push_back(std::move(e));
        c->args.push_back(assignment());
        e = withArgs(std::move(c), op);
    }
    return e;
}

// assignment = conditional (("=" | "+=" | "-=" | "*=" | "/=" | "%=" | "&=" | "|=" | "^=" | "<<=" | ">>=") assignment)?
ExprPtr Parser::assignment() {
    ExprPtr lhs = conditional();
    static const char* const ops[] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};
    const Token& t = peek();
    if (t.kind != Tok::Punct) return lhs;
    for (const char* op : ops) {
        if (t.text != op) continue;
        take();
        auto e = node(ExprKind::Assign, t);
        e->name = op;
        e->args.push_back(std::move(lhs));
        e->args.push_back(assignment());
        return withArgs(std::move(e), t);
    }
    return lhs;
}

// conditional = logical-or ("?" expression ":" conditional)?
ExprPtr Parser::conditional() {
    ExprPtr c = binaryLevel(0);
    if (!peek().is("?")) return c;
    const Token& q = take();
    auto e = node(ExprKind::Ternary, q);
    e->args.push_back(std::move(c));
    e->args.push_back(expression());
    expect(":");
    e->args.push_back(conditional());
    return withArgs(std::move(e), q);
}

// logical-or     = logical-and ("||" logical-and)*
// logical-and    = bit-or ("&&" bit-or)*
// bit-or         = bit-xor ("|" bit-xor)*
// bit-xor        = bit-and ("^" bit-and)*
// bit-and        = equality ("&" equality)*
// equality       = relational (("==" | "!=") relational)*
// relational     = shift (("<" | ">" | "<=" | ">=") shift)*
// shift          = additive (("<<" | ">>") additive)*
// additive       = multiplicative (("+" | "-") multiplicative)*
// multiplicative = unary (("*" | "/" | "%") unary)*
// The level of a binary operator in the table above, -1 for other tokens.
static int binaryOperatorLevel(const Token& t) {
    if (t.kind != Tok::Punct || t.text.size() > 2) return -1;
    const std::string& s = t.text;
    char a = s[0], b = s.size() > 1 ? s[1] : '\0';
    switch (a) {
    case '|': return b == '|' ? 0 : b == '\0' ? 2 : -1;
    case '&': return b == '&' ? 1 : b == '\0' ? 4 : -1;
    case '^': return b == '\0' ? 3 : -1;
    case '=': return b == '=' ? 5 : -1;
    case '!': return b == '=' ? 5 : -1;
    case '<': return b == '<' ? 7 : (b == '\0' || b == '=') ? 6 : -1;
    case '>': return b == '>' ? 7 : (b == '\0' || b == '=') ? 6 : -1;
    case '+':
    case '-': return b == '\0' ? 8 : -1;
    case '*':
    case '/':
    case '%': return b == '\0' ? 9 : -1;
    default: return -1;
    }
}

ExprPtr Parser::binaryLevel(int level) {
    if (level == 10) return unary();
    ExprPtr e = binaryLevel(level + 1);
    for (;;) {
        const Token& t = peek();
        if (binaryOperatorLevel(t) != level || (m_noGreater && t.text == ">")) return e;
        take();
        auto b = node(ExprKind::Binary, t);
        b->name = t.text;
        b->args.push_back(std::move(e));
        b->args.push_back(binaryLevel(level + 1));
        e = withArgs(std::move(b), t);
    }
}

// unary = ("-" | "+" | "!" | "~" | "++" | "--") unary | "(" type ")" unary | postfix
ExprPtr Parser::unary() {
    const Token& t = peek();
    DepthGuard guard(*this, t);
    if (t.kind == Tok::Punct &&
        (t.text == "-" || t.text == "+" || t.text == "!" || t.text == "~" || t.text == "++" || t.text == "--")) {
        take();
        auto e = node(ExprKind::Unary, t);
        e->name = t.text;
        e->args.push_back(unary());
        return withArgs(std::move(e), t);
    }
    if (t.is("(")) {
        size_t save = m_p;
        take();
        if (startsType() && !peek().is("struct")) {
            qualifiers();
            Ty ty = arraySuffix(type());
            if (accept(")")) {
                auto e = node(ExprKind::Cast, t);
                e->type = ty;
                e->args.push_back(unary());
                return withArgs(std::move(e), t);
            }
        }
        m_p = save;
    }
    return postfix(primary());
}

// postfix = primary ("[" expression "]" | "." name | "++" | "--")*
ExprPtr Parser::postfix(ExprPtr e) {
    for (;;) {
        const Token& t = peek();
        if (t.is("[")) {
            take();
            auto i = node(ExprKind::Index, t);
            i->args.push_back(std::move(e));
            i->args.push_back(expression());
            expect("]");
            e = withArgs(std::move(i), t);
        } else if (t.is(".")) {
            take();
            auto m = node(ExprKind::Member, peek());
            m->name = identifier("a member name");
            m->args.push_back(std::move(e));
            e = withArgs(std::move(m), t);
        } else if (t.is("++") || t.is("--")) {
            take();
            auto p = node(ExprKind::Postfix, t);
            p->name = t.text;
            p->args.push_back(std::move(e));
            e = withArgs(std::move(p), t);
        } else {
            return e;
        }
    }
}

// args = (assignment ("," assignment)*)? ")"
std::vector<ExprPtr> Parser::callArgs() {
    std::vector<ExprPtr> args;
    if (accept(")")) return args;
    bool saved = m_noGreater;
    m_noGreater = false;
    for (;;) {
        args.push_back(assignment());
        if (accept(")")) break;
        expect(",");
    }
    m_noGreater = saved;
    return args;
}

// primary = number | "true" | "false" | string | name | name "(" args ")"
//         | type "(" args ")" | "(" expression ")" | "<" name ">" | compile
ExprPtr Parser::primary() {
    const Token& t = peek();
    if (t.kind == Tok::Int) {
        take();
        auto e = node(ExprKind::IntLit, t);
        std::string s = t.text;
        while (!s.empty() && std::strchr("uUlL", s.back())) s.pop_back();
        char* end = nullptr;
        errno = 0;
        unsigned long long v = std::strtoull(s.c_str(), &end, 0);
        if (s.empty() || *end != '\0') fail(t, "invalid number '" + t.text + "'");
        if (errno == ERANGE || v > 0xffffffffULL) fail(t, "integer constant '" + t.text + "' is too large");
        e->ival = int64_t(v);
        e->type = Ty::scalar(Base::Int);
        return e;
    }
    if (t.kind == Tok::Float) {
        take();
        auto e = node(ExprKind::FloatLit, t);
        std::string s = t.text;
        if (!s.empty() && std::strchr("fFhHlL", s.back())) s.pop_back();
        char* end = nullptr;
        e->fval = std::strtod(s.c_str(), &end);
        if (s.empty() || *end != '\0' || s.find_first_of("xX") != std::string::npos)
            fail(t, "invalid number '" + t.text + "'");
        e->type = Ty::scalar(Base::Float);
        return e;
    }
    if (t.kind == Tok::String) {
        take();
        auto e = node(ExprKind::StringLit, t);
        e->sval = t.text;
        while (peek().kind == Tok::String) e->sval += take().text;
        e->type = Ty::of(Ty::String);
        return e;
    }
    if (t.is("true") || t.is("false") || t.is("TRUE") || t.is("FALSE")) {
        take();
        auto e = node(ExprKind::BoolLit, t);
        e->ival = (t.text == "true" || t.text == "TRUE") ? 1 : 0;
        e->type = Ty::scalar(Base::Bool);
        return e;
    }
    if (t.is("(")) {
        take();
        bool saved = m_noGreater;
        m_noGreater = false;
        ExprPtr e = expression();
        m_noGreater = saved;
        expect(")");
        return e;
    }
    if (t.is("<") && peek(1).kind == Tok::Ident && peek(2).is(">")) {
        take();
        auto e = node(ExprKind::ParamRef, peek());
        e->name = take().text;
        take();
        return e;
    }
    if (t.is("compile")) return compileExpr();
    if (t.kind == Tok::Ident) {
        if (startsType() && !isQualifier(t.text) && !t.is("struct")) {
            size_t save = m_p;
            Ty ty = type();
            if (peek().is("(")) {
                take();
                auto e = node(ExprKind::Construct, t);
                e->type = ty;
                e->args = callArgs();
                return withArgs(std::move(e), t);
            }
            m_p = save;
            if (!m_typedefs.count(t.text) && !m_structs.count(t.text))
                fail(t, "expected an expression before '" + t.text + "'");
        }
        take();
        if (peek().is("(")) {
            take();
            auto e = node(ExprKind::Call, t);
            e->name = t.text;
            e->args = callArgs();
            return withArgs(std::move(e), t);
        }
        auto e = node(ExprKind::Name, t);
        e->name = t.text;
        return e;
    }
    expected("an expression");
}

} // namespace

Program parse(const std::vector<Token>& tokens, Diagnostics& diags) {
    Parser p(tokens, diags);
    return p.run();
}

} // namespace fx::detail

// The preprocessor through compile(): macros (object- and function-like,
// # and ##), conditionals with #if arithmetic, #include from memory,
// #line, and positions that stay true through includes and macros.
#include "fx/fx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

class MemoryIncludes final : public fx::IncludeOpener {
public:
    std::map<std::string, std::string> files;
    std::vector<std::pair<std::string, std::string>> opened; // name, including file
    bool open(const std::string& name, const std::string& including, std::string& resolved,
              std::string& contents) override {
        opened.push_back({name, including});
        // Relative to the including file's directory first, then as given.
        std::string dir = including.substr(0, including.find_last_of('/') + 1);
        for (const std::string& candidate : {dir + name, name}) {
            auto it = files.find(candidate);
            if (it == files.end()) continue;
            resolved = candidate;
            contents = it->second;
            return true;
        }
        return false;
    }
};

// The initial value of float parameter `name` after compiling `src`.
float valueOf(const std::string& src, const char* name, MemoryIncludes* inc = nullptr,
              std::vector<fx::Macro> defines = {}) {
    fx::CompileOptions o;
    o.fileName = "t.fx";
    o.includes = inc;
    o.defines = std::move(defines);
    fx::CompileResult r = fx::compile(src, o);
    EXPECT_TRUE(r.ok()) << r.text;
    if (!r.ok()) return -12345;
    int i = r.effect->findParameter(name);
    EXPECT_GE(i, 0) << name;
    if (i < 0) return -12345;
    float f;
    std::memcpy(&f, &r.effect->parameters[size_t(i)].value[0], 4);
    return f;
}

TEST(FxPreprocessor, MacrosAndConditionals) {
    struct Case {
        const char* what;
        const char* src;
        float want;
    };
    const Case cases[] = {
        {"object-like", "#define K 3\nfloat v = K;", 3},
        {"function-like", "#define SQ(x) ((x) * (x))\nfloat v = SQ(1 + 2);", 9},
        {"nested calls and arguments with commas",
         "#define ADD(a, b) (a + b)\n#define TWICE(x) ADD(x, x)\nfloat v = TWICE(ADD(1, 2));", 6},
        {"pasting", "#define CAT(a, b) a##b\nfloat v = CAT(1, 5);", 15},
        {"pasting names", "#define NAME(n) var##n\nfloat var7 = 7;\nfloat v = 1;\n#define use NAME(7)\nfloat w = 2;",
         1},
        {"stringizing feeds a string", "#define STR(x) #x\nstring s = STR(a  b);\nfloat v = 2;", 2},
        {"no recursion into itself", "#define v v\nfloat v = 4;", 4},
        {"mutual recursion stops", "#define A B\n#define B A\nfloat A = 5;\nfloat v = 6;", 6},
        {"undef", "#define K 3\n#undef K\n#ifdef K\nfloat v = 1;\n#else\nfloat v = 2;\n#endif", 2},
        {"ifndef", "#ifndef NOPE\nfloat v = 8;\n#endif", 8},
        {"#if arithmetic and defined",
         "#define A 4\n#if defined(A) && A * 2 == 8 && !defined B && (7 % 4) == 3 && (1 << 3) > 7\nfloat v = "
         "1;\n#else\nfloat v = 0;\n#endif",
         1},
        {"#elif chain",
         "#define L 2\n#if L == 1\nfloat v = 1;\n#elif L == 2\nfloat v = 2;\n#elif L == 2\nfloat v = 3;\n#else\nfloat "
         "v = 4;\n#endif",
         2},
        {"nested conditionals in a dead branch",
         "#if 0\n#if 1\nfloat v = 1;\n#endif\n#error never\n#else\nfloat v = 2;\n#endif", 2},
        {"ternary and unary in #if", "#if (0 ? 5 : -1) < 0 && ~0 == -1\nfloat v = 3;\n#endif", 3},
        {"unknown names are 0 in #if", "#if UNDEFINED_NAME\nfloat v = 1;\n#else\nfloat v = 9;\n#endif", 9},
        {"backslash continues a directive", "#define LONG 1 + \\\n 2\nfloat v = LONG;", 3},
        {"empty arguments", "#define F(a, b) a b 1\nfloat v = F(,);", 1},
        {"function-like name without parentheses", "#define f(x) x\nfloat f = 3;\nfloat v = f(4);", 4},
        {"variadic", "#define V(a, ...) a + __VA_ARGS__\nfloat v = V(1, 2);", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FLOAT_EQ(valueOf(c.src, "v"), c.want);
    }
}

TEST(FxPreprocessor, DefinesFromOptions) {
    EXPECT_FLOAT_EQ(valueOf("float v = QUALITY;", "v", nullptr, {{"QUALITY", "3"}}), 3);
    EXPECT_FLOAT_EQ(valueOf("#ifdef FAST\nfloat v = 1;\n#else\nfloat v = 0;\n#endif", "v", nullptr, {{"FAST", ""}}), 1);
}

TEST(FxPreprocessor, IncludesRelativeToTheIncludingFile) {
    MemoryIncludes inc;
    inc.files["lib/common.fxh"] = "#pragma once\n#include \"inner.fxh\"\n#define SCALE 2\n";
    inc.files["lib/inner.fxh"] = "static const float inner = 5;\n";
    EXPECT_FLOAT_EQ(
        valueOf("#include \"lib/common.fxh\"\n#include \"lib/common.fxh\"\nfloat v = inner * SCALE;", "v", &inc), 10);
    ASSERT_EQ(inc.opened.size(), 3u);
    EXPECT_EQ(inc.opened[1], (std::pair<std::string, std::string>{"inner.fxh", "lib/common.fxh"}));
}

TEST(FxPreprocessor, PositionsThroughIncludesMacrosAndLine) {
    MemoryIncludes inc;
    inc.files["a.fxh"] = "\n\nfloat bad = missing1;\n";
    struct Case {
        const char* what;
        const char* src;
        const char* at;
    };
    const Case cases[] = {
        {"inside an include", "#include \"a.fxh\"\n", "a.fxh(3,13): error: undeclared identifier 'missing1'"},
        {"after an include", "#include \"a.fxh\"\nfloat b2 = missing2;\n",
         "t.fx(2,12): error: undeclared identifier 'missing2'"},
        {"a macro's expansion at its use", "#define M missing3\n\nfloat c = 1 +   M;\n",
         "t.fx(3,17): error: undeclared identifier 'missing3'"},
        {"#line renumbers and renames", "float ok;\n#line 100 \"dof.fx\"\nfloat d = missing4;\n",
         "dof.fx(100,11): error: undeclared identifier 'missing4'"},
        {"#line keeps the name", "#line 50\n\nfloat e = missing5;\n",
         "t.fx(51,11): error: undeclared identifier 'missing5'"},
        {"columns after a tab", "\tfloat f = missing6;\n", "t.fx(1,12): error: undeclared identifier 'missing6'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx::CompileOptions o;
        o.fileName = "t.fx";
        o.includes = &inc;
        fx::CompileResult r = fx::compile(c.src, o);
        bool found = false;
        for (const fx::Diagnostic& d : r.diagnostics) found = found || fx::formatDiagnostic(d) == c.at;
        EXPECT_TRUE(found) << r.text;
    }
}

TEST(FxPreprocessor, CaretShowsTheIncludedLine) {
    MemoryIncludes inc;
    inc.files["a.fxh"] = "float x = 1;\nfloat bad = missing;\n";
    fx::CompileOptions o;
    o.fileName = "t.fx";
    o.includes = &inc;
    fx::CompileResult r = fx::compile("#include \"a.fxh\"\n", o);
    EXPECT_NE(r.text.find(
                  "a.fxh(2,13): error: undeclared identifier 'missing'\n    float bad = missing;\n                ^\n"),
              std::string::npos)
        << r.text;
}

} // namespace

// The preprocessor: directives, conditional blocks and macro expansion over
// the lexer's tokens, the way C's works (Prosser's algorithm, as chibicc has
// it): every token carries the set of macros that produced it, and a macro
// is not expanded again inside its own expansion. Expanded tokens keep the
// position of the macro's use, so a type error inside a macro points at the
// line that used it.
//
// Everything that could grow without end is bounded: include depth, macro
// argument nesting, the number of output tokens and expansion steps.
#include "fx/ast.h"

#include <deque>
#include <fstream>
#include <sstream>

namespace fx {

namespace {

// Looks includes up on disk. It holds no data, so one instance can serve any number of
// compilations.
class FileSystemIncludes final : public IncludeOpener {
public:
    bool open(const std::string& name, const std::string& includingFile, std::string& resolvedName,
              std::string& contents) override {
        std::string dir;
        size_t slash = includingFile.find_last_of('/');
        if (slash != std::string::npos) dir = includingFile.substr(0, slash + 1);
        // The including file's own directory is tried before the bare name, so a neighbouring
        // header wins over one in the working directory. For "c.fxh" included from "a/b.fx" the
        // order is "a/c.fxh", then "c.fxh". Without a slash in the including name, dir is empty
        // and both candidates are the same.
        for (const std::string& candidate : {dir + name, name}) {
            std::ifstream in(candidate, std::ios::binary);
            if (!in) continue;
            std::ostringstream ss;
            ss << in.rdbuf();
            contents = ss.str();
            resolvedName = candidate;
            return true;
        }
        return false;
    }
};

} // namespace

IncludeOpener& fileSystemIncludes() {
    static FileSystemIncludes opener; // stateless
    return opener;
}

namespace detail {

namespace {

using Hideset = std::shared_ptr<const std::set<std::string>>;

// Builds a new set instead of inserting into the given one, because many tokens may share the same
// set. A null set counts as empty.
Hideset withMacro(const Hideset& hs, const std::string& name) {
    auto s = hs ? std::make_shared<std::set<std::string>>(*hs) : std::make_shared<std::set<std::string>>();
    s->insert(name);
    return s;
}

// A token is hidden when its own name is among the macros that produced it. A null hideset means
// that nothing is hidden.
bool hidden(const Token& t) { return t.hideset && t.hideset->count(t.text) != 0; }

// An object-like macro and one defined with "()" both have empty params, so only the function flag
// tells them apart. For a variadic macro the last entry of params is "__VA_ARGS__", and
// collectArgs relies on that to count arguments.
struct MacroDef {
    bool function = false;
    bool variadic = false;
    std::vector<std::string> params;
    std::vector<Token> body;
    Loc loc;
};

// One entry for each open #if chain. It is pushed even inside a skipped block, so that the
// matching #endif is found, but parentActive is then false and no branch of it can become active.
struct Cond {
    bool active; // this block's tokens are kept
    bool parentActive;
    bool taken; // some branch of the chain was taken
    bool seenElse;
    Loc loc;
};

// One entry for each file being read, innermost last. The physical index never changes, while
// #line moves display to a new entry of the diagnostics' file list.
struct FileCtx {
    int physical;     // index of the lexed file
    int display;      // index whose name and shift tokens report
    size_t condBase;  // depth of the conditional stack when the file began
    std::string name; // for resolving its includes
};

class Preprocessor {
public:
    Preprocessor(const CompileOptions& options, Diagnostics& diags) : m_opt(options), m_diags(diags) {}

    std::vector<Token> run(const std::string& source);

private:
    const CompileOptions& m_opt;
    Diagnostics& m_diags;
    // All pending input in one queue: included files and macro expansions are inserted at the
    // front, so they are read before the text that follows them.
    std::deque<Token> m_in;
    std::vector<Token> m_out;
    std::map<std::string, MacroDef> m_macros;
    std::vector<Cond> m_conds;
    std::vector<FileCtx> m_files;
    // Resolved names of the files that asked to be read only once.
    std::set<std::string> m_once;
    // Counts expansions over the whole run, including those made inside arguments and #if lines,
    // and is never reset.
    size_t m_steps = 0;
    // Once set, it stays set: expandList stops, and run() leaves its loop at the next turn.
    bool m_overflow = false;

    // The number of tokens output so far goes along as the order of the message. Output tokens
    // take their order from the same count, so the two can be compared.
    void error(Loc at, std::string msg) { m_diags.error(at, std::move(msg), int(m_out.size())); }
    void warning(Loc at, std::string msg) { m_diags.warning(at, std::move(msg), int(m_out.size())); }

    void pushFile(const std::string& name, const std::string& text);
    Token next();
    std::vector<Token> restOfLine();
    void directive(const Token& hash);
    bool active() const { return m_conds.empty() || m_conds.back().active; }

    bool expand(Token& t, std::deque<Token>& in, int depth);
    std::vector<Token> expandList(std::vector<Token> tokens, int depth);
    bool collectArgs(const Token& name, const MacroDef& m, std::deque<Token>& in,
                     std::vector<std::vector<Token>>& args);
    std::vector<Token> substitute(const Token& use, const MacroDef& m, const std::vector<std::vector<Token>>& args,
                                  int depth);
    bool paste(Token& left, const Token& right, Loc at);

    void define(const std::vector<Token>& line, Loc at);
    long long evalIf(std::vector<Token> line, Loc at);
};

void Preprocessor::pushFile(const std::string& name, const std::string& text) {
    // The index must be taken before the push below, since it is the slot the new file is about to
    // get.
    int index = int(m_diags.files.size());
    m_diags.files.push_back({name, std::make_shared<const std::string>(text), 0});
    std::vector<Token> tokens = lex(text, index, m_diags, int(m_out.size()));
    Token end;
    end.kind = Tok::EndOfFile;
    // Marking the end token as the beginning of a line makes restOfLine() stop in front of it, so
    // a directive on a file's last line cannot swallow the end of the file.
    end.bol = true;
    end.loc = {index, 1, 1};
    if (!tokens.empty()) end.loc = {index, tokens.back().loc.line + 1, 1};
    tokens.push_back(end);
    // Going in at the front puts an included file, end token included, ahead of the rest of the
    // file that included it.
    m_in.insert(m_in.begin(), std::make_move_iterator(tokens.begin()), std::make_move_iterator(tokens.end()));
    // The present depth of the conditional stack is kept so that this file can neither close nor
    // continue a chain opened by its includer.
    m_files.push_back({index, index, m_conds.size(), name});
}

// The next raw token, with the current file's #line mapping applied.
Token Preprocessor::next() {
    Token t = std::move(m_in.front());
    m_in.pop_front();
    // Expanded tokens already carry the mapped position of the macro's use, so shifting them again
    // would give a wrong line. Before any #line, display equals physical and the shift is 0.
    if (!t.fromMacro && !m_files.empty() && t.loc.file == m_files.back().physical) {
        const FileCtx& f = m_files.back();
        t.loc.line += m_diags.files[size_t(f.display)].lineShift;
        t.loc.file = f.display;
    }
    return t;
}

// Takes tokens up to, but not including, the next one that begins a line. They pass through
// next(), so their positions are already mapped.
std::vector<Token> Preprocessor::restOfLine() {
    std::vector<Token> line;
    while (!m_in.empty() && !m_in.front().bol) line.push_back(next());
    return line;
}

std::vector<Token> Preprocessor::run(const std::string& source) {
    // Macros from the options are stored directly, without define(), so a repeated name silently
    // replaces the earlier one. An empty value becomes 1, as with a compiler's -D switch.
    for (const Macro& m : m_opt.defines) {
        MacroDef def;
        std::vector<Token> body = lex(m.value.empty() ? std::string("1") : m.value, 0, m_diags);
        for (Token& t : body) t.loc = {0, 0, 0};
        def.body = std::move(body);
        m_macros[m.name] = std::move(def);
    }
    // The main file goes in only after the option macros are in the table, so its first line can
    // already use them.
    pushFile(m_opt.fileName, source);
    while (!m_in.empty()) {
        // If the flag is not yet set, the output has just passed the limit and cannot be empty, so
        // back() is valid here.
        if (m_out.size() > kMaxTokens || m_overflow) {
            if (!m_overflow) error(m_out.back().loc, "the effect is too large after macro expansion");
            m_overflow = true;
            break;
        }
        Token t = next();
        if (t.kind == Tok::EndOfFile) {
            FileCtx f = m_files.back();
            // Chains opened in this file must also end in it. Those left over are reported and
            // dropped, which gives the includer back the conditional state it had at its #include.
            while (m_conds.size() > f.condBase) {
                error(m_conds.back().loc, "unterminated conditional directive");
                m_conds.pop_back();
            }
            m_files.pop_back();
            continue;
        }
        // Directives come before the active() test below, because a skipped block must still
        // notice its nested #if, #else and #endif lines.
        if (t.bol && !t.fromMacro && t.is("#")) {
            directive(t);
            continue;
        }
        if (!active()) continue;
        // On true the name is used up and its expansion waits at the front of m_in, where the next
        // turns of this loop scan it again for further macros.
        if (t.kind == Tok::Ident && expand(t, m_in, 0)) continue;
        t.order = int(m_out.size());
        m_out.push_back(std::move(t));
    }
    Token end;
    end.kind = Tok::EndOfFile;
    end.loc = m_out.empty() ? Loc{0, 1, 1} : m_out.back().loc;
    if (!m_out.empty()) end.loc.column += int(m_out.back().text.size());
    end.order = int(m_out.size());
    m_out.push_back(end);
    // The member is moved out instead of copied, so run() is good for one call per object.
    return std::move(m_out);
}

// If `t` names a macro that may expand here, replaces it by its expansion at
// the front of `in` and returns true.
bool Preprocessor::expand(Token& t, std::deque<Token>& in, int depth) {
    auto it = m_macros.find(t.text);
    if (it == m_macros.end() || hidden(t)) return false;
    // Returning true here and in the other failure cases tells the caller to drop the token.
    // Returning false would keep it as an ordinary name.
    if (++m_steps > 2'000'000) {
        if (!m_overflow) error(t.loc, "macro expansion does not end");
        m_overflow = true;
        return true;
    }
    const MacroDef& m = it->second;
    std::vector<std::vector<Token>> args;
    if (m.function) {
        // The name of a function-like macro without "(" after it is a plain identifier. Inside an
        // argument only that argument's tokens are seen, so the name may stay for now and still
        // expand when the whole body is scanned again.
        if (in.empty() || !in.front().is("(")) return false;
        if (!collectArgs(t, m, in, args)) return true;
    }
    std::vector<Token> body = substitute(t, m, args, depth);
    // The limit is tested before the insertion, so the queue never grows past it through an
    // expansion.
    if (body.size() + in.size() > kMaxTokens) {
        if (!m_overflow) error(t.loc, "the effect is too large after macro expansion");
        m_overflow = true;
        return true;
    }
    // The body is put in front of the tokens that follow the use, so a body ending in the name of
    // a function-like macro can take its arguments from the text after it.
    in.insert(in.begin(), std::make_move_iterator(body.begin()), std::make_move_iterator(body.end()));
    return true;
}

bool Preprocessor::collectArgs(const Token& name, const MacroDef& m, std::deque<Token>& in,
                               std::vector<std::vector<Token>>& args) {
    in.pop_front(); // "("
    int level = 0;
    args.emplace_back();
    for (;;) {
        // An argument list may run over several lines, but not past the end of its file or into a
        // directive. The token that stops it stays in the queue, so the caller still handles it.
        if (in.empty() || in.front().kind == Tok::EndOfFile ||
            (&in == &m_in && in.front().bol && !in.front().fromMacro && in.front().is("#"))) {
            error(name.loc, "unterminated argument list invoking macro '" + name.text + "'");
            return false;
        }
        // Only tokens from m_in need the #line mapping of next(). Those in an argument's own queue
        // went through it when they were first read.
        Token t = &in == &m_in ? next() : std::move(in.front());
        if (&in != &m_in) in.pop_front();
        if (t.is("(")) ++level;
        // The level falls at each ")", and only the one met at level 0 ends the list. In
        // F((a,b),c) the inner ")" brings the level from 1 to 0, the comma after it splits, and
        // the last ")" ends, giving "(a,b)" and "c".
        if (t.is(")") && level-- == 0) break;
        // Once the last parameter of a variadic macro is reached, commas belong to it. With two
        // parameters, the call F(a,b,c) gives "a" and "b,c".
        if (t.is(",") && level == 0 && !(m.variadic && args.size() == m.params.size())) {
            args.emplace_back();
            continue;
        }
        args.back().push_back(std::move(t));
    }
    // F() is first read as one empty argument. That is right for a macro with one parameter, but
    // must become no argument for a macro with none.
    if (m.params.empty() && args.size() == 1 && args[0].empty()) args.clear();
    // The variable part may be left out altogether: F(x) for a macro with a named parameter and
    // "..." gets an empty second argument.
    if (m.variadic && args.size() + 1 == m.params.size()) args.emplace_back();
    if (args.size() != m.params.size()) {
        error(name.loc, "macro '" + name.text + "' takes " + std::to_string(m.params.size()) + " argument(s), " +
                            std::to_string(args.size()) + " given");
        return false;
    }
    return true;
}

// Expands a token list on its own, cut off from what follows it. It recurses through expand() and
// substitute() when arguments contain macro calls, and depth bounds that recursion. After an
// overflow the result is incomplete.
std::vector<Token> Preprocessor::expandList(std::vector<Token> tokens, int depth) {
    if (depth > kMaxMacroDepth) {
        if (!m_overflow && !tokens.empty()) error(tokens.front().loc, "macro arguments nest too deeply");
        m_overflow = true;
        return {};
    }
    std::deque<Token> in(std::make_move_iterator(tokens.begin()), std::make_move_iterator(tokens.end()));
    std::vector<Token> out;
    while (!in.empty() && !m_overflow) {
        Token t = std::move(in.front());
        in.pop_front();
        if (t.kind == Tok::Ident && expand(t, in, depth + 1)) continue;
        out.push_back(std::move(t));
        if (out.size() > kMaxTokens) {
            m_overflow = true;
            break;
        }
    }
    return out;
}

// Joins the spelling of the tokens, with one space wherever there was space between two of them
// and none in front of the first.
static std::string stringize(const std::vector<Token>& arg) {
    std::string s;
    for (size_t i = 0; i < arg.size(); ++i) {
        if (i && arg[i].space) s += ' ';
        // A string token's text has no quotes around it, so they are put back, and quotes and
        // backslashes inside are escaped.
        if (arg[i].kind == Tok::String) {
            s += '"';
            for (char c : arg[i].text) {
                if (c == '"' || c == '\\') s += '\\';
                s += c;
            }
            s += '"';
        } else {
            s += arg[i].text;
        }
    }
    return s;
}

// Joins two spellings and lexes the result, which must be exactly one token: "x" and "1" give the
// identifier "x1". On failure left is unchanged.
bool Preprocessor::paste(Token& left, const Token& right, Loc at) {
    std::string joined = left.text + right.text;
    // The lexer reports into a throwaway object, so a bad paste yields the one message below
    // instead of the lexer's own.
    Diagnostics scratch;
    std::vector<Token> t = lex(joined, 0, scratch);
    if (t.size() != 1 || scratch.errorCount() != 0) {
        error(at, "pasting '" + left.text + "' and '" + right.text + "' does not give a valid token");
        return false;
    }
    // Only kind and text change. The hideset and the spacing remain those of the left token.
    left.kind = t[0].kind;
    left.text = t[0].text;
    return true;
}

std::vector<Token> Preprocessor::substitute(const Token& use, const MacroDef& m,
                                            const std::vector<std::vector<Token>>& args, int depth) {
    // Gives the index of the parameter a token names, or -1 if it names none.
    auto param = [&](const Token& t) -> int {
        if (t.kind != Tok::Ident) return -1;
        for (size_t i = 0; i < m.params.size(); ++i)
            if (m.params[i] == t.text) return int(i);
        return -1;
    };
    std::vector<Token> out;
    const std::vector<Token>& body = m.body;
    for (size_t i = 0; i < body.size(); ++i) {
        const Token& t = body[i];
        // # param
        if (m.function && t.is("#") && i + 1 < body.size() && param(body[i + 1]) >= 0) {
            Token s = t;
            s.kind = Tok::String;
            // The argument is taken as written, not expanded: with A defined as 5, # applied to
            // the argument A gives "A" and not "5".
            s.text = stringize(args[size_t(param(body[i + 1]))]);
            out.push_back(std::move(s));
            ++i;
            continue;
        }
        // left ## right
        if (t.is("##") && !out.empty() && i + 1 < body.size()) {
            const Token& r = body[i + 1];
            int p = param(r);
            // Operands of ## are also taken unexpanded. An empty argument on the right leaves the
            // left token as it is.
            std::vector<Token> rhs = p >= 0 ? args[size_t(p)] : std::vector<Token>{r};
            ++i;
            if (rhs.empty()) continue;
            if (!paste(out.back(), rhs[0], use.loc)) continue;
            // Only the first token of the right side is joined, the others follow unchanged: "x"
            // ## with the argument "1 + 2" gives "x1 + 2".
            out.insert(out.end(), rhs.begin() + 1, rhs.end());
            continue;
        }
        int p = param(t);
        if (p >= 0) {
            bool nextIsPaste = i + 1 < body.size() && body[i + 1].is("##");
            // An argument is fully expanded before it goes in, unless a ## follows, which needs
            // the tokens as they were written.
            std::vector<Token> a = nextIsPaste ? args[size_t(p)] : expandList(args[size_t(p)], depth);
            for (size_t k = 0; k < a.size(); ++k) {
                Token x = std::move(a[k]);
                // The first token takes its spacing from the parameter's place in the body, not
                // from the place where the argument stood in the call.
                if (k == 0) x.space = t.space;
                out.push_back(std::move(x));
            }
            continue;
        }
        out.push_back(t);
    }
    // This is what ends recursion. With f defined as "f + 1", the inner f carries the set {f}, so
    // hidden() holds for it and it stays a name. Tokens without a set of their own all share this
    // one.
    Hideset hs = withMacro(use.hideset, use.text);
    for (size_t i = 0; i < out.size(); ++i) {
        Token& t = out[i];
        // Tokens from arguments already carry their own hidesets; add ours.
        t.hideset = t.hideset ? withMacro(t.hideset, use.text) : hs;
        t.loc = use.loc;
        // With this flag set and bol cleared, next() does not shift the line a second time and a
        // "#" from a macro never starts a directive.
        t.fromMacro = true;
        t.bol = false;
        if (i == 0) t.space = use.space;
    }
    return out;
}

void Preprocessor::define(const std::vector<Token>& line, Loc at) {
    if (line.empty() || line[0].kind != Tok::Ident) {
        error(line.empty() ? at : line[0].loc, "macro name expected");
        return;
    }
    const Token& name = line[0];
    MacroDef m;
    m.loc = name.loc;
    size_t i = 1;
    // Only a "(" that touches the name opens a parameter list: "F(x)" takes a parameter, while "F
    // (x)" is an object-like macro whose body is "(x)".
    if (line.size() > 1 && line[1].is("(") && !line[1].space) {
        m.function = true;
        i = 2;
        if (i < line.size() && line[i].is(")")) {
            ++i;
        } else {
            for (;;) {
                if (i >= line.size()) {
                    error(name.loc, "unterminated macro parameter list");
                    return;
                }
                if (line[i].is("...")) {
                    m.variadic = true;
                    m.params.push_back("__VA_ARGS__");
                    ++i;
                } else if (line[i].kind == Tok::Ident) {
                    m.params.push_back(line[i].text);
                    ++i;
                } else {
                    error(line[i].loc, "macro parameter name expected");
                    return;
                }
                if (i < line.size() && line[i].is(")")) {
                    ++i;
                    break;
                }
                // After "..." only ")" is accepted, which keeps the variable parameter last, where
                // collectArgs expects it.
                if (m.variadic || i >= line.size() || !line[i].is(",")) {
                    error(i < line.size() ? line[i].loc : name.loc, "expected ',' or ')' in macro parameter list");
                    return;
                }
                ++i;
            }
        }
    }
    // At this point i is the first token after the name or the parameter list. The body may be
    // empty.
    m.body.assign(line.begin() + long(i), line.end());
    if (!m.body.empty() && (m.body.front().is("##") || m.body.back().is("##"))) {
        error(m.body.front().is("##") ? m.body.front().loc : m.body.back().loc,
              "'##' cannot appear at either end of a macro");
        return;
    }
    auto old = m_macros.find(name.text);
    if (old != m_macros.end()) {
        // Repeating a definition with the same parameters and the same token texts is silent.
        // Spacing is not compared. A different definition warns, but still replaces the old one.
        bool same = old->second.function == m.function && old->second.params == m.params &&
                    old->second.body.size() == m.body.size();
        for (size_t k = 0; same && k < m.body.size(); ++k) same = old->second.body[k].text == m.body[k].text;
        if (!same) warning(name.loc, "macro '" + name.text + "' redefined");
    }
    m_macros[name.text] = std::move(m);
}

// #if arithmetic over long long, C's rules.
class IfEval {
public:
    IfEval(std::vector<Token>& t, Diagnostics& d, int order) : m_t(t), m_diags(d), m_order(order) {}
    // False after the first failure. The value returned by run() means nothing then, and evalIf()
    // replaces it with 0.
    bool ok = true;
    long long run() {
        long long v = ternary();
        // A complete expression must use up all tokens: "1 2" stops after the 1 and fails on the
        // 2.
        if (ok && m_i < m_t.size()) fail(m_t[m_i].loc, "unexpected '" + m_t[m_i].text + "' in #if expression");
        return v;
    }
    // The position for errors met after the last token. It must be set before run().
    Loc end;

private:
    std::vector<Token>& m_t;
    Diagnostics& m_diags;
    int m_order;
    size_t m_i = 0;
    int m_depth = 0;

    void fail(Loc at, std::string msg) {
        // Only the first failure is reported, since later ones would mostly follow from it.
        if (ok) m_diags.error(at, std::move(msg), m_order);
        ok = false;
    }
    bool accept(const char* p) {
        if (m_i < m_t.size() && m_t[m_i].kind == Tok::Punct && m_t[m_i].text == p) {
            ++m_i;
            return true;
        }
        return false;
    }
    Loc here() const { return m_i < m_t.size() ? m_t[m_i].loc : end; }
    long long ternary() {
        long long c = binary(0);
        if (accept("?")) {
            long long a = ternary();
            if (!accept(":")) {
                fail(here(), "expected ':' in #if expression");
                return 0;
            }
            // Both arms are parsed whatever the condition is, because m_i has to move past them.
            // The recursion groups a ? b : c ? d : e to the right.
            long long b = ternary();
            return c ? a : b;
        }
        return c;
    }
    // A higher number binds tighter. For anything that is not a binary operator, such as ")" or
    // ":", the result is -1, which ends the loop in binary().
    static int precedence(const std::string& op) {
        static const std::pair<const char*, int> table[] = {
            {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7},  {">", 7},
            {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10},
        };
        for (auto& [s, p] : table)
            if (op == s) return p;
        return -1;
    }
    // Precedence climbing: takes operators whose precedence is at least minPrec and leaves the
    // others to the caller. The right side is read one level higher, so equal operators group to
    // the left: in 10 - 4 - 3 it stops after the 4, giving 6 and then 3. In 1 + 2 * 3 it takes 2 *
    // 3 whole.
    long long binary(int minPrec) {
        long long l = unary();
        while (ok && m_i < m_t.size() && m_t[m_i].kind == Tok::Punct) {
            std::string op = m_t[m_i].text;
            int p = precedence(op);
            if (p < 0 || p <= minPrec - 1 || p < minPrec) break;
            Loc at = m_t[m_i].loc;
            ++m_i;
            long long r = binary(p + 1);
            if (!ok) return 0;
            // Sums, products and left shifts are done unsigned, so that they wrap around, where
            // signed overflow would be undefined. Shift counts are masked to 0..63 for the same
            // reason.
            unsigned long long ul = static_cast<unsigned long long>(l), ur = static_cast<unsigned long long>(r);
            if (op == "||") l = l || r;
            else if (op == "&&") l = l && r;
            else if (op == "|") l = l | r;
            else if (op == "^") l = l ^ r;
            else if (op == "&") l = l & r;
            else if (op == "==") l = l == r;
            else if (op == "!=") l = l != r;
            else if (op == "<") l = l < r;
            else if (op == ">") l = l > r;
            else if (op == "<=") l = l <= r;
            else if (op == ">=") l = l >= r;
            else if (op == "<<") l = static_cast<long long>(ul << (ur & 63));
            else if (op == ">>") l = l >> (r & 63);
            else if (op == "+") l = static_cast<long long>(ul + ur);
            else if (op == "-") l = static_cast<long long>(ul - ur);
            else if (op == "*") l = static_cast<long long>(ul * ur);
            else if (r == 0) {
                // Only "/" and "%" get this far, so one test covers both. The branch after it
                // handles INT64_MIN with -1, whose quotient does not fit in a long long.
                fail(at, "division by zero in #if expression");
                return 0;
            } else if (l == INT64_MIN && r == -1) l = op == "/" ? l : 0;
            else if (op == "/") l = l / r;
            else l = l % r;
        }
        return l;
    }
    long long unary() {
        // Parentheses and prefix operators recurse through here, so this count bounds the use of
        // the stack.
        if (++m_depth > kMaxNesting) {
            fail(here(), "#if expression nests too deeply");
            return 0;
        }
        // Lowers the count on every way out below, so that it measures nesting and not the number
        // of operands.
        struct Leave {
            int& d;
            ~Leave() { --d; }
        } leave{m_depth};
        // Negated as unsigned, because negating the smallest long long directly would overflow.
        if (accept("-")) return static_cast<long long>(0ULL - static_cast<unsigned long long>(unary()));
        if (accept("+")) return unary();
        if (accept("!")) return !unary();
        if (accept("~")) return ~unary();
        if (accept("(")) {
            long long v = ternary();
            if (!accept(")")) fail(here(), "expected ')' in #if expression");
            return v;
        }
        if (m_i >= m_t.size()) {
            fail(end, "expected a value in #if expression");
            return 0;
        }
        const Token& t = m_t[m_i++];
        if (t.kind == Tok::Int) {
            std::string s = t.text;
            // The suffixes are dropped without effect: 1u is computed as a signed value like all
            // others.
            while (!s.empty() && (s.back() == 'u' || s.back() == 'U' || s.back() == 'l' || s.back() == 'L'))
                s.pop_back();
            try {
                size_t used = 0;
                // Base 0 lets the prefix decide: 0x1F is 31 and 010 is 8. Numbers too large for 64
                // bits throw and end in the handler below, and those above the signed maximum wrap
                // to negative ones.
                unsigned long long v = std::stoull(s, &used, 0);
                if (used != s.size()) throw std::invalid_argument(s);
                return static_cast<long long>(v);
            } catch (...) {
                fail(t.loc, "invalid number '" + t.text + "' in #if expression");
                return 0;
            }
        }
        if (t.kind == Tok::Ident) return 0; // names left after expansion count as 0
        fail(t.loc, "unexpected '" + t.text + "' in #if expression");
        return 0;
    }
};

long long Preprocessor::evalIf(std::vector<Token> line, Loc at) {
    // `defined` first, before the rest is expanded.
    std::vector<Token> replaced;
    // Expansion would replace the very name that is asked about. With A defined as 5, "defined(A)
    // && A > 3" first becomes "1 && A > 3", then "1 && 5 > 3".
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i].is("defined")) {
            size_t j = i + 1;
            bool paren = j < line.size() && line[j].is("(");
            if (paren) ++j;
            if (j >= line.size() || line[j].kind != Tok::Ident) {
                error(line[i].loc, "macro name expected after 'defined'");
                return 0;
            }
            Token v = line[j];
            v.kind = Tok::Int;
            v.text = m_macros.count(line[j].text) ? "1" : "0";
            if (paren) {
                if (j + 1 >= line.size() || !line[j + 1].is(")")) {
                    error(line[j].loc, "expected ')' after 'defined('");
                    return 0;
                }
                ++j;
            }
            replaced.push_back(std::move(v));
            // Continues after the last token used, which is the name or its ")".
            i = j;
            continue;
        }
        replaced.push_back(std::move(line[i]));
    }
    std::vector<Token> expanded = expandList(std::move(replaced), 0);
    // This covers both a bare #if and one whose macros expand to nothing.
    if (expanded.empty()) {
        error(at, "#if with no expression");
        return 0;
    }
    // Done after expansion, so a macro named true or false takes precedence. Without this step
    // both would count as 0 like other names.
    for (Token& t : expanded)
        if (t.kind == Tok::Ident && (t.text == "true" || t.text == "false")) {
            t.kind = Tok::Int;
            t.text = t.text == "true" ? "1" : "0";
        }
    IfEval e(expanded, m_diags, int(m_out.size()));
    e.end = expanded.back().loc;
    e.end.column += int(expanded.back().text.size());
    long long v = e.run();
    return e.ok ? v : 0;
}

void Preprocessor::directive(const Token& hash) {
    if (m_in.empty() || m_in.front().bol) return; // the null directive
    Token name = next();
    // The whole line is taken off the queue before anything is done with it. So a failing or
    // skipped directive leaves nothing behind, and an included file lands exactly in front of the
    // next line.
    std::vector<Token> line = restOfLine();
    const std::string& d = name.text;

    if (d == "if" || d == "ifdef" || d == "ifndef") {
        if (m_conds.size() > size_t(kMaxNesting)) {
            error(name.loc, "conditional directives nest too deeply");
            return;
        }
        bool parent = active();
        bool value = false;
        // Inside a skipped block the condition is not evaluated, so it causes no errors there.
        if (parent) {
            if (d == "if") {
                value = evalIf(std::move(line), name.loc) != 0;
            } else if (line.empty() || line[0].kind != Tok::Ident) {
                error(line.empty() ? name.loc : line[0].loc, "macro name expected");
            } else {
                // The comparison serves both forms: for an undefined name the left side is false,
                // which equals the right side only for #ifndef.
                value = (m_macros.count(line[0].text) != 0) == (d == "ifdef");
            }
        }
        m_conds.push_back({parent && value, parent, value, false, hash.loc});
        return;
    }
    if (d == "elif" || d == "else" || d == "endif") {
        // Entries up to condBase belong to the including files, so an #endif in an included file
        // cannot close its includer's #if.
        if (m_conds.size() <= (m_files.empty() ? 0 : m_files.back().condBase)) {
            error(name.loc, "#" + d + " without #if");
            return;
        }
        Cond& c = m_conds.back();
        if (d == "endif") {
            m_conds.pop_back();
            return;
        }
        if (c.seenElse) {
            error(name.loc, "#" + d + " after #else");
            return;
        }
        if (d == "else") {
            c.seenElse = true;
            c.active = c.parentActive && !c.taken;
            // Also set when the branch is skipped, as nothing after #else may be taken.
            c.taken = true;
            return;
        }
        bool value = false;
        // Once a branch was taken, later conditions are not even evaluated. For #if 0, #elif 1,
        // #elif 1 the first #elif becomes active and sets taken, and the second keeps value false
        // and is skipped.
        if (c.parentActive && !c.taken) value = evalIf(std::move(line), name.loc) != 0;
        c.active = c.parentActive && !c.taken && value;
        c.taken = c.taken || value;
        return;
    }
    // Everything below has effects outside the conditional stack, so it is ignored in a skipped
    // block.
    if (!active()) return;

    if (d == "define") {
        define(line, name.loc);
    } else if (d == "undef") {
        if (line.empty() || line[0].kind != Tok::Ident) error(name.loc, "macro name expected");
        else m_macros.erase(line[0].text);
    } else if (d == "include") {
        std::string file;
        if (!line.empty() && line[0].kind == Tok::String) {
            file = line[0].text;
        } else if (!line.empty() && line[0].is("<")) {
            // The lexer has split the name at its punctuation, so the spellings are joined again
            // up to the closing bracket. The opener is not told which of the two forms was used.
            for (size_t i = 1; i < line.size() && !line[i].is(">"); ++i) file += line[i].text;
        } else {
            error(line.empty() ? name.loc : line[0].loc, "expected a file name after #include");
            return;
        }
        if (m_files.size() >= size_t(kMaxIncludeDepth)) {
            error(name.loc, "#include nested too deeply");
            return;
        }
        std::string resolved, contents;
        // The includer's name comes from FileCtx, which #line does not change, so relative
        // includes still resolve against the real path.
        if (!m_opt.includes || !m_opt.includes->open(file, m_files.back().name, resolved, contents)) {
            error(line[0].loc, "cannot open include file '" + file + "'");
            return;
        }
        // This can be tested only after opening, because the set holds resolved names.
        if (m_once.count(resolved)) return;
        pushFile(resolved, contents);
    } else if (d == "error") {
        std::string msg;
        for (size_t i = 0; i < line.size(); ++i) msg += (i && line[i].space ? " " : "") + line[i].text;
        error(name.loc, "#error " + msg);
    } else if (d == "line") {
        std::vector<Token> e = expandList(std::move(line), 0);
        if (e.empty() || e[0].kind != Tok::Int) {
            error(name.loc, "#line expects a line number");
            return;
        }
        long long n = 0;
        try {
            n = std::stoll(e[0].text);
        } catch (...) {
            n = -1;
        }
        if (n < 0 || n > 2147483647) {
            error(e[0].loc, "#line number out of range");
            return;
        }
        FileCtx& f = m_files.back();
        // A new entry is added instead of changing the present one, since tokens already output
        // refer to that by index. The source text is the same, and the name shown so far is kept
        // unless the directive gives another.
        SourceFile sf = m_diags.files[size_t(f.physical)];
        sf.name = m_diags.files[size_t(f.display)].name;
        if (e.size() > 1 && e[1].kind == Tok::String) sf.name = e[1].text;
        // The line after the directive becomes line n.
        int physicalNext = hash.loc.line - m_diags.files[size_t(f.display)].lineShift + 1;
        sf.lineShift = int(n) - physicalNext;
        f.display = int(m_diags.files.size());
        m_diags.files.push_back(std::move(sf));
    } else if (d == "pragma") {
        if (!line.empty() && line[0].is("once")) {
            // Recorded under the resolved name, the same key that #include looks up.
            m_once.insert(m_files.back().name);
        } else if (!line.empty() && (line[0].is("pack_matrix") || line[0].is("warning") || line[0].is("def"))) {
            // Matrix packing changes only register layout, which the effect hides.
        } else {
            warning(line.empty() ? name.loc : line[0].loc,
                    "unknown pragma '" + (line.empty() ? std::string() : line[0].text) + "' ignored");
        }
    } else {
        error(name.loc, "invalid preprocessor directive '" + d + "'");
    }
}

} // namespace

// The result always ends with an EndOfFile token, even after errors. Those are found only in
// diags, so the caller has to look there.
std::vector<Token> preprocess(const std::string& source, const CompileOptions& options, Diagnostics& diags) {
    Preprocessor pp(options, diags);
    return pp.run(source);
}

} // namespace detail
} // namespace fx

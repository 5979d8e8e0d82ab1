// The lexer: one file's text into preprocessing tokens. Numbers are scanned
// generously (as C's pp-numbers are) and judged by the parser; comments and
// backslash-newlines are white space. Columns count bytes from 1, tabs as one.
#include "fx/ast.h"

#include <cctype>

namespace fx::detail {

static bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
static bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::vector<Token> lex(const std::string& text, int file, Diagnostics& diags, int order) {
    static const char* const puncts[] = {
        "<<=", ">>=", "...", "##", "::", "+=", "-=", "*=", "/=", "%=", "&=", "|=",
        "^=",  "++",  "--",  "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "->",
    };
    std::vector<Token> out;
    size_t i = 0, n = text.size();
    int line = 1, col = 1;
    bool bol = true, space = false;
    auto advance = [&](size_t k) {
        for (size_t j = 0; j < k && i < n; ++j, ++i) {
            if (text[i] == '\n') {
                ++line;
                col = 1;
            } else ++col;
        }
    };
    while (i < n) {
        char c = text[i];
        if (c == '\n') {
            advance(1);
            bol = true;
            space = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            advance(1);
            space = true;
            continue;
        }
        if (c == '\\' && i + 1 < n &&
            (text[i + 1] == '\n' || (text[i + 1] == '\r' && i + 2 < n && text[i + 2] == '\n'))) {
            advance(text[i + 1] == '\n' ? 2 : 3);
            space = true;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') advance(1);
            space = true;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            Loc start{file, line, col};
            advance(2);
            bool closed = false;
            while (i < n) {
                if (text[i] == '*' && i + 1 < n && text[i + 1] == '/') {
                    advance(2);
                    closed = true;
                    break;
                }
                advance(1);
            }
            if (!closed) diags.error(start, "unterminated comment", order);
            space = true;
            continue;
        }
        Token t;
        t.loc = {file, line, col};
        t.bol = bol;
        t.space = space;
        bol = space = false;
        size_t start = i;
        if (identStart(c)) {
            while (i < n && identChar(text[i])) advance(1);
            t.kind = Tok::Ident;
            t.text = text.substr(start, i - start);
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            bool isFloat = false;
            bool hex = c == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X');
            while (i < n) {
                char d = text[i];
                if ((d == 'e' || d == 'E') && !hex && i + 1 < n && (text[i + 1] == '+' || text[i + 1] == '-')) {
                    isFloat = true;
                    advance(2);
                    continue;
                }
                if (d == '.') {
                    isFloat = true;
                    advance(1);
                    continue;
                }
                if (!identChar(d)) break;
                if ((d == 'e' || d == 'E' || d == 'f' || d == 'F' || d == 'h' || d == 'H') && !hex) isFloat = true;
                advance(1);
            }
            t.kind = isFloat ? Tok::Float : Tok::Int;
            t.text = text.substr(start, i - start);
        } else if (c == '"') {
            advance(1);
            std::string s;
            bool closed = false;
            while (i < n && text[i] != '\n') {
                if (text[i] == '"') {
                    advance(1);
                    closed = true;
                    break;
                }
                if (text[i] == '\\' && i + 1 < n && text[i + 1] != '\n') {
                    char e = text[i + 1];
                    s += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                    advance(2);
                    continue;
                }
                s += text[i];
                advance(1);
            }
            if (!closed) diags.error(t.loc, "unterminated string", order);
            t.kind = Tok::String;
            t.text = std::move(s);
        } else {
            t.kind = Tok::Punct;
            size_t len = 0;
            bool mayBeLonger = i + 1 < n && std::string_view("<>.#:+-*/%&|^=!").find(c) != std::string_view::npos;
            for (const char* p : puncts) {
                if (!mayBeLonger) break;
                size_t l = std::char_traits<char>::length(p);
                if (text.compare(i, l, p) == 0) {
                    len = l;
                    break;
                }
            }
            if (len == 0) {
                if (std::string_view("+-*/%&|^~!=<>?:;,.()[]{}#").find(c) == std::string_view::npos) {
                    std::string shown =
                        std::isprint(static_cast<unsigned char>(c))
                            ? std::string(1, c)
                            : "\\x" + std::string(1, "0123456789abcdef"[(c >> 4) & 15]) + "0123456789abcdef"[c & 15];
                    diags.error(t.loc, "unexpected character '" + shown + "'", order);
                    advance(1);
                    space = true;
                    continue;
                }
                len = 1;
            }
            t.text = text.substr(i, len);
            advance(len);
        }
        out.push_back(std::move(t));
    }
    return out;
}

} // namespace fx::detail

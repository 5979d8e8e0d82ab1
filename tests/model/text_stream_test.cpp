// The scanner against the C library itself: every read is done both ways on
// the same text, and the results, the values (bit for bit) and what is left
// in the stream must agree.
#include "text_stream.h"

#include "byte_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int result;
    uint32_t bits[3];
    std::string rest;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "result " << o.result << " bits " << std::hex << o.bits[0] << ' ' << o.bits[1] << ' ' << o.bits[2]
              << std::dec << " rest [" << o.rest << "]";
}

std::string restOf(FILE* f) {
    std::string rest;
    for (int c; (c = std::fgetc(f)) != EOF;) rest += static_cast<char>(c);
    return rest;
}

std::string restOf(TextStream& s) {
    std::string rest;
    char buf[TextStream::kTokenSize];
    while (s.getLine(buf)) rest += buf; // text without NUL bytes
    return rest;
}

enum class Op { Float, Floats3, Int, Token, Line, PatternPTN, PatternPN, PatternPT, Corner };

Outcome viaLibrary(const std::string& text, Op op) {
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    Outcome o{};
    float fl[3] = {-7.0f, -7.0f, -7.0f};
    int in[3] = {-7, -7, -7};
    char buf[128] = "unchanged";
    switch (op) {
    case Op::Float: o.result = std::fscanf(f, "%f", &fl[0]); break;
    case Op::Floats3: o.result = std::fscanf(f, "%f %f %f", &fl[0], &fl[1], &fl[2]); break;
    case Op::Int: o.result = std::fscanf(f, "%d", &in[0]); break;
    case Op::Token: o.result = std::fscanf(f, "%127s", buf); break;
    case Op::Line: o.result = std::fgets(buf, 128, f) ? 1 : 0; break;
    case Op::PatternPTN: o.result = std::fscanf(f, "%d/%d/%d", &in[0], &in[1], &in[2]); break;
    case Op::PatternPN: o.result = std::fscanf(f, "%d//%d", &in[0], &in[2]); break;
    case Op::PatternPT: o.result = std::fscanf(f, "%d/%d", &in[0], &in[1]); break;
    case Op::Corner:
        for (int c; (c = std::fgetc(f)) != EOF && c != ' ' && c != '\n' && c != '\0';) {
        }
        break;
    }
    if (op == Op::Float || op == Op::Floats3) std::memcpy(o.bits, fl, sizeof fl);
    else if (op == Op::Token || op == Op::Line)
        o.bits[0] = static_cast<uint32_t>(std::strlen(buf)), o.rest = std::string(buf) + "|";
    else std::memcpy(o.bits, in, sizeof in);
    o.rest += restOf(f);
    std::fclose(f);
    return o;
}

Outcome viaScanner(const std::string& text, Op op) {
    TextStream s(text.data(), text.size());
    Outcome o{};
    float fl[3] = {-7.0f, -7.0f, -7.0f};
    int32_t in[3] = {-7, -7, -7};
    char buf[128] = "unchanged";
    int32_t unused = 0;
    switch (op) {
    case Op::Float: o.result = s.scanFloat(fl[0]); break;
    case Op::Floats3: o.result = s.scanFloats(fl, 3); break;
    case Op::Int: o.result = s.scanInt(in[0]); break;
    case Op::Token: o.result = s.scanToken(buf) == TextStream::kEof ? EOF : 1; break;
    case Op::Line: o.result = s.getLine(buf) ? 1 : 0; break;
    case Op::PatternPTN:
    case Op::PatternPN:
    case Op::PatternPT: {
        // The same shape as the reader's face patterns, one call at a time.
        int r = s.scanInt(in[0]);
        if (r == 1) {
            if (op == Op::PatternPN) {
                r = s.matchChar('/') == 1 && s.matchChar('/') == 1 && s.scanInt(in[2]) == 1 ? 2 : 1;
            } else if (op == Op::PatternPT) {
                r = s.matchChar('/') == 1 && s.scanInt(in[1]) == 1 ? 2 : 1;
            } else {
                r = 1;
                if (s.matchChar('/') == 1 && s.scanInt(in[1]) == 1) {
                    r = 2;
                    if (s.matchChar('/') == 1 && s.scanInt(in[2]) == 1) r = 3;
                }
            }
        }
        o.result = r;
        break;
    }
    case Op::Corner: s.skipCorner(); break;
    }
    (void)unused;
    if (op == Op::Float || op == Op::Floats3) std::memcpy(o.bits, fl, sizeof fl);
    else if (op == Op::Token || op == Op::Line)
        o.bits[0] = static_cast<uint32_t>(std::strlen(buf)), o.rest = std::string(buf) + "|";
    else std::memcpy(o.bits, in, sizeof in);
    o.rest += restOf(s);
    return o;
}

void expectSame(const std::string& text, Op op) {
    SCOPED_TRACE("text [" + text + "] op " + std::to_string(static_cast<int>(op)));
    EXPECT_EQ(viaScanner(text, op), viaLibrary(text, op));
}

TEST(TextStream, FloatsConvertAndStopAsFscanfDoes) {
    const char* cases[] = {
        "1.5",
        "  -0.25 x",
        "+3",
        "1e3",
        "1E+5",
        "1e+x",
        "1e",
        "1e-",
        "2.5e+",
        ".5",
        "5.",
        "-.5",
        ".",
        "-.",
        "-",
        "+",
        "-x",
        ".e1",
        "1.5.3",
        "1e5e3",
        "e5",
        "0",
        "00x1",
        "-0",
        "0e",
        "0x1p3",
        "0X1P-1",
        "0x1.8p1",
        "0x",
        "0xg",
        "0x.",
        "0x.p1",
        "0x1p",
        "0xp1",
        "-0x",
        "0x1e+5",
        "inf",
        "-inf",
        "INFINITYx",
        "infinit",
        "infx",
        "in",
        "i",
        "nan",
        "-nan",
        "nAn",
        "nan(1)",
        "nx",
        "nax",
        "1e99",
        "-1e99",
        "1e-50",
        "1e-40",
        "3.4028235e38",
        "3.4028236e38",
        "1.17549435e-38",
        "0.000000000000000000000000000000000000000000001401298464324817",
        "16777217",
        "0.1",
        "123456789012345678901234567890",
        "1.00000005960464477539062500000000001",
        "000000000000000000000000000000000000000000000000000000000000001.5",
        "",
        "   ",
        "\n\t 7",
        "\v\f\r8",
        "1,5",
        "1..2",
        "++1",
        "1e+-2",
        "1e2.5",
        "0.5f",
    };
    for (const char* c : cases) {
        expectSame(c, Op::Float);
        expectSame(std::string(c) + " 2 3", Op::Floats3);
    }
}

TEST(TextStream, IntsAndFacePatternsStopAsFscanfDoes) {
    const char* cases[] = {
        "12",
        "-7",
        "+4",
        "-",
        "+",
        "-x",
        "+-3",
        "- 3",
        "0x10",
        "007",
        "2147483647",
        "2147483648",
        "-2147483649",
        "4294967297",
        "99999999999",
        "9223372036854775807",
        "9223372036854775808",
        "-9223372036854775808",
        "-9223372036854775809",
        "-99999999999999999999999",
        "",
        "  ",
        "1/2/3",
        "1//3",
        "1/2",
        "1/",
        "1//",
        "1/ 2/3",
        "1/\n2/3",
        "/1",
        "1/-2/+3",
        "1/x/3",
        "1/2/",
        "1//x",
        "5 6",
        "1/2/3/4",
        "1///3",
    };
    for (const char* c : cases) {
        for (Op op : {Op::Int, Op::PatternPTN, Op::PatternPN, Op::PatternPT}) expectSame(c, op);
    }
}

TEST(TextStream, TokensLinesAndCornerSkipsMatchTheLibrary) {
    const std::string longWord(200, 'a');
    const std::string longLine = "x" + std::string(300, 'b') + "\nnext";
    const std::string cases[] = {
        "word",
        "  word rest",
        "\t\n word\n",
        "",
        "   ",
        longWord,
        longWord + " tail",
        longLine,
        "line\nnext",
        "\n",
        "no newline",
        std::string("nul\0byte z", 10),
        "a\tb c",
        "1/2\t3 4",
        std::string(127, 'c') + "\n",
        std::string(126, 'c') + "\nz",
    };
    for (const std::string& c : cases)
        for (Op op : {Op::Token, Op::Line, Op::Corner}) expectSame(c, op);
}

TEST(TextStream, RandomNumbersMatchTheLibrary) {
    std::mt19937 rng(1234);
    const std::string alphabet = "0123456789012345678901234567890123456789+-.eExXpPabcfinINAty/ \t\n";
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        int length = 1 + static_cast<int>(rng() % 14);
        for (int k = 0; k < length; ++k) text += alphabet[rng() % alphabet.size()];
        expectSame(text, Op::Float);
        expectSame(text, Op::Int);
        expectSame(text, Op::PatternPTN);
        if (HasFailure()) return;
    }
}

TEST(TextStream, RandomDecimalsRoundLikeStrtof) {
    std::mt19937_64 rng(99);
    for (int i = 0; i < 20000; ++i) {
        char text[64];
        int digits = 1 + static_cast<int>(rng() % 20);
        std::string mantissa;
        for (int k = 0; k < digits; ++k) mantissa += static_cast<char>('0' + rng() % 10);
        int point = static_cast<int>(rng() % (digits + 1));
        mantissa = mantissa.substr(0, static_cast<size_t>(point)) + "." + mantissa.substr(static_cast<size_t>(point));
        std::snprintf(text, sizeof text, "%s%se%d", rng() % 2 ? "-" : "", mantissa.c_str(),
                      static_cast<int>(rng() % 90) - 50);
        expectSame(text, Op::Float);
        if (HasFailure()) return;
    }
}

// Plain decimals ([-] digits [. digits], up to seven digits a side) are
// converted without the library; each must round as strtof rounds it. The
// text is long, so that every line is taken whole as vertex lines are and
// every single number in one sweep. The named rows are the quotients that
// come nearest to halfway between two floats, for each count of decimals.
TEST(TextStream, PlainDecimalsRoundLikeStrtof) {
    std::vector<std::string> numbers = {
        "0.9",       "0.09",     "0.239",    "0.1239",    "0.02807",   "0.124419",
        "0.0007071", "16777216", "16777217", "1.6777216", "1.6777217", "9999999.9999999",
        "0.0000001", "-0.0",     "7.",       ".5",        "-.25"};
    std::mt19937_64 rng(7);
    for (int i = 0; i < 60000; ++i) {
        const int whole = static_cast<int>(rng() % 8), decimals = static_cast<int>(rng() % 8);
        std::string n = rng() % 2 ? "-" : "";
        for (int k = 0; k < whole; ++k) n += static_cast<char>('0' + rng() % 10);
        if (decimals > 0 || whole == 0) n += '.';
        for (int k = 0; k < std::max(decimals, whole == 0 ? 1 : 0); ++k) n += static_cast<char>('0' + rng() % 10);
        numbers.push_back(n);
    }
    for (int single = 0; single < 2; ++single) {
        SCOPED_TRACE(single ? "one number at a time" : "three to a line");
        std::string text;
        for (size_t k = 0; k < numbers.size(); ++k) text += (single || k % 3 == 0 ? "\n " : " ") + numbers[k];
        text += "\n";
        TextStream s(text.data(), text.size());
        for (size_t k = 0; k < numbers.size(); k += single ? 1 : 3) {
            float got[3];
            const int count = single ? 1 : static_cast<int>(std::min<size_t>(3, numbers.size() - k));
            ASSERT_EQ(single ? s.scanFloat(got[0]) : s.scanFloats(got, count), count) << numbers[k];
            for (int j = 0; j < count; ++j) {
                const float want = std::strtof(numbers[k + j].c_str(), nullptr);
                uint32_t a, b;
                std::memcpy(&a, &got[j], sizeof a);
                std::memcpy(&b, &want, sizeof b);
                ASSERT_EQ(a, b) << numbers[k + j];
            }
        }
    }
}

// A plain line laid out as an earlier one (the same blanks, points and
// signs) takes that one's layout. Vertex lines come in pairs, the second
// a copy of the first with one byte changed (a blank, a sign, a point, a
// digit or a byte no number holds) or one digit more, so that lines laid
// out nearly alike meet again and again, and each must still read as the
// library reads it.
TEST(TextStream, LinesLaidOutAlikeReadAsTheLibraryReadsThem) {
    const std::vector<std::string> shapes = {"d.dd", "-.dd",      "dd.d",     "-d.d",      "dddd",
                                             "-ddd", "ddddddd.d", "d.dddddd", "-d.dddddd", "d"};
    const std::string changes = " -.0123456789e+x/";
    std::mt19937 rng(5);
    std::string text;
    for (int pair = 0; pair < 20000; ++pair) {
        std::string first = "v";
        for (int k = 0; k < 3; ++k) {
            first += ' ';
            for (char c : shapes[rng() % shapes.size()]) first += c == 'd' ? static_cast<char>('0' + rng() % 10) : c;
        }
        std::string second = first;
        if (rng() % 4 == 0) second += static_cast<char>('0' + rng() % 10);
        else second[2 + rng() % (second.size() - 2)] = changes[rng() % changes.size()];
        text += first + "\n" + second + "\n";
    }
    for (bool wide : {true, false}) {
        allowWideClasses(wide);
        SCOPED_TRACE(wide ? "wide classes" : "narrow classes");
        TextStream s(text.data(), text.size());
        FILE* f = fmemopen(text.data(), text.size(), "r");
        // A keyword, then its numbers, as the reader takes a vertex line.
        for (int line = 0;; ++line) {
            char ta[128], tb[128];
            const int token = std::fscanf(f, "%127s", tb);
            ASSERT_EQ(s.scanToken(ta) == TextStream::kEof ? EOF : 1, token) << "line " << line;
            if (token == EOF) break;
            float a[3] = {-7.0f, -7.0f, -7.0f}, b[3] = {-7.0f, -7.0f, -7.0f};
            const int ra = s.scanFloats(a, 3);
            ASSERT_EQ(ra, std::fscanf(f, "%f %f %f", &b[0], &b[1], &b[2])) << "line " << line;
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "line " << line;
            ASSERT_EQ(s.offset(), static_cast<uint64_t>(std::ftell(f))) << "line " << line;
        }
        std::fclose(f);
    }
    allowWideClasses(true);
}

// A file read in blocks: text that straddles block ends, long runs of blanks
// and CR LF pairs split between blocks all read as the library reads them.
TEST(TextStream, FileBlocksAndCrLfReadAsOneText) {
    std::string text;
    std::mt19937 rng(7);
    while (text.size() < 3 * 256 * 1024) {
        switch (rng() % 6) {
        case 0: text += "v 1.25 -2.5e3 0x1p4\r\n"; break;
        case 1: text += std::string(rng() % 5000, ' '); break;
        case 2: text += "\r"; break;
        case 3: text += std::to_string(rng()) + "\r\n"; break;
        case 4: text += std::string(rng() % 300, '7') + " "; break;
        default: text += "\n"; break;
        }
    }
    std::string translated;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) translated += text[i];

    char path[] = "/tmp/dof-text-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* out = fdopen(fd, "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);

    TextStream s;
    ASSERT_TRUE(s.open(path));
    FILE* ref = fmemopen(translated.data(), translated.size(), "r");
    for (int round = 0; round < 2; ++round) {
        for (int step = 0;; ++step) {
            char a[128], b[128];
            int kind = step % 3;
            if (kind == 0) {
                int ra = s.scanToken(a) == TextStream::kEof ? EOF : 1;
                int rb = std::fscanf(ref, "%127s", b);
                ASSERT_EQ(ra, rb) << "step " << step;
                if (rb == EOF) break;
                ASSERT_STREQ(a, b) << "step " << step;
            } else if (kind == 1) {
                float fa = 0, fb = 0;
                ASSERT_EQ(s.scanFloat(fa), std::fscanf(ref, "%f", &fb)) << "step " << step;
                ASSERT_EQ(std::memcmp(&fa, &fb, sizeof fa), 0) << "step " << step;
            } else {
                ASSERT_EQ(s.offset(), static_cast<uint64_t>(std::ftell(ref))) << "step " << step;
                bool la = s.getLine(a);
                bool lb = std::fgets(b, 128, ref) != nullptr;
                ASSERT_EQ(la, lb);
                if (la) {
                    ASSERT_STREQ(a, b);
                }
            }
        }
        s.rewind();
        std::rewind(ref);
    }
    std::fclose(ref);
    std::remove(path);
}

} // namespace

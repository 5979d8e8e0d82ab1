// The reader against the literal stdio reader on generated files: random
// keywords and tokens, broken numbers, long lines, tabs and runs of blanks,
// CR LF, faces across lines, negative and bad indices, no final line feed.
// The models must be equal field by field, bit for bit, and the failures the
// same, with the same message: read in one piece, and read in many pieces
// on several threads.
#include "byte_classes.h"
#include "model_fixture.h"
#include "read_pieces.h"
#include "reference_reader.h"

#include <random>

namespace {

class Generator {
public:
    explicit Generator(uint32_t seed) : m_rng(seed) {}

    // An OBJ text; mtl is set to a library text when the file names one.
    // A large file crosses the reader's block boundaries; it is kept free of
    // bad indices so that it loads to the end.
    std::string obj(std::string& mtl, bool large) {
        m_crlf = pick(3) == 0;
        m_clean = large;
        // Plain files take the reader's one-sweep path for face lines.
        m_plain = pick(3) == 0;
        std::string out;
        int lines = large ? 30000 : 1 + pick(60);
        for (int i = 0; i < lines; ++i) out += line(mtl);
        if (pick(4) == 0 && !out.empty()) out.pop_back(); // no final line feed
        return out;
    }

    std::string mtl() {
        std::string out;
        int lines = pick(15);
        for (int i = 0; i < lines; ++i) {
            switch (pick(9)) {
            case 0:
            case 1: out += "newmtl" + sep() + name(); break;
            case 2: out += "Kd" + sep() + number() + sep() + number() + sep() + number(); break;
            case 3: out += "Ka" + sep() + number() + sep() + number(); break;
            case 4: out += "Ks" + sep() + number() + sep() + number() + sep() + number() + sep() + number(); break;
            case 5: out += (pick(2) ? "Ns" : "Ni") + sep() + number(); break;
            case 6: out += "Ke 1 1 1"; break;
            case 7: out += "illum 2"; break;
            default: out += "# " + std::string(static_cast<size_t>(pick(150)), 'n'); break;
            }
            out += eol();
        }
        return out;
    }

private:
    int pick(int n) { return static_cast<int>(m_rng() % static_cast<uint32_t>(n)); }
    std::string sep() {
        static const char* seps[] = {" ", " ", " ", "  ", "\t", " \t "};
        return m_plain && pick(30) ? " " : seps[pick(6)];
    }
    std::string eol() { return m_crlf || pick(20) == 0 ? "\r\n" : "\n"; }

    std::string number() {
        static const char* odd[] = {"-",   ".",  "1e",   "1e+", "x",     "inf",  "-nan",  "0x1.8p1", "1E+2",
                                    "+.5", "0x", "nanx", "-0",  "1e-50", "3e39", "2.5.5", "7/8"};
        switch (pick(10)) {
        case 0: return odd[pick(17)];
        case 1: return std::to_string(pick(2000) - 1000);
        case 2: return std::string(static_cast<size_t>(1 + pick(40)), '3') + "." + std::to_string(pick(100));
        default: {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.*f", pick(8), (pick(200000) - 100000) / 997.0);
            return buf;
        }
        }
    }

    std::string name() {
        static const char* names[] = {"red", "blue", "head", "a b", "default", "x", "", "long_name_of_group"};
        return names[pick(8)];
    }

    // A face index for an element of a kind with count elements so far.
    std::string index(int count) {
        int r = pick(20);
        if (m_clean && r < 3) r = 3;
        if (r == 0 && pick(10) == 0) return pick(2) ? "0" : "99999999999";
        if (r == 1 && pick(10) == 0) return std::to_string(count + 1 + pick(3));
        if (count == 0) return "1";
        int target = pick(count);                                                   // zero-based element
        if (r < 7 && !(m_plain && pick(20))) return std::to_string(target - count); // from the last read
        long v = long(target) - m_base + 1;
        return v >= 1 ? std::to_string(v) : std::to_string(target - count);
    }

    std::string corner(int form) {
        std::string p = index(m_positions);
        switch (form) {
        case 0: return p;
        case 1: return p + "/" + index(m_texCoords);
        case 2: return p + "/" + index(m_texCoords) + "/" + index(m_normals);
        case 3: return p + "//" + index(m_normals);
        default: return p + "/";
        }
    }

    std::string line(std::string& mtl) {
        std::string out;
        switch (pick(22)) {
        case 0:
        case 1:
        case 2:
        case 3:
            out = "v" + sep() + number() + sep() + number() + sep() + number();
            if (pick(10) == 0) out += sep() + number();
            blockStart();
            ++m_positions;
            break;
        case 4:
            out = "vn" + sep() + number() + sep() + number() + sep() + number();
            blockStart();
            ++m_normals;
            break;
        case 5:
            out = "vt" + sep() + number() + sep() + number();
            if (pick(3) == 0) out += sep() + number();
            blockStart();
            ++m_texCoords;
            break;
        case 6:
            if (pick(4) == 0 && !m_clean) {
                out = "vx";
                for (int k = 0; k < 9; ++k) out += sep() + number();
                blockStart();
                ++m_normals;
            } else {
                out = "v 1 2 3";
                blockStart();
                ++m_positions;
            }
            break;
        case 7:
        case 8:
        case 9:
        case 10:
        case 11: {
            out = "f";
            m_inBlock = false;
            int form = pick(4);
            // Now and then a long face: more than fits one classification
            // of a plain line, and more corners than a plain line may have.
            int corners = pick(8) == 0 ? 1 + pick(2) : pick(6) == 0 ? 8 + pick(12) : 3 + pick(4);
            for (int k = 0; k < corners; ++k) {
                int f = pick(25) == 0 && !m_clean ? pick(5) : form;
                out += (pick(m_plain ? 60 : 12) == 0 ? std::string("\n") : sep()) + corner(f);
            }
            break;
        }
        case 12:
        case 13: out = "g" + (pick(5) ? sep() + name() : std::string()); break;
        case 14: out = "usemtl" + sep() + name() + (pick(4) ? "" : " " + name()); break;
        case 15:
            if (mtl.empty() && pick(3) == 0) {
                mtl = this->mtl();
                out = "mtllib" + sep() + (pick(12) == 0 && !m_clean ? "missing.mtl" : "lib.mtl");
            } else {
                out = "# mtllib elsewhere";
            }
            break;
        case 16:
            out = m_clean ? "# c" : "#" + std::string(static_cast<size_t>(pick(200)), pick(2) ? 'c' : ' ') + " f 1 2 3";
            break;
        case 17: out = pick(2) ? "o thing" : "s 1"; break;
        case 18: out = std::string(static_cast<size_t>(100 + pick(100)), 'z') + " v 1 2 3"; break;
        case 19: out = pick(40) == 0 && !m_clean ? "vp 1 2" : "l 1 2"; break;
        case 20: out = sep(); break;
        default:
            out = "v" + sep() + number() + sep() + number();
            blockStart();
            ++m_positions;
            break;
        }
        return out + eol();
    }

    void blockStart() {
        if (!m_inBlock) m_base = m_positions;
        m_inBlock = true;
    }

    std::mt19937 m_rng;
    bool m_crlf = false;
    bool m_clean = false;
    bool m_plain = false;
    bool m_inBlock = false;
    int m_base = 0;
    int m_positions = 0, m_normals = 0, m_texCoords = 0;
};

class Equivalence : public ModelFiles {
protected:
    void TearDown() override {
        setObjReadOptions({});
        allowWideClasses(true);
        ModelFiles::TearDown();
    }
    void readGeneratedFiles();
    // Loads `path` with the reader and with the reference, which must not
    // end the process on it: the same status, message and model.
    static void expectReadAsTheReferenceReadsIt(const std::string& path);
};

void Equivalence::expectReadAsTheReferenceReadsIt(const std::string& path) {
    ObjModel expected;
    const ReferenceResult ref = referenceLoad(expected, path.c_str());
    ASSERT_NE(ref.status, 1);
    ObjModel actual;
    ::testing::internal::CaptureStderr();
    const int status = actual.load(path.c_str());
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, ref.status) << err;
    if (status != 0) {
        EXPECT_EQ(err, ref.message + "\n");
    }
    expectSameModel(actual, expected);
}

void Equivalence::readGeneratedFiles() {
    int loaded = 0, refused = 0, ended = 0, loadedLarge = 0;
    for (uint32_t seed = 1; seed <= 800; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Generator gen(seed);
        std::string mtl;
        std::string text = gen.obj(mtl, seed % 100 == 0);
        std::string path = write("m" + std::to_string(seed) + ".obj", text);
        if (!mtl.empty()) write("lib.mtl", mtl);

        ObjModel expected;
        ReferenceResult ref = referenceLoad(expected, path.c_str());
        if (ref.status == 1) {
            ++ended;
            EXPECT_EXIT(
                {
                    ObjModel m;
                    m.load(path.c_str());
                },
                ::testing::ExitedWithCode(1), "");
        } else {
            ObjModel actual;
            ::testing::internal::CaptureStderr();
            int status = actual.load(path.c_str());
            std::string err = ::testing::internal::GetCapturedStderr();
            ASSERT_EQ(status, ref.status) << err;
            if (status == 0) {
                ++loaded;
                if (text.size() > 300000) ++loadedLarge;
                EXPECT_EQ(err, "");
            } else {
                ++refused;
                EXPECT_EQ(err, ref.message + "\n");
            }
            expectSameModel(actual, expected);
        }
        std::remove(std::string(m_dir + "/lib.mtl").c_str());
        if (HasFailure()) {
            if (text.size() < 10000) ADD_FAILURE() << "file:\n" << text;
            return;
        }
    }
    // The generator must exercise all three outcomes.
    std::printf("loaded %d (%d large), refused %d, ended %d\n", loaded, loadedLarge, refused, ended);
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 20);
    EXPECT_GT(ended, 3);
    EXPECT_GT(loadedLarge, 3);
}

// The fast paths with the byte classes this processor takes, and held to
// 16 bytes at a time (the same where it has no AVX-512BW).
TEST_F(Equivalence, GeneratedFilesReadAsTheStdioReaderReadsThem) {
    setObjReadOptions({.threads = 1});
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide && wideClasses() ? "64-byte classes" : "16-byte classes");
        allowWideClasses(wide);
        readGeneratedFiles();
    }
}

// The general rules alone, every line read by them and none in one sweep:
// in one piece, and in many on several threads.
TEST_F(Equivalence, GeneratedFilesReadByTheGeneralRulesAlone) {
    const ObjReadOptions rows[] = {
        {.threads = 1, .fastPaths = false},
        {.threads = 3, .minPieceBytes = 1, .fastPaths = false},
    };
    for (const ObjReadOptions& options : rows) {
        SCOPED_TRACE(std::to_string(options.threads) + " threads");
        setObjReadOptions(options);
        readGeneratedFiles();
    }
}

// Three count ranges and a dozen pieces per file, so that cuts and
// checkpoints fall everywhere: inside faces across lines, in long comments,
// between CR LF lines, in groups and materials, before bad indices and
// unknown keywords. Ranges cut where no line begins for the reader must be
// passed over, the others taken. Every piece must end exactly where the
// next begins; a piece that did not would be read again in one piece and
// hide the fault.
TEST_F(Equivalence, GeneratedFilesReadInPiecesAsInOne) {
    setObjReadOptions({.threads = 3, .minPieceBytes = 1});
    const ReadPlanStats before = readPlanStats();
    readGeneratedFiles();
    const ReadPlanStats after = readPlanStats();
    std::printf("count ranges taken %llu, passed over %llu; pieces %llu\n",
                static_cast<unsigned long long>(after.rangesTaken - before.rangesTaken),
                static_cast<unsigned long long>(after.rangesPassed - before.rangesPassed),
                static_cast<unsigned long long>(after.pieces - before.pieces));
    EXPECT_GT(after.rangesTaken - before.rangesTaken, 300u);
    EXPECT_GT(after.rangesPassed - before.rangesPassed, 20u);
    EXPECT_GT(after.pieces - before.pieces, 2000u);
    EXPECT_EQ(after.mismatches, before.mismatches);
}

// A file with thousands of groups of one triangle each, and groups named
// again later: a range keeps only so many events before it stops and the
// reading goes on from there, on one thread and on several.
TEST_F(Equivalence, ManyGroupsReadAsTheStdioReaderReadsThem) {
    std::string text = "mtllib lib.mtl\n";
    for (int i = 0; i < 12000; ++i) {
        text += "v " + std::to_string(i % 7) + " " + std::to_string(i % 5) + " " + std::to_string(i % 3) + "\n";
        if (i % 3 == 2) {
            text += "g part" + std::to_string(i % 2500) + "\n";
            if (i % 9 == 2) text += "usemtl m" + std::to_string(i % 4) + "\n";
            text += "f -1 -2 -3\n";
        }
    }
    write("lib.mtl", "newmtl m1\nKd 1 0 0\nnewmtl m2\nKd 0 1 0\nnewmtl m3\nKd 0 0 1\n");
    const std::string path = write("groups.obj", text);
    ObjModel expected;
    ASSERT_EQ(referenceLoad(expected, path.c_str()).status, 0);
    for (unsigned threads : {1u, 3u}) {
        for (bool fastPaths : {true, false}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, fast paths " + (fastPaths ? "on" : "off"));
            setObjReadOptions({.threads = threads, .minPieceBytes = 1, .fastPaths = fastPaths});
            const ReadPlanStats before = readPlanStats();
            ObjModel actual;
            ASSERT_EQ(actual.load(path.c_str()), 0);
            expectSameModel(actual, expected);
            EXPECT_EQ(readPlanStats().mismatches, before.mismatches);
        }
    }
}

// Runs of plain lines are counted many lines at a time, and lines of one
// kind a window of 64 bytes or, in long runs, a 64-byte chunk at a time;
// each of these lines must end such a run and be read by the rules, with
// the lines around it read as before. Each stands between long runs of
// plain lines: of every kind by turns, and of its own kind alone, where it
// begins at every byte of a chunk.
TEST_F(Equivalence, PlainRunsEndWhereTheRulesReadOtherwise) {
    const char* const odd[] = {
        "f 1//1 2//2 3//3\n4 5 6",  // the face's last read converts the next line
        "f 1//1 2//2 3//3\n-4 5 6", // so does a sign
        "f 1//1 2//2 3//3\n\n 7 8", // and a number after blanks
        "f 1//1 2// 3//3 4//4",     // a corner's read goes on into the next word
        "f 1//1 /2 3//3 4//4",      // words that are no corner end the face
        "f 1//1 .2 3//3 4//4",
        "f ", // the first corner is the next line's keyword
        "f 1//1 2//2 3//3 4//4 5//5 6//6 7//7 8//8 9//9 10//10 11//11 12//12",
        // Faces longer than one classification, read corner by corner.
        "f 1//1 2//2 3//3 4//4 1//1 2//2 3//3 4//4 1//1 2//2 3//3 4//4 1//1",
        "f 1//1 2//2 3//3 4//4 1//1 2//2 3//3 4//4 1//1 2//2 3//3 4//4 1//1\n4 5 6",
        "f 1//1 2//2 3//3 4//4 1//1 2//2 3//3 4//4 1//1 2//2 3//3  4//4 1//1",
        "f 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3 4 1 2 3", // more corners than a sweep takes
        "fo 1 2 3",
        "f\t1//1 2//2 3//3",
        "v 1 2",           // the next read fails on the next keyword
        "v 1 2\n-v 7 8 9", // or takes its sign
        "v 1e2 2 3",
        "v 1 2 3 v",
        "vn 1\t2 3",
        "vt 0.5 0.25",
        "vt 0.5",
        "vn 1 2 3 4",
        "vx 1 0 0 0 1 0 0 0 1",
        "f 1//1 2//2", // a face of two corners makes no triangle
        "f 4//4",      // nor one of one
        "f 1 2 3",     // nor of one form with the faces around it
        "f 3/3 2/2 1/1 4/4",
        "v  1  2  3   ",
        "   v 1 2 3",
    };
    // Indices from the start of each vertex block, and as many normals as
    // positions, so that the lines after the odd one load too.
    std::string plain;
    for (int i = 0; i < 24; ++i) {
        plain += "v " + std::to_string(i % 5) + ".5 -" + std::to_string(i % 3) + " 0." + std::to_string(i) + "\n";
        plain += "vn 0 " + std::to_string(i % 2) + " 1\n";
        if (i % 4 == 3) plain += "f 1//1 2//2 3//3 4//4\nf 4 3 2\n";
    }
    // Runs of one kind, the faces' indices counting from the first run's
    // block.
    auto run = [](const std::string& kind) {
        std::string lines;
        for (int i = 0; i < 24; ++i) {
            if (kind == "f")
                lines += "f " + std::to_string(1 + i % 5) + "//1 2//2 3//3 " + std::to_string(4 + i % 20) + "//4\n";
            else if (kind == "vt") lines += "vt 0." + std::to_string(i) + " -" + std::to_string(i % 3) + ".25\n";
            else
                lines += kind + " " + std::to_string(i % 5) + ".5 -" + std::to_string(i % 3) + " 0." +
                         std::to_string(i) + "\n";
        }
        return lines;
    };
    // The two lines before the odd one take `shift` blanks before their
    // line feeds between them, so that with shifts of 0 to 63 the odd line
    // begins at every byte of a 64-byte chunk of the run before it.
    auto shifted = [](std::string lines, int shift) {
        const size_t last = lines.rfind('\n', lines.size() - 2);
        lines.insert(lines.size() - 1, static_cast<size_t>(shift - shift / 2), ' ');
        lines.insert(last, static_cast<size_t>(shift / 2), ' ');
        return lines;
    };
    const std::string vertices = run("v") + run("vn") + run("vt");
    setObjReadOptions({.threads = 1});
    for (int k = 0; k < 4 * static_cast<int>(std::size(odd)); ++k) {
        const std::string line = odd[k / 4];
        const bool byKind = k % 4 >= 2;
        allowWideClasses(k % 2 == 0);
        const bool wide = k % 2 == 0 && wideClasses();
        // The wide classes count long runs a chunk at a time.
        for (int shift = 0; shift < (byKind && wide ? 64 : 1); ++shift) {
            SCOPED_TRACE(line + (byKind ? ", among its own kind" : ", among every kind") +
                         (wide ? ", 64-byte classes" : ", 16-byte classes") + ", shifted " + std::to_string(shift));
            std::string text = plain + line + "\n" + plain;
            if (byKind) {
                const std::string kind = line.substr(0, line.find_first_of(" \t"));
                const std::string around = kind == "vn" || kind == "vt" || kind == "f" ? kind : "v";
                text = vertices + shifted(run(around), shift) + line + "\n" + run(around) + run("f");
            }
            expectReadAsTheReferenceReadsIt(write("odd.obj", text));
        }
    }
    // A plain line of another kind ends a run of one kind wherever it
    // begins.
    const char* const others[][2] = {{"vn", "v 1 2 3"},    {"vt", "v 1 2 3"},  {"v", "vn 0 1 0"},
                                     {"vn", "vt 0.5 0.5"}, {"vt", "vn 0 1 0"}, {"f", "v 1 2 3"}};
    for (const auto& [around, line] : others) {
        for (int k = 0; k < 2 * 64; ++k) {
            allowWideClasses(k % 2 == 0);
            SCOPED_TRACE(std::string(line) + " among " + around + (k % 2 == 0 ? ", wide classes" : "") + ", shifted " +
                         std::to_string(k / 2));
            expectReadAsTheReferenceReadsIt(
                write("other.obj", vertices + shifted(run(around), k / 2) + line + "\n" + run(around) + run("f")));
        }
    }
    allowWideClasses(true);
}

// A plain face line laid out as an earlier one (the same blanks and
// slashes) takes that one's layout. Face lines come in pairs, the second a
// copy of the first with one byte changed (a blank, a slash, a digit or a
// byte no index holds) or one digit more, and now and then followed by a
// line that begins with a number (the face's last read would convert it),
// so that faces laid out nearly alike meet again and again; each must
// still read as the stdio reader reads it. Small files, so that a face the
// change makes bad ends only its own.
TEST_F(Equivalence, FacesLaidOutAlikeReadAsTheStdioReaderReadsThem) {
    std::string elements;
    for (int i = 0; i < 999; ++i) elements += "v 1 2 3\nvn 0 0 1\nvt 0.5 0.5\n";
    const char* const forms[] = {"p", "p/t", "p/t/n", "p//n"};
    const std::string changes = " /123456789x-.";
    std::mt19937 rng(11);
    setObjReadOptions({.threads = 1});
    for (int file = 0; file < 60; ++file) {
        allowWideClasses(file % 2 == 0);
        std::string text = elements;
        for (int pair = 0; pair < 40; ++pair) {
            const char* form = forms[rng() % std::size(forms)];
            std::string first = "f";
            const int corners = 1 + static_cast<int>(rng() % 6);
            for (int k = 0; k < corners; ++k) {
                first += ' ';
                for (const char* c = form; *c; ++c)
                    first += *c == '/' ? std::string("/") : std::to_string(1 + rng() % 9);
            }
            std::string second = first;
            if (rng() % 4 == 0) second += static_cast<char>('1' + rng() % 9);
            else second[2 + rng() % (second.size() - 2)] = changes[rng() % changes.size()];
            text += first + "\n" + second + "\n";
            if (rng() % 8 == 0) text += std::to_string(1 + rng() % 9) + " 5\n";
        }
        SCOPED_TRACE("file " + std::to_string(file));
        const std::string path = write("faces.obj", text);
        expectReadAsTheReferenceReadsIt(path);
        if (HasFailure()) return;
    }
}

// Runs of lines of one kind, as the count pass's run takes up to 64 bytes
// of them at once: positions, normals, texture coordinates, vx lines and
// faces of every form in runs of one to twelve lines, now and then a line
// changed so that it takes more or fewer words, a blank where a number
// stood, a byte no number holds, or a face of one or two corners. Each
// file must read as the stdio reader reads it.
TEST_F(Equivalence, RunsOfOneKindReadAsTheStdioReaderReadsThem) {
    std::string elements;
    for (int i = 0; i < 9; ++i) elements += "v 1 2 3\nvn 0 0 1\nvt 0.5 0.5\n";
    const char* const forms[] = {"p", "p/t", "p/t/n", "p//n"};
    const char* const kinds[] = {"v", "vn", "vt", "vx", "f"};
    std::mt19937 rng(17);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    auto line = [&](const std::string& kind) {
        std::string out = kind;
        if (kind == "f") {
            const char* form = forms[pick(4)];
            const int corners = pick(6) == 0 ? 1 + pick(2) : 3 + pick(3);
            for (int k = 0; k < corners; ++k) {
                out += ' ';
                for (const char* c = form; *c; ++c) out += *c == '/' ? std::string("/") : std::to_string(1 + pick(9));
            }
        } else {
            const int values = (kind == "vt" ? 2 : kind == "vx" ? 9 : 3) + (pick(8) == 0 ? pick(3) - 1 : 0);
            for (int k = 0; k < values; ++k)
                out +=
                    " " + std::string(pick(3) ? "" : "-") + std::to_string(pick(10)) + "." + std::to_string(pick(1000));
        }
        // The keyword stays: an unknown one ends the program.
        const size_t after = kind.size() + 1;
        if (pick(10) == 0 && out.size() > after)
            out[after + static_cast<size_t>(pick(static_cast<int>(out.size() - after)))] = " \t/x.-1"[pick(7)];
        return out + "\n";
    };
    setObjReadOptions({.threads = 1});
    for (int file = 0; file < 60; ++file) {
        allowWideClasses(file % 2 == 0);
        std::string text = elements;
        for (int run = 0; run < 30; ++run) {
            const std::string kind = kinds[pick(5)];
            for (int n = 1 + pick(12); n > 0; --n) text += line(kind);
            if (pick(10) == 0) text += pick(2) ? "\n" : std::to_string(pick(9)) + " 5\n";
        }
        SCOPED_TRACE("file " + std::to_string(file));
        expectReadAsTheReferenceReadsIt(write("runs.obj", text));
        if (HasFailure()) return;
    }
}

} // namespace

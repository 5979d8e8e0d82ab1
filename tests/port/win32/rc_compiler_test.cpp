// The resource compiler on scripts of our own: what it embeds, and the
// scripts it refuses (with the line) rather than leave a resource out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// status is the compiler's exit code, or -1 if it did not exit normally, so a crash cannot pass
// for success. code is the generated C++ and err is what it wrote to standard error.
struct Compiled {
    int status;
    std::string code, err;
};

// A file that does not exist reads as an empty string, so a run that writes no output leaves code
// empty.
std::string slurp(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

Compiled compile(const std::string& script) {
    static int runs = 0;
    // The process id separates test programs running at the same time, and the counter separates
    // calls within one program.
    std::string base = ::testing::TempDir() + "rc_" + std::to_string(getpid()) + "_" + std::to_string(runs++);
    { std::ofstream(base + ".ico", std::ios::binary) << "ICO!"; }
    std::string text = script;
    // Puts the path of the four-byte icon file in place of each marker until none is left.
    for (size_t at; (at = text.find("@ICON@")) != std::string::npos;) text.replace(at, 6, base + ".ico");
    { std::ofstream(base + ".rc") << text; }
    std::string command = std::string(PORT_RC) + " " + base + ".rc " + base + ".cpp " + base + ".d 2>" + base + ".err";
    int raw = std::system(command.c_str());
    // Both outputs are read into memory here, before the loop below deletes the files.
    Compiled out{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(base + ".cpp"), slurp(base + ".err")};
    for (const char* ext : {".ico", ".rc", ".cpp", ".d", ".err"}) std::remove((base + ext).c_str());
    return out;
}

} // namespace

TEST(ResourceCompiler, EmbedsNumberedIconsAndSkipsCommentsAndDirectives) {
    Compiled out = compile(
        "#include \"resource.h\"\n"
        "// the program's icon\n"
        "/* a comment\n   over lines */\n"
        "129 ICON \"@ICON@\"  // trailing\n"
        "0x82\tICON\t\"@ICON@\"\r\n");
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_THAT(out.code, ::testing::HasSubstr("{129, port::win32::ResourceType::Icon, resource129"));
    // 0x82 is 130, so hexadecimal numbers, tabs and a CRLF line ending are all covered by this
    // entry.
    EXPECT_THAT(out.code, ::testing::HasSubstr("{130, port::win32::ResourceType::Icon, resource130"));
    EXPECT_THAT(out.code, ::testing::HasSubstr("73, 67, 79, 33,")) << "the file's bytes, \"ICO!\"";
}

TEST(ResourceCompiler, RefusesWhatItCannotHonour) {
    // A reason that begins with a colon carries the script line: the blank line before one of the
    // 129 entries moves its error to :2:. 70000 is refused because it does not fit in 16 bits.
    struct Case {
        const char* script;
        const char* reason;
    } cases[] = {
        {"129 BITMAP \"@ICON@\"\n", ":1: only ICON"},
        {"IDI_MAIN ICON \"@ICON@\"\n", ":1: expected a resource number"},
        {"70000 ICON \"@ICON@\"\n", ":1: expected a resource number"},
        {"\n129 ICON @ICON@\n", ":2: expected a quoted file name"},
        {"129 ICON \"@ICON@\" extra\n", ":1: unexpected text"},
        {"129 ICON \"@ICON@\"\n129 ICON \"@ICON@\"\n", ":2: resource number used twice"},
        {"129 ICON \"/no/such/icon.ico\"\n", "cannot open /no/such/icon.ico"},
        {"129 ICON \"/tmp\"\n", "cannot open /tmp\n"}, // a directory reads as an empty icon
        // A name from the script reaches the message escaped, on one line.
        {"129 ICON \"/no/\x1b[2J\x7f.ico\"\n", "cannot open /no/\\x1b[2J\\x7f.ico\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.script);
        Compiled out = compile(test.script);
        EXPECT_NE(out.status, 0);
        EXPECT_THAT(out.err, ::testing::HasSubstr(test.reason));
        // Exactly one newline means a single message per run, even when the script's file name
        // contains control characters.
        EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1) << out.err;
    }
}

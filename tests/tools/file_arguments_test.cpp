// Every tool's file arguments: an input that cannot be read exits 2, an
// output that cannot be written whole exits 1, each with one line naming
// the file and the reason.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;
    std::string err;
};

// With pipeFrom, the tool's standard input is that file through a pipe.
ToolRun runTool(const std::string& tool, const std::string& arguments, const std::string& pipeFrom = "") {
    const fs::path err = fs::temp_directory_path() / ("tool_arguments_" + std::to_string(::getpid()) + ".err");
    std::string command =
        std::string(DOF_BINARY_DIR) + "/bin/" + tool + " " + arguments + " > /dev/null 2> '" + err.string() + "'";
    if (!pipeFrom.empty()) command = "cat '" + pipeFrom + "' | " + command;
    ToolRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(err);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    fs::remove(err);
    return run;
}

class ToolArguments : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tool_arguments_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "a_directory.fx");
        fs::create_symlink("/dev/full", dir / "full");
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::string quoted(const fs::path& p) {
        std::string q = p.string();
        q.insert(q.begin(), '\'');
        q.push_back('\'');
        return q;
    }
    fs::path dir;
};

TEST_F(ToolArguments, AnInputThatCannotBeReadExits2WithOneLine) {
    struct Case {
        const char* tool;
        std::string arguments;
        std::string says; // the whole of standard error
    };
    const std::string d = dir.string();
    const Case cases[] = {
        {"dof-fxc", quoted(dir / "a_directory.fx"),
         "dof-fxc: cannot read '" + d + "/a_directory.fx': Is a directory\n"},
        {"dof-fxc", "/dev/zero", "dof-fxc: cannot read '/dev/zero': not a file or a pipe\n"},
        {"dof-fxc", quoted(dir / "absent.fx"),
         "dof-fxc: cannot read '" + d + "/absent.fx': No such file or directory\n"},
        {"dof-objinfo", quoted(dir / "a_directory.fx"),
         "dof-objinfo: cannot read '" + d + "/a_directory.fx': Is a directory\n"},
        {"dof-objinfo", "/dev/zero", "dof-objinfo: cannot read '/dev/zero': not a file or a pipe\n"},
        {"dof-bunny2obj", quoted(dir / "a_directory.fx") + " " + quoted(dir),
         d + "/a_directory.fx/index.js: cannot read: No such file or directory\n"},
        {"dof-bunny2obj", "/dev/zero " + quoted(dir), "/dev/zero/index.js: cannot read: Not a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        const ToolRun run = runTool(c.tool, c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.says);
    }
    // A pipe is an input like a file.
    {
        std::ofstream(dir / "piped.fx")
            << "float4 vs(float4 p : POSITION) : POSITION { return p; }\n"
               "float4 ps() : COLOR { return 1; }\n"
               "technique T { pass P { VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 ps(); } }\n";
        const ToolRun piped = runTool("dof-fxc", "/dev/stdin", (dir / "piped.fx").string());
        EXPECT_EQ(piped.status, 0) << piped.err;
    }
    // A package directory whose index.js is a directory.
    fs::create_directories(dir / "package" / "index.js");
    const ToolRun run = runTool("dof-bunny2obj", quoted(dir / "package") + " " + quoted(dir));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, d + "/package/index.js: cannot read: Is a directory\n");
}

TEST_F(ToolArguments, AnOutputThatCannotBeWrittenWholeExits1WithOneLine) {
    struct Case {
        const char* tool;
        std::string output;
        const char* says;
    };
    const Case cases[] = {
        {"dof-basemap", (dir / "full").string(), "write failed"},
        {"dof-basemap", (dir / "a_directory.fx").string(), "cannot write: Is a directory"},
        {"dof-icon", (dir / "full").string(), "write failed"},
        {"dof-icon", (dir / "missing" / "dof.ico").string(), "cannot write: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.output);
        const ToolRun run = runTool(c.tool, quoted(c.output));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.output + ": " + c.says + "\n");
    }
}

} // namespace

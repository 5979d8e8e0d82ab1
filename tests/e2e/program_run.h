// The real program, run as its users run it: build/bin/dof started in a
// private copy of content/ (which a test may change first), its exit status,
// standard error and screenshot collected.
#pragma once

#include "child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The programs these tests run start in a working directory of their own,
// as ./run starts the demo in content/.
class Child : public ChildProcess {
public:
    Child(std::vector<std::string> args, const std::string& workingDir, const std::vector<std::string>& env = {},
          bool searchPath = false)
        : ChildProcess(std::move(args), env, searchPath, workingDir) {}
};

// A private copy of content/, removed with the object.
class ContentCopy {
public:
    ContentCopy() {
        char pattern[] = "/tmp/dof-e2e-XXXXXX";
        if (mkdtemp(pattern)) dir_ = pattern;
        std::filesystem::copy(std::string(DOF_SOURCE_DIR) + "/content", dir_, std::filesystem::copy_options::recursive);
    }
    ~ContentCopy() { std::filesystem::remove_all(dir_); }
    ContentCopy(const ContentCopy&) = delete;
    ContentCopy& operator=(const ContentCopy&) = delete;

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    void remove(const std::string& name) const { std::filesystem::remove(path(name)); }

private:
    std::string dir_;
};

struct ProgramRun {
    int status;
    std::string err;
};

inline std::string programPath() { return std::string(DOF_BINARY_DIR) + "/bin/dof"; }

// The program headless in `content` with the port's options `args`.
inline ProgramRun runProgram(const ContentCopy& content, std::vector<std::string> args,
                             std::chrono::seconds timeout = std::chrono::seconds(120),
                             std::vector<std::string> env = {}) {
    args.insert(args.begin(), {programPath(), "--headless"});
    Child child(args, content.dir(), env);
    EXPECT_TRUE(child.started());
    int status = child.wait(timeout);
    return {status, child.err()};
}

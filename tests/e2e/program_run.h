// The real program, run as its users run it: build/bin/dof started in a
// private copy of content/ (which a test may change first), its exit status,
// standard error and screenshot collected.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A child process with its standard output and error in files. `env`
// entries replace variables of the same name; "NAME=" removes one.
class Child {
public:
    Child(std::vector<std::string> args, const std::string& workingDir, std::vector<std::string> env = {},
          bool searchPath = false) {
        static int counter = 0;
        std::string base = ::testing::TempDir() + "dof_e2e_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        out_ = base + ".out";
        err_ = base + ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Started in its working directory, as ./run starts the program.
        std::string previous = std::filesystem::current_path();
        std::filesystem::current_path(workingDir);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> vars;
        for (char** var = environ; *var; ++var) {
            std::string entry = *var;
            bool replaced = false;
            for (const std::string& change : env)
                if (entry.compare(0, change.find('=') + 1, change, 0, change.find('=') + 1) == 0) replaced = true;
            if (!replaced) vars.push_back(entry);
        }
        for (const std::string& change : env)
            if (change.back() != '=') vars.push_back(change);  // "NAME=" removes the variable
        std::vector<char*> envp;
        for (std::string& var : vars) envp.push_back(var.data());
        envp.push_back(nullptr);
        int rc = searchPath ? posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data())
                            : posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        std::filesystem::current_path(previous);
        if (rc != 0) pid_ = -1;
    }
    ~Child() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unlink(out_.c_str());
        unlink(err_.c_str());
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }

    // The exit status; -1 after the timeout, when the child is killed.
    int wait(std::chrono::seconds timeout = std::chrono::seconds(120)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!exited_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                exited_ = true;
                status_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }

    std::string out() const { return readFile(out_); }
    std::string err() const { return readFile(err_); }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
    std::string out_, err_;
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

// A child process for tests that run real programs: its standard output and
// error go to files, its exit status is waited for with a timeout, and it is
// killed if it is still running when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

inline std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class ChildProcess {
public:
    // `env` entries replace variables of the same name; "NAME=" removes one.
    // searchPath looks args[0] up in PATH; workingDir, when given, is where
    // the child starts.
    ChildProcess(std::vector<std::string> args, const std::vector<std::string>& env = {}, bool searchPath = false,
                 const std::string& workingDir = {}) {
        static int counter = 0;
        std::string base =
            ::testing::TempDir() + "dof_child_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        m_out = base + ".out";
        m_err = base + ".err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string previous = std::filesystem::current_path();
        if (!workingDir.empty()) std::filesystem::current_path(workingDir);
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
            if (change.back() != '=') vars.push_back(change);
        std::vector<char*> envp;
        for (std::string& var : vars) envp.push_back(var.data());
        envp.push_back(nullptr);
        int rc = searchPath ? posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data())
                            : posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (!workingDir.empty()) std::filesystem::current_path(previous);
        if (rc != 0) m_pid = -1;
    }
    ~ChildProcess() {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        unlink(m_out.c_str());
        unlink(m_err.c_str());
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // The exit status (128 + the signal when one ended it), or -1 after the
    // timeout, when the child is killed.
    int wait(std::chrono::seconds timeout = std::chrono::seconds(120)) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_exited) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                m_exited = true;
                m_status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return m_status;
    }

    // Waits until standard output holds `line`.
    bool waitForLine(const std::string& line, std::chrono::seconds timeout = std::chrono::seconds(20)) const {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& seen : lines(out()))
                if (seen == line) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::string out() const { return readFile(m_out); }
    std::string err() const { return readFile(m_err); }

private:
    pid_t m_pid = -1;
    bool m_exited = false;
    int m_status = -1;
    std::string m_out, m_err;
};

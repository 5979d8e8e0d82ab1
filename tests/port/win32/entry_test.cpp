// The process entry and the port's options, through a real program: the
// probe, run headless and on a private X server.

#include "child_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Every program these tests start runs without waiting for a person.
class Child : public ChildProcess {
public:
    // Pass true for search when the program is given by bare name, as with Xvfb, xdotool and env;
    // the probe alone is started by its own path.
    Child(std::vector<std::string> args, std::vector<std::string> env = {}, bool search = false)
        : ChildProcess(std::move(args), withNonInteractive(std::move(env)), search) {}

private:
    // Static because it runs while the base class is still being constructed, when no member of
    // this object may be used.
    static std::vector<std::string> withNonInteractive(std::vector<std::string> env) {
        env.push_back("DOF_NONINTERACTIVE=1");
        return env;
    }
};

struct ProbeRun {
    int status;
    std::string out, err;
};

// args holds only what follows the program name. The start is checked with EXPECT, since a gtest
// ASSERT cannot be used in a function that returns a value. Output is collected after the wait,
// when the run is over.
ProbeRun runProbe(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), WIN32_PROBE);
    Child child(args, env);
    EXPECT_TRUE(child.started());
    int status = child.wait();
    return {status, child.out(), child.err()};
}

// The probe's log of key messages and frames, in order.
std::vector<std::string> keyLog(const std::string& out) {
    // rfind with position 0 is a starts-with test. "WM_KEYDOWN 0x27 lParam 0x14d0001" is cut to
    // "WM_KEYDOWN 0x27"; a line without " lParam" makes find return npos and is kept whole. System
    // key messages start with WM_SYSKEY and are left out.
    std::vector<std::string> log;
    for (const std::string& line : lines(out))
        if (line.rfind("WM_KEY", 0) == 0 || line.rfind("WM_CHAR", 0) == 0 || line == "frame" ||
            line.rfind("quit", 0) == 0)
            log.push_back(line.substr(0, line.find(" lParam")));
    return log;
}

} // namespace

TEST(PortEntry, TypedKeysArriveBeforeTheFirstFrameInOrder) {
    ProbeRun run = runProbe({"--headless", "--keys", "left*2,right,escape"});
    EXPECT_EQ(run.status, 0) << run.err;
    // left*2 becomes two full press and release pairs. Escape also yields a WM_CHAR between its
    // press and release, while the arrows have no character. The match is exact, so a "frame" line
    // anywhere before the quit would fail it.
    EXPECT_THAT(keyLog(run.out), ::testing::ElementsAre("WM_KEYDOWN 0x25", "WM_KEYUP 0x25", "WM_KEYDOWN 0x25",
                                                        "WM_KEYUP 0x25", "WM_KEYDOWN 0x27", "WM_KEYUP 0x27",
                                                        "WM_KEYDOWN 0x1b", "WM_CHAR 0x1b", "WM_KEYUP 0x1b", "quit 0"));
    EXPECT_EQ(run.err, "") << "a normal run reports no live objects and nothing else";
    // As a keyboard types them: repeat count 1, the scan code (extended
    // for the arrows), previous state and transition bits on release.
    EXPECT_THAT(run.out, HasSubstr("WM_KEYDOWN 0x27 lParam 0x14d0001\n"));
    EXPECT_THAT(run.out, HasSubstr("WM_KEYUP 0x27 lParam 0xc14d0001\n"));
    EXPECT_THAT(run.out, HasSubstr("WM_KEYDOWN 0x1b lParam 0x10001\n"));
}

TEST(PortEntry, WindowMessagesBeforeKeysAndTheQuitCodeIsTheExitStatus) {
    ProbeRun run = runProbe({"--headless", "--keys", "q"});
    EXPECT_EQ(run.status, 3);
    std::vector<std::string> seen = lines(run.out);
    // Gives the index of the first matching line. A line that is absent gets seen.size(), which is
    // less than no other index, so an absent line on the left of a comparison fails it.
    auto at = [&](const std::string& line) { return std::find(seen.begin(), seen.end(), line) - seen.begin(); };
    EXPECT_LT(at("WM_NCCREATE 0x0"), at("WM_CREATE 0x0"));
    EXPECT_LT(at("WM_CREATE 0x0"), at("ready"));
    EXPECT_LT(at("WM_PAINT 0x0"), at("ready")) << "UpdateWindow paints before returning";
    EXPECT_LT(at("ready"), at("WM_KEYDOWN 0x51"));
    EXPECT_THAT(run.out, HasSubstr("icon loaded"));
    EXPECT_THAT(run.out, HasSubstr("quit 3"));
}

TEST(PortEntry, CommandLineAndShowCommandReachWinMain) {
    ProbeRun run = runProbe({"--headless", "--keys", "escape", "scene one", "two", "--", "--frames"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The argument with a space comes back in quotes as one word. The bare -- ends the port's own
    // options and is dropped, so the --frames after it reaches the program as text. Show command
    // 10 is SW_SHOWDEFAULT.
    EXPECT_THAT(run.out, HasSubstr("cmdline [\"scene one\" two --frames] show 10"));
}

TEST(PortEntry, ClockOptionFixesTheTickCount) {
    ProbeRun run = runProbe({"--headless", "--clock", "424242", "--keys", "escape"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The newline in the pattern keeps a longer number that merely begins with 424242 from
    // matching.
    EXPECT_THAT(run.out, HasSubstr("tick 424242\n"));
}

// The cases cross two things: whether an object is leaked, and whether the program leaves by
// returning or by exit(), which gives status 1. The last case shows that exit() without a leak
// reports nothing.
TEST(PortEntry, ObjectsAliveAtExitAreReportedOnEveryWayOut) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string report;
    } cases[] = {
        {{"leak"}, 0, "port: live object at exit: IDirect3D9\n"},
        {{"leak", "exit"}, 1, "port: live object at exit: IDirect3D9\n"},
        {{"exit"}, 1, ""},
    };
    for (const Case& test : cases) {
        std::vector<std::string> args = {"--headless", "--keys", "escape"};
        args.insert(args.end(), test.args.begin(), test.args.end());
        SCOPED_TRACE(args.back());
        ProbeRun run = runProbe(args);
        EXPECT_EQ(run.status, test.status);
        // The whole error output is compared, so a report printed twice, or any other line beside
        // it, fails.
        EXPECT_EQ(run.err, test.report) << "once, whether WinMain returns or the program calls exit()";
    }
}

TEST(PortEntry, HelpListsTheOptionsAndExitsZero) {
    ProbeRun run = runProbe({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, HasSubstr("--headless"));
    EXPECT_THAT(run.out, HasSubstr("--keys LIST"));
    EXPECT_THAT(run.out, Not(HasSubstr("cmdline"))) << "WinMain does not run";
}

TEST(PortEntry, BadOptionsExitTwoWithOneLine) {
    // In turn: a value that is not a number, a repeat with no count, an unknown thing to fail, an
    // unknown option, and an option without its value. The first element spells out its type
    // because the list's type cannot be deduced from bare braces.
    for (std::vector<std::string> args : {std::vector<std::string>{"--frames", "none"},
                                          {"--keys", "left*"},
                                          {"--fail", "gpu"},
                                          {"--bogus"},
                                          {"--screenshot"}}) {
        SCOPED_TRACE(args[0]);
        ProbeRun run = runProbe(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
        // The one line has to name the option at fault, which is the first argument in every case.
        EXPECT_THAT(run.err, HasSubstr(args[0]));
        EXPECT_EQ(run.out, "") << "WinMain does not run";
    }
}

TEST(PortEntry, TerminationSignalsCloseTheWindowThroughTheProgram) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        Child child({WIN32_PROBE, "--headless"});
        ASSERT_TRUE(child.started());
        // A frame in the log means the window exists and the program is drawing, so the signal
        // meets a running program and not one that is still starting.
        ASSERT_TRUE(child.waitForLine("frame")) << child.out();
        kill(child.pid(), signal);
        // Status 0 means the program ended by its own path; the default action of these signals
        // would have killed it. No keys are given, so the signal is what ends the run.
        EXPECT_EQ(child.wait(), 0) << child.err();
        EXPECT_THAT(child.out(), HasSubstr("WM_CLOSE 0x0\nWM_DESTROY 0x0\n"));
    }
}

TEST(PortEntry, WithoutADisplayTheWindowFailsWithAHint) {
    // Variables exported empty count as not set; SDL would otherwise take
    // an empty SDL_VIDEODRIVER as "any driver" and run on one no one sees.
    const std::vector<std::string> unset = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="};
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "set but empty" : "not set");
        std::vector<std::string> args = {WIN32_PROBE};
        // Here env itself puts the empty values into the probe's environment, so they arrive as
        // set but empty however Child treats an entry with no value after the equals sign.
        if (empty) args = {"env", "SDL_VIDEODRIVER=", "DISPLAY=", "WAYLAND_DISPLAY=", WIN32_PROBE};
        Child child(args, unset, true);
        ASSERT_TRUE(child.started());
        const int status = child.wait();
        EXPECT_THAT(child.err(), HasSubstr("no display: run with --headless\n"));
        EXPECT_EQ(status, 0x05) << "WinMain returned E_FAIL (0x80004005), truncated by the exit status";
    }
}

// Runs with a real window on a private X server of their own (a free
// display number, so tests can run side by side).
class RealDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        std::string fd = std::to_string(pipeFds[1]);
        // The server gets the pipe's write end by number and reports the display it chose there,
        // so that descriptor has to stay open in the child.
        m_server = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", fd, "-screen", "0", "800x600x24", "-nolisten", "tcp"},
            std::vector<std::string>{}, true);
        // Closed before anything is read: with this copy open, a server that exits without a
        // number would leave the loop below waiting instead of ending with an empty string and a
        // skip.
        close(pipeFds[1]);
        if (!m_server->started()) {
            close(pipeFds[0]);
            GTEST_SKIP() << "Xvfb is not installed";
        }
        std::string number;
        char c;
        while (read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
        close(pipeFds[0]);
        if (number.empty()) GTEST_SKIP() << "Xvfb did not start: " << m_server->err();
        // Kept as an environment entry and handed to each child, so this process's own DISPLAY
        // stays as it was.
        m_display = "DISPLAY=:" + number;
    }

    // Gives the probe's window the keyboard focus; false without xdotool.
    bool focusProbe() {
        // The first --sync waits until a visible window with exactly this title exists, the second
        // until it has the focus. No window manager is started on this server, so nothing else
        // here would hand the focus over.
        Child focus(
            {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Win32 probe$", "windowfocus", "--sync"},
            {m_display}, true);
        if (!focus.started()) return false;
        EXPECT_EQ(focus.wait(), 0) << focus.err();
        return true;
    }

    // Types through XTEST as a keyboard would (not synthetic events sent to
    // the window).
    void type(std::vector<std::string> keys) {
        // No window is named, so the keys go to whichever one has the focus; call focusProbe
        // first. The delay leaves 50 milliseconds between keys.
        keys.insert(keys.begin(), {"xdotool", "key", "--delay", "50"});
        Child typist(keys, {m_display}, true);
        EXPECT_EQ(typist.wait(), 0) << typist.err();
    }

    // A test's local children are destroyed before the fixture's members, so the server outlives
    // the programs that are connected to it.
    std::unique_ptr<Child> m_server;
    std::string m_display;
};

// Keys typed on the display reach the window procedure in order, with the
// lParam --keys gives too; a resize reaches it as WM_SIZE.
TEST_F(RealDisplay, WindowReceivesTypedKeysAndResizes) {
    Child probe({WIN32_PROBE}, {m_display});
    ASSERT_TRUE(probe.started());
    // Waiting for a frame ensures that there is a window for xdotool to find.
    ASSERT_TRUE(probe.waitForLine("frame")) << probe.out() << probe.err();
    if (!focusProbe()) GTEST_SKIP() << "xdotool is not installed";

    // %1 stands for the first window the search found. A plain search is enough, because
    // focusProbe has already waited for the window to be visible.
    Child resize(
        {"xdotool", "search", "--onlyvisible", "--name", "^Win32 probe$", "windowsize", "--sync", "%1", "300", "200"},
        {m_display}, true);
    EXPECT_EQ(resize.wait(), 0) << resize.err();
    // The resize has to be seen before any key is typed, since Escape ends the probe and a size
    // message still on its way would be lost.
    EXPECT_TRUE(probe.waitForLine("WM_SIZE 0x0 300x200")) << probe.out();
    type({"Right", "Escape"});
    EXPECT_EQ(probe.wait(), 0) << probe.err();

    std::vector<std::string> keys;
    // Only presses are compared. How many frames fall between keys depends on timing, and the
    // probe may be gone before the release of Escape arrives.
    for (const std::string& line : keyLog(probe.out()))
        if (line.rfind("WM_KEYDOWN", 0) == 0) keys.push_back(line);
    EXPECT_THAT(keys, ::testing::ElementsAre("WM_KEYDOWN 0x27", "WM_KEYDOWN 0x1b")) << probe.out();
    EXPECT_THAT(probe.out(), HasSubstr("WM_KEYDOWN 0x27 lParam 0x14d0001\n")) << "the same message --keys makes";
}

// Alt+F4 closes through DefWindowProcA: system key, system command, close,
// destroy; the probe quits on WM_DESTROY.
TEST_F(RealDisplay, AltF4ClosesTheWindow) {
    Child probe({WIN32_PROBE}, {m_display});
    ASSERT_TRUE(probe.started());
    ASSERT_TRUE(probe.waitForLine("frame")) << probe.out() << probe.err();
    if (!focusProbe()) GTEST_SKIP() << "xdotool is not installed";
    type({"alt+F4"});
    EXPECT_EQ(probe.wait(), 0) << probe.err();
    // One joined string demands that the three lines directly follow one another. 0x73 is VK_F4;
    // the press of Alt itself comes earlier in the log.
    EXPECT_THAT(probe.out(), HasSubstr("WM_SYSKEYDOWN 0x73\nWM_CLOSE 0x0\nWM_DESTROY 0x0\n"));
}

// The program in a real window on a private X server: its title, keys typed
// through the server's test extension, Escape, and the window manager's
// close request. Skipped where Xvfb or xdotool is not installed.
#include "picture.h"
#include "program_run.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <utility>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The window's pixels once a frame has been presented (the class's black
// background alone shows nothing bright) and two grabs a quarter of a
// second apart agree and differ from `unlike`: at a fixed clock a settled
// window shows every key taken so far. Empty after 60 seconds without that.
std::vector<char> stillImage(const std::string& display, unsigned long window, const std::vector<char>& unlike) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return {};
    auto grab = [&] {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(x, window, &attributes)) return std::vector<char>();
        XImage* image = XGetImage(x, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
        if (!image) return std::vector<char>();
        std::vector<char> bytes(image->data, image->data + image->bytes_per_line * image->height);
        XDestroyImage(image);
        return bytes;
    };
    std::vector<char> last = grab(), settled;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (settled.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        std::vector<char> now = grab();
        const bool presented =
            std::count_if(now.begin(), now.end(), [](char c) { return static_cast<unsigned char>(c) > 0x40; }) > 100;
        if (presented && now == last && now != unlike) settled = now;
        last = now;
    }
    XCloseDisplay(x);
    return settled;
}

// The width and height of the window's icon as the window manager sees it
// (the first two values of _NET_WM_ICON); 0 x 0 without one.
std::pair<long, long> iconSize(const std::string& display, unsigned long window) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return {0, 0};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::pair<long, long> size = {0, 0};
    if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_ICON", False), 0, 2, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && count == 2) {
        const long* values = reinterpret_cast<const long*>(data);
        size = {values[0], values[1]};
    }
    if (data) XFree(data);
    XCloseDisplay(x);
    return size;
}

class WindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        std::string fd = std::to_string(pipeFds[1]);
        m_server = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", fd, "-screen", "0", "800x600x24", "-nolisten", "tcp"}, "/",
            std::vector<std::string>{}, true);
        close(pipeFds[1]);
        std::string number;
        char c;
        while (m_server->started() && read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
        close(pipeFds[0]);
        if (number.empty()) GTEST_SKIP() << "Xvfb is not installed or did not start";
        m_display = ":" + number;
        Child probe({"xdotool", "version"}, "/", {"DISPLAY=" + m_display}, true);
        if (!probe.started() || probe.wait() != 0) GTEST_SKIP() << "xdotool is not installed";
    }

    // The program in a window on the private display, from `content`.
    std::unique_ptr<Child> startProgram(const ContentCopy& content, std::vector<std::string> options) {
        options.insert(options.begin(), programPath());
        return std::make_unique<Child>(options, content.dir(), std::vector<std::string>{"DISPLAY=" + m_display});
    }

    // Runs xdotool on the private display; its standard output.
    std::string xdotool(std::vector<std::string> args, int* status = nullptr) {
        args.insert(args.begin(), "xdotool");
        Child tool(args, "/", {"DISPLAY=" + m_display}, true);
        int result = tool.wait(std::chrono::seconds(60));
        if (status) *status = result;
        return tool.out();
    }

    // The id of the program's window, waiting for it to be mapped.
    std::string programWindow() {
        int status = -1;
        std::string id = xdotool({"search", "--sync", "--onlyvisible", "--name", "^ZUK Depth of Field"}, &status);
        return status == 0 ? id.substr(0, id.find('\n')) : std::string();
    }

    std::unique_ptr<Child> m_server;
    std::string m_display;
};

TEST_F(WindowEndToEnd, TheTitleKeysAndEscape) {
    ContentCopy content;
    auto program = startProgram(content, {"--clock", "0", "--screenshot", "window.png"});
    std::string window = programWindow();
    ASSERT_FALSE(window.empty()) << program->err();
    std::string title = xdotool({"getwindowname", window});
    EXPECT_EQ(title.rfind("ZUK Depth of Field", 0), 0u) << title;
    // The class's icon, resource 129, reaches the window.
    EXPECT_EQ(iconSize(m_display, std::stoul(window)), std::make_pair(32L, 32L));

    int status = -1;
    xdotool({"windowfocus", "--sync", window}, &status);
    ASSERT_EQ(status, 0);
    const unsigned long id = std::stoul(window);
    std::vector<char> before = stillImage(m_display, id, {});
    ASSERT_FALSE(before.empty());
    xdotool({"key", "--delay", "30", "Right", "Right", "Right", "Right"}, &status);
    EXPECT_EQ(status, 0);
    // Escape taken together with the last Right would end the loop before a
    // frame shows it (the screenshot is the last frame presented): wait for
    // the window to show the keys' effect and settle first.
    EXPECT_FALSE(stillImage(m_display, id, before).empty()) << "the window never changed after the keys";
    xdotool({"key", "Escape"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(program->wait(), 0) << program->err();
    EXPECT_THAT(program->err(), Not(HasSubstr("live object")));

    // The same four presses typed headless give the same scene: the keys
    // moved the focal plane. The overlay's lines differ from a run without
    // keys (the text itself follows the screen's resolution, which the X
    // server sets, so it is compared only with another windowed run).
    ProgramRun reference =
        runProgram(content, {"--clock", "0", "--frames", "2", "--keys", "right*4", "--screenshot", "reference.png"});
    ASSERT_EQ(reference.status, 0);
    auto untouched = startProgram(content, {"--clock", "0", "--screenshot", "untouched.png"});
    std::string untouchedWindow = programWindow();
    ASSERT_FALSE(untouchedWindow.empty()) << untouched->err();
    xdotool({"windowfocus", "--sync", untouchedWindow}, &status);
    EXPECT_FALSE(stillImage(m_display, std::stoul(untouchedWindow), {}).empty()) << "no frame was presented";
    xdotool({"key", "Escape"}, &status);
    ASSERT_EQ(untouched->wait(), 0) << untouched->err();

    Picture shown, headless, withoutKeys;
    ASSERT_TRUE(shown.load(content.path("window.png")));
    ASSERT_TRUE(headless.load(content.path("reference.png")));
    ASSERT_TRUE(withoutKeys.load(content.path("untouched.png")));
    EXPECT_LE(shown.maxDifference(headless, 0, 460), 2) << "the scene after four Right presses";
    EXPECT_GT(shown.maxDifference(withoutKeys, 492, 512), 64) << "the focal-plane line";
}

// What a window manager sends when the user closes the window: a
// WM_DELETE_WINDOW client message. The program quits as for Escape.
bool requestClose(const std::string& display, unsigned long window) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(x, window, False, NoEventMask, &event);
    XFlush(x);
    XCloseDisplay(x);
    return sent != 0;
}

TEST_F(WindowEndToEnd, ClosingTheWindowEndsTheRunNormally) {
    ContentCopy content;
    auto program = startProgram(content, {"--clock", "0"});
    std::string window = programWindow();
    ASSERT_FALSE(window.empty()) << program->err();
    ASSERT_TRUE(requestClose(m_display, std::stoul(window)));
    EXPECT_EQ(program->wait(), 0) << program->err();
    EXPECT_THAT(program->err(), Not(HasSubstr("live object")));
}

// A window ended from outside: another client destroys it (as a window
// manager's kill does), or the server drops the program's connection (as
// xkill does). Either ends the run as a close request: the quit path, the
// screenshot, status 0; no X error, nothing left alive.
TEST_F(WindowEndToEnd, AWindowEndedFromOutsideEndsTheRunAsACloseDoes) {
    struct Case {
        const char* name;
        const char* command;
    };
    const Case cases[] = {
        {"destroyed by another client", "windowclose"},
        {"its connection killed", "windowkill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentCopy content;
        auto program = startProgram(content, {"--clock", "0", "--screenshot", "shot.png"});
        std::string window = programWindow();
        ASSERT_FALSE(window.empty()) << program->err();
        ASSERT_FALSE(stillImage(m_display, std::stoul(window), {}).empty()) << "no frame was presented";
        int status = -1;
        xdotool({c.command, window}, &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(program->wait(), 0) << program->err();
        EXPECT_EQ(program->err(), "");
        Picture shot;
        EXPECT_TRUE(shot.load(content.path("shot.png")));
    }
}

} // namespace

// Window-system events become messages: SDL events pushed into a real
// window's queue on a private X server, read back as a Windows program
// reads them.

#include <SDL.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/options.h"
#include "win32/win32_port.h"

extern char** environ;

namespace {

// State shared by the whole suite. A pid of -1 means there is no process to stop; serverUp turns
// true only once the server has reported its display number.
pid_t serverPid = -1;
bool serverUp = false;

LRESULT CALLBACK plainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

// One X server serves the whole suite, while each test gets a fresh window. The tests address that
// window through its SDL id, so the events they build are routed to it.
class WindowSystemEvents : public ::testing::Test {
protected:
    // With -displayfd the server picks a free display and writes its number and a newline to the
    // pipe once it is ready. Reading that line therefore both learns the display and waits for the
    // server. Any early return leaves serverUp false, and the tests then skip.
    static void SetUpTestSuite() {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen", "0",
                              "800x600x24", "-nolisten",  "tcp",      nullptr};
        if (posix_spawnp(&serverPid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) serverPid = -1;
        // The parent's copy of the write end has to go before the read loop: while it is open, a
        // server that dies early would never cause end of file and the read would block for good.
        close(fds[1]);
        std::string number;
        char c;
        while (serverPid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return;
        // Set before any test creates a window, because SDL looks up DISPLAY when it connects to
        // the X server.
        setenv("DISPLAY", (":" + number).c_str(), 1);
        serverUp = true;
    }
    static void TearDownTestSuite() {
        // The guard matters beyond tidiness: kill with a pid of -1 signals every process the user
        // may signal. The wait then reaps the server so no zombie is left.
        if (serverPid > 0) {
            kill(serverPid, SIGTERM);
            waitpid(serverPid, nullptr, 0);
        }
    }

    void SetUp() override {
        if (!serverUp) GTEST_SKIP() << "no Xvfb";
        // The options are shared by the whole process, so each test starts from the defaults.
        port::options() = port::Options{};
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = plainProc;
        windowClass.lpszClassName = "EventsWindow";
        ASSERT_NE(RegisterClassExA(&windowClass), 0);
        m_window = CreateWindowExA(0, "EventsWindow", "events", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 512, 512,
                                   nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_window);
        ASSERT_NE(port::win32::sdlWindow(m_window), nullptr);
        m_id = SDL_GetWindowID(port::win32::sdlWindow(m_window));
        // Creating and showing the window queues messages of its own; they must be gone before a
        // test counts what its event produced.
        drain();
    }
    // This also runs after a skipped or failed SetUp, hence the null check. The window goes first,
    // since a class cannot be unregistered while a window of it exists.
    void TearDown() override {
        if (m_window) DestroyWindow(m_window);
        UnregisterClassA("EventsWindow", nullptr);
    }

    // Whatever the window system itself reports (exposure, focus) is handled
    // and dropped, so that only what a test pushes is left.
    void drain() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }

    // The messages in [first, last] that one pushed event turns into.
    std::vector<MSG> push(SDL_Event event, UINT first, UINT last) {
        SDL_PushEvent(&event);
        std::vector<MSG> out;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, first, last, PM_REMOVE)) out.push_back(msg);
        // Messages outside the range are still queued here. Dispatching them now keeps them out of
        // the next push in the same test.
        drain();
        return out;
    }

    // Scancode and symbol are separate arguments because a layout can make them differ, as in the
    // case of A typed where Q is. The pressed or released state follows from the type, so the two
    // cannot disagree.
    SDL_Event key(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
        SDL_Event event = {};
        event.key.type = type;
        event.key.windowID = m_id;
        event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = sym;
        event.key.keysym.mod = mod;
        return event;
    }

    HWND m_window = nullptr;
    Uint32 m_id = 0;
};

TEST_F(WindowSystemEvents, KeysBecomeKeyMessagesByTheTable) {
    struct Case {
        const char* name;
        SDL_Event event;
        UINT message; // 0: no message at all
        WPARAM vk;
        // Bits 0-15 hold the repeat count, 16-23 the scan code, 24 the extended flag, 29 Alt held,
        // 30 the key was already down and 31 release. So 0xC14D0001 is one release of extended key
        // 0x4D, and 0x203E0001 is key 0x3E pressed with Alt.
        DWORD lParam;
    } cases[] = {
        {"right press", key(SDL_KEYDOWN, SDL_SCANCODE_RIGHT, SDLK_RIGHT), WM_KEYDOWN, VK_RIGHT, 0x014D0001},
        {"right auto-repeat", key(SDL_KEYDOWN, SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_NONE, 1), WM_KEYDOWN, VK_RIGHT,
         0x414D0001},
        {"right release", key(SDL_KEYUP, SDL_SCANCODE_RIGHT, SDLK_RIGHT), WM_KEYUP, VK_RIGHT, 0xC14D0001},
        {"escape", key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), WM_KEYDOWN, VK_ESCAPE, 0x00010001},
        {"letter by layout (A where Q is)", key(SDL_KEYDOWN, SDL_SCANCODE_Q, SDLK_a), WM_KEYDOWN, 'A', 0x00100001},
        {"digit", key(SDL_KEYDOWN, SDL_SCANCODE_7, SDLK_7), WM_KEYDOWN, '7', 0x00080001},
        {"f12", key(SDL_KEYDOWN, SDL_SCANCODE_F12, SDLK_F12), WM_KEYDOWN, VK_F12, 0x00580001},
        {"left shift", key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT), WM_KEYDOWN, VK_SHIFT,
         0x002A0001},
        {"alt+f4", key(SDL_KEYDOWN, SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT), WM_SYSKEYDOWN, VK_F4, 0x203E0001},
        {"f10 alone", key(SDL_KEYDOWN, SDL_SCANCODE_F10, SDLK_F10), WM_SYSKEYDOWN, VK_F10, 0x00440001},
        {"a key Windows has no code for", key(SDL_KEYDOWN, SDL_SCANCODE_F13, SDLK_F13), 0, 0, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The range also covers WM_CHAR and the system key messages, so a count of one shows that
        // no other message of that kind came with it.
        std::vector<MSG> got = push(test.event, WM_KEYDOWN, WM_SYSKEYUP);
        if (test.message == 0) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].hwnd, m_window);
        EXPECT_EQ(got[0].message, test.message);
        EXPECT_EQ(got[0].wParam, test.vk);
        // LPARAM is signed and may be 64 bits wide; the cast compares just the low 32 bits, so a
        // release with bit 31 set matches whether or not it was sign-extended.
        EXPECT_EQ(static_cast<DWORD>(got[0].lParam), test.lParam);
    }
}

TEST_F(WindowSystemEvents, CloseAndResizeBecomeWindowMessages) {
    SDL_Event close = {};
    close.window.type = SDL_WINDOWEVENT;
    close.window.windowID = m_id;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    // push takes the WM_CLOSE off the queue without dispatching it, so the default procedure never
    // destroys the window and the resize below can still use it.
    std::vector<MSG> got = push(close, WM_CLOSE, WM_CLOSE);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, m_window);

    // The copy keeps the event type and window id; only the kind of window event and its data
    // change.
    SDL_Event resized = close;
    resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    resized.window.data1 = 300;
    resized.window.data2 = 200;
    got = push(resized, WM_SIZE, WM_SIZE);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    // The width is in the low word and the height in the high one: 300 and 200 make 0x00C8012C.
    EXPECT_EQ(got[0].lParam, MAKELONG(300, 200));
    // The WM_SIZE was removed and never dispatched, so the client area has to follow the event
    // itself and not the window procedure's handling of the message.
    RECT client = {};
    GetClientRect(m_window, &client);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);
}

// The window procedure on a headless window of the program's class: what
// each message does to the focal plane and to the message queue.
#include "app/globals.h"
#include "app/window_proc.h"
#include "program_in_process.h"

#include <gtest/gtest.h>

#include "common/options.h"

namespace {

class WindowProcTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        m_window = createProgramWindow();
        ASSERT_NE(m_window, nullptr);
    }

    void SetUp() override {
        focalPlane = 25.0f;
        takeQuit();
    }

    // Empties the queue through the procedure, as the message loop does;
    // true when a quit message with status 0 was among the messages.
    static bool takeQuit() {
        bool quit = false;
        MSG msg = {};
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                EXPECT_EQ(msg.wParam, 0u);
                quit = true;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return quit;
    }

    static inline HWND m_window = nullptr;
};

TEST_F(WindowProcTest, KeysMoveTheFocalPlaneOrQuit) {
    struct Case {
        const char* name;
        WPARAM key;
        float focalPlane;
        bool quits;
    };
    const Case cases[] = {
        {"Right", VK_RIGHT, 25.25f, false}, {"Left", VK_LEFT, 24.75f, false}, {"Up", VK_UP, 25.0f, false},
        {"Down", VK_DOWN, 25.0f, false},    {"A", 'A', 25.0f, false},         {"F4", VK_F4, 25.0f, false},
        {"Escape", VK_ESCAPE, 25.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focalPlane = 25.0f;
        EXPECT_EQ(windowProc(m_window, WM_KEYDOWN, c.key, 0), 0);
        EXPECT_EQ(focalPlane, c.focalPlane);
        EXPECT_EQ(takeQuit(), c.quits);
    }
}

// No bounds here: the frame clamps. Auto-repeats add up exactly.
TEST_F(WindowProcTest, KeyRepeatsAccumulateBeyondTheRange) {
    focalPlane = 39.0f;
    for (int i = 0; i < 8; ++i) windowProc(m_window, WM_KEYDOWN, VK_RIGHT, 0x40000000);
    EXPECT_EQ(focalPlane, 41.0f);
    focalPlane = 3.0f;
    windowProc(m_window, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(focalPlane, 2.75f);
}

// Close, destroy and the system menu's close (Alt+F4 ends there) all quit,
// and the window is left standing for teardown.
TEST_F(WindowProcTest, ClosingQuitsWithoutDestroyingTheWindow) {
    struct Case {
        const char* name;
        UINT message;
        WPARAM wParam;
    };
    const Case cases[] = {
        {"WM_CLOSE", WM_CLOSE, 0},
        {"WM_DESTROY", WM_DESTROY, 0},
        {"WM_SYSCOMMAND SC_CLOSE", WM_SYSCOMMAND, SC_CLOSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windowProc(m_window, c.message, c.wParam, 0), 0);
        EXPECT_TRUE(takeQuit());
        EXPECT_TRUE(IsWindow(m_window));
    }
}

} // namespace

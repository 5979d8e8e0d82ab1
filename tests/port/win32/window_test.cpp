#include "win32_fixture.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace {
LRESULT CALLBACK plainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}
} // namespace

TEST_F(Win32Test, RegisterClassRejectsBadClassesAndDuplicates) {
    WNDCLASSEXA good = {};
    good.cbSize = sizeof(good);
    good.lpfnWndProc = plainProc;
    good.lpszClassName = "Another";

    struct Case {
        const char* name;
        std::function<void(WNDCLASSEXA&)> change;
        DWORD error;
    } cases[] = {
        {"wrong cbSize", [](WNDCLASSEXA& c) { c.cbSize = sizeof(c) - 4; }, 87},
        {"no window procedure", [](WNDCLASSEXA& c) { c.lpfnWndProc = nullptr; }, 87},
        {"no class name", [](WNDCLASSEXA& c) { c.lpszClassName = nullptr; }, 87},
        {"empty class name", [](WNDCLASSEXA& c) { c.lpszClassName = ""; }, 87},
        {"negative extra bytes", [](WNDCLASSEXA& c) { c.cbWndExtra = -1; }, 87},
        {"existing class", [](WNDCLASSEXA& c) { c.lpszClassName = kClassName; }, 1410},
        {"existing class in other case", [](WNDCLASSEXA& c) { c.lpszClassName = "WIN32TESTWINDOW"; }, 1410},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        WNDCLASSEXA windowClass = good;
        test.change(windowClass);
        SetLastError(0);
        EXPECT_EQ(RegisterClassExA(&windowClass), 0);
        EXPECT_EQ(GetLastError(), test.error);
    }
    EXPECT_EQ(RegisterClassExA(nullptr), 0);
    EXPECT_NE(RegisterClassExA(&good), 0);
    EXPECT_TRUE(UnregisterClassA("Another", nullptr));
    EXPECT_FALSE(UnregisterClassA("Another", nullptr)) << "already gone";
}

TEST_F(Win32Test, UnregisterClassFailsWhileAWindowOfItExists) {
    HWND window = createWindow();
    ASSERT_TRUE(window);
    SetLastError(0);
    EXPECT_FALSE(UnregisterClassA(kClassName, nullptr));
    EXPECT_EQ(GetLastError(), 1412u);
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(UnregisterClassA(kClassName, nullptr));
}

TEST_F(Win32Test, CreateWindowFailsForAnUnknownClass) {
    EXPECT_EQ(
        CreateWindowExA(0, "NoSuchClass", "x", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr),
        nullptr);
}

TEST_F(Win32Test, CreationSendsItsMessagesAndTheClientIsInsideTheFrame) {
    int marker = 0;
    CREATESTRUCTA seen = {};
    handler() = [&](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT*) {
        if (message == WM_CREATE) seen = *reinterpret_cast<const CREATESTRUCTA*>(lParam);
        return false;
    };
    HWND window = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, &marker);
    ASSERT_TRUE(window);
    EXPECT_THAT(messages(), ElementsAre(WM_NCCREATE, WM_CREATE, WM_SHOWWINDOW, WM_SIZE, WM_MOVE));
    EXPECT_EQ(seen.lpCreateParams, &marker);
    EXPECT_EQ(seen.cx, 512);
    EXPECT_STREQ(seen.lpszClass, kClassName);

    RECT client = {}, outer = {};
    ASSERT_TRUE(GetClientRect(window, &client));
    ASSERT_TRUE(GetWindowRect(window, &outer));
    EXPECT_EQ(outer.right - outer.left, 512);
    EXPECT_EQ(outer.bottom - outer.top, 512);
    EXPECT_LT(client.right, 512) << "the outer size includes the frame";
    EXPECT_LT(client.bottom, 512);
    EXPECT_EQ(calls()[3].lParam, MAKELONG(client.right, client.bottom));
    int width = 0, height = 0;
    EXPECT_TRUE(port::win32::drawableSize(window, &width, &height));
    EXPECT_EQ(width, client.right);
    EXPECT_EQ(port::win32::sdlWindow(window), nullptr) << "headless";
}

TEST_F(Win32Test, UpdateWindowPaintsAtOnceWhenThereIsSomethingToPaint) {
    HWND window = createWindow();
    ShowWindow(window, SW_SHOWDEFAULT);
    calls().clear();
    ASSERT_TRUE(UpdateWindow(window));
    EXPECT_THAT(messages(), ElementsAre(WM_PAINT, WM_ERASEBKGND));
    calls().clear();
    UpdateWindow(window);
    EXPECT_TRUE(calls().empty()) << "validated by DefWindowProcA";
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32Test, DefWindowProcClosesByDestroying) {
    HWND window = createWindow();
    PostMessageA(window, WM_CLOSE, 0, 0);
    calls().clear();
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageA(&msg);
    EXPECT_THAT(messages(), ElementsAre(WM_CLOSE, WM_DESTROY, WM_NCDESTROY));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(DestroyWindow(window));
    calls().clear();
    PostMessageA(nullptr, WM_USER, 0, 0);
    msg.hwnd = window;
    EXPECT_EQ(DispatchMessageA(&msg), 0) << "a destroyed window has no procedure";
    EXPECT_TRUE(calls().empty());
}

TEST_F(Win32Test, AltF4ClosesThroughTheSystemMenu) {
    HWND window = createWindow();
    calls().clear();
    LPARAM altDown = static_cast<LPARAM>(1u | (0x3Eu << 16) | (1u << 29));
    SendMessageA(window, WM_SYSKEYDOWN, VK_F4, altDown);
    EXPECT_THAT(messages(), ElementsAre(WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY, WM_NCDESTROY));
    ASSERT_GE(calls().size(), 2u);
    EXPECT_EQ(calls()[1].wParam, static_cast<WPARAM>(SC_CLOSE));

    HWND other = createWindow();
    calls().clear();
    SendMessageA(other, WM_SYSKEYDOWN, VK_F4, 1); // F4 without Alt
    EXPECT_THAT(messages(), ElementsAre(WM_SYSKEYDOWN));
    EXPECT_TRUE(IsWindow(other));
}

TEST_F(Win32Test, MainWindowIsTheFirstStillAlive) {
    HWND first = createWindow();
    HWND second = createWindow();
    EXPECT_EQ(port::win32::mainWindow(), first);
    DestroyWindow(first);
    EXPECT_EQ(port::win32::mainWindow(), second);
}

TEST_F(Win32Test, SignalRequestBecomesCloseOfTheMainWindow) {
    HWND window = createWindow();
    calls().clear();
    port::win32::requestCloseFromSignal();
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.message, WM_CLOSE + 0u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "once per request";
}

TEST_F(Win32Test, WindowTitleRoundTrips) {
    HWND window = createWindow();
    ASSERT_TRUE(SetWindowTextA(window, "ZUK Depth of Field"));
    char text[8];
    EXPECT_EQ(GetWindowTextA(window, text, sizeof(text)), 7);
    EXPECT_STREQ(text, "ZUK Dep");
}

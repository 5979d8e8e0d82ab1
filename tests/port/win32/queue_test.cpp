/*
 * Tests the message queue through the calls a program makes to post, send, peek, translate, paint
 * and quit. Posted messages wait in the queue and reach the fixture's recordingProc only on
 * dispatch, while SendMessageA calls it directly. The tests check what PeekMessageA or GetMessageA
 * hands out, and some also check the fixture's call log. Creating a window calls the procedure
 * too, so tests that read the log clear it after createWindow.
 */
#include "win32_fixture.h"

using ::testing::ElementsAre;

TEST_F(Win32Test, PostedMessagesComeBackInOrderThenQuitWithItsCode) {
    HWND window = createWindow();
    ASSERT_TRUE(window);
    calls().clear();
    ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 10, 11));
    ASSERT_TRUE(PostMessageA(window, WM_USER + 2, 20, 21));
    // Quitting is requested before the third post but must come out after it, because WM_QUIT is
    // held back until no posted message is left.
    PostQuitMessage(7);
    ASSERT_TRUE(PostMessageA(window, WM_USER + 3, 30, 31));

    struct Expected {
        HWND window;
        UINT message;
        WPARAM wParam;
    } expected[] = {
        {window, WM_USER + 1, 10}, {window, WM_USER + 2, 20}, {window, WM_USER + 3, 30}, {nullptr, WM_QUIT, 7}};
    for (const Expected& want : expected) {
        SCOPED_TRACE(want.message);
        MSG msg = {};
        size_t before = calls().size();
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.hwnd, want.window);
        EXPECT_EQ(msg.message, want.message);
        EXPECT_EQ(msg.wParam, want.wParam);
        EXPECT_EQ(calls().size(), before) << "only DispatchMessageA calls the window procedure";
        DispatchMessageA(&msg);
    }
    MSG msg = {};
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "WM_QUIT is taken once";
    // Three posted messages reached the procedure; WM_QUIT has none.
    EXPECT_THAT(messages(), ElementsAre(WM_USER + 1, WM_USER + 2, WM_USER + 3));
}

TEST_F(Win32Test, SendMessageCallsTheProcedureAtOnceWithItsResult) {
    HWND window = createWindow();
    calls().clear();
    // Returning true claims the message, and *result then becomes the procedure's return value: 21
    // goes in as wParam and 42 comes back from SendMessageA.
    handler() = [](HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
        if (message != WM_USER) return false;
        *result = static_cast<LRESULT>(wParam * 2);
        return true;
    };
    EXPECT_EQ(SendMessageA(window, WM_USER, 21, 0), 42);
    EXPECT_THAT(messages(), ElementsAre(WM_USER));
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "nothing was queued";
}

TEST_F(Win32Test, PeekFiltersByWindowAndRangeAndCanLeaveTheMessage) {
    HWND first = createWindow();
    HWND second = createWindow();
    PostMessageA(first, WM_USER + 1, 0, 0);
    PostMessageA(second, WM_USER + 2, 0, 0);
    PostMessageA(nullptr, WM_USER + 3, 0, 0);

    MSG msg = {};
    // PM_NOREMOVE leaves this message queued, so the range peek further down can still find it.
    ASSERT_TRUE(PeekMessageA(&msg, second, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2u);
    ASSERT_TRUE(PeekMessageA(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 3u) << "(HWND)-1 takes thread messages only";
    // Equal bounds select a single message number, while 0 and 0 mean no range filter. The older
    // WM_USER + 1 is passed over and stays for the next peek.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, second);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32Test, PostToAnUnknownWindowFails) {
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0));
    // The null window addresses the thread itself. This message is left in the queue, and the
    // drain in TearDown removes it.
    EXPECT_TRUE(PostMessageA(nullptr, WM_USER, 0, 0)) << "a thread message";
}

TEST_F(Win32Test, TranslateMessagePostsTheCharacterNext) {
    HWND window = createWindow();
    PostMessageA(window, WM_KEYDOWN, 'A', 1);
    PostMessageA(window, WM_USER, 0, 0);
    PostMessageA(window, WM_KEYDOWN, VK_LEFT, 1);

    std::vector<std::pair<UINT, WPARAM>> taken;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // The character must go ahead of what is already waiting: WM_USER was posted before this
        // call yet comes out after WM_CHAR. With no Shift held, 'A' yields a lower-case 'a'.
        TranslateMessage(&msg);
        taken.emplace_back(msg.message, msg.wParam);
    }
    EXPECT_THAT(taken, ElementsAre(std::pair<UINT, WPARAM>(WM_KEYDOWN, 'A'), std::pair<UINT, WPARAM>(WM_CHAR, 'a'),
                                   std::pair<UINT, WPARAM>(WM_USER, 0), std::pair<UINT, WPARAM>(WM_KEYDOWN, VK_LEFT)))
        << "arrows have no character";
}

TEST_F(Win32Test, PaintWaitsBehindPostedMessagesUntilValidated) {
    HWND window = createWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    PostMessageA(window, WM_USER, 0, 0);
    // The visible window already has a paint pending, which ranks below both posted messages and
    // WM_QUIT, so the first two peeks must not return it.
    PostQuitMessage(0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 0u);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT + 0u);

    // A procedure that does not validate sees WM_PAINT again, as on Windows.
    handler() = [](HWND, UINT message, WPARAM, LPARAM, LRESULT*) { return message == WM_PAINT; };
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, WM_PAINT + 0u);
        DispatchMessageA(&msg);
    }
    // With the hook gone, recordingProc passes WM_PAINT on, and once it is validated the last peek
    // finds nothing.
    handler() = nullptr; // DefWindowProcA validates
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageA(&msg);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win32Test, GetMessageReturnsZeroForQuit) {
    HWND window = createWindow();
    PostMessageA(window, WM_USER, 0, 0);
    PostQuitMessage(5);
    MSG msg;
    // GetMessageA waits when the queue is empty, so both messages have to be in place before the
    // first call.
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 0u);
    // FALSE still fills in msg, which is how the exit code is read from wParam.
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 5u);
}

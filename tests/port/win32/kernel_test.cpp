/*
 * Exercises small system calls of the port: MulDiv, the tick counter, device capabilities, stock
 * objects and the message box. The MulDiv and tick tests run without the fixture, so the tick test
 * resets the shared port::options() itself at both ends. The others rely on the fixture to switch
 * headless mode on first.
 */
#include "win32_fixture.h"

#include <chrono>
#include <climits>
#include <thread>

TEST(MulDiv, RoundsHalfAwayFromZeroAndFailsWithMinusOne) {
    // Halves move away from zero: 7 * -1 / 2 is -3.5 and gives -4, while 10 * 96 / 72 is 13.33 and
    // gives 13. A result of -1 is ambiguous, since it reports failure but is also the true answer
    // for -1 * 1 / 2.
    struct Case {
        int number, numerator, denominator, expected;
    } cases[] = {
        {10, 96, 72, 13}, // the overlay font at 96 dots per inch
        {10, 120, 72, 17},
        {10, 72, 72, 10},
        {1, 1, 2, 1},   // 0.5 rounds up
        {-1, 1, 2, -1}, // -0.5 rounds down
        {3, 1, 2, 2},
        {-3, 1, 2, -2},
        {7, -1, 2, -4},
        {1, 1, 3, 0},
        {2, 1, 3, 1},
        {-2, 1, -3, 1},
        {5, 3, 0, -1},                        // zero divisor
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, // the product needs 64 bits
        {INT_MAX, 2, 1, -1},                  // overflow
        {INT_MIN, 1, 1, INT_MIN},
        {INT_MIN, -1, 1, -1}, // overflow
        {65536, 65536, 65536, 65536},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message() << test.number << " * " << test.numerator << " / " << test.denominator);
        EXPECT_EQ(MulDiv(test.number, test.numerator, test.denominator), test.expected);
    }
}

TEST(TickCount, FixedByTheClockOptionOtherwiseAdvancing) {
    port::options() = port::Options{};
    DWORD before = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    DWORD after = GetTickCount();
    EXPECT_GE(static_cast<DWORD>(after - before), 25u); // unsigned difference: right across a wrap too
    EXPECT_LT(static_cast<DWORD>(after - before), 5000u);

    // This value is above INT_MAX, so it must stay unsigned all the way from the option to the
    // result.
    port::options().clock = 4294967290u;
    EXPECT_EQ(GetTickCount(), 4294967290u);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(GetTickCount(), 4294967290u);
    // Without this a later test that sets no options of its own would run with a frozen clock.
    port::options() = port::Options{};
}

TEST_F(Win32Test, ScreenResolutionIsNinetySixHeadless) {
    HDC screen = GetDC(nullptr);
    ASSERT_TRUE(screen);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    EXPECT_EQ(dpi, 96);
    EXPECT_EQ(MulDiv(10, dpi, 72), 13);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST_F(Win32Test, StockObjectsAndTheArrow) {
    EXPECT_NE(GetStockObject(BLACK_BRUSH), nullptr);
    EXPECT_NE(GetStockObject(BLACK_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetStockObject(9999), nullptr);
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

TEST_F(Win32Test, MessageBoxWritesCaptionAndTextToStandardError) {
    ::testing::internal::CaptureStderr();
    // Headless, the call must return IDOK without waiting for anyone to press a button.
    int answer = MessageBoxA(nullptr, "Error creating Direct3D device", "ZUKvsDX9", MB_OK | MB_ICONEXCLAMATION);
    std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(written, "ZUKvsDX9: Error creating Direct3D device\n");
}

// A headless window of our own whose procedure records every message it is
// called with, and a queue emptied before and after each test.
#pragma once

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "common/options.h"
#include "win32/process_entry.h"
#include "win32/win32_port.h"

struct Call {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Gives each test headless options, a registered window class and an empty log. The window
// procedure is a plain callback with no object to refer to, so the log and the hook are static and
// outlive a test, which is why they are cleared around each one.
class Win32Test : public ::testing::Test {
protected:
    static constexpr const char* kClassName = "Win32TestWindow";

    static std::vector<Call>& calls() {
        static std::vector<Call> log;
        return log;
    }
    // Set by a test to answer a message itself; DefWindowProcA otherwise.
    static std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>& handler() {
        static std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> hook;
        return hook;
    }

    static LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // Logged before the message is handled, so calls nested inside the handling appear after
        // the message that caused them.
        calls().push_back({window, message, wParam, lParam});
        LRESULT result = 0;
        // If the hook returns false, whatever it put in result is ignored and the default
        // procedure answers.
        if (handler() && handler()(window, message, wParam, lParam, &result)) return result;
        return DefWindowProcA(window, message, wParam, lParam);
    }

    void SetUp() override {
        port::options() = port::Options{};
        port::options().headless = true;
        drain();
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = recordingProc;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        windowClass.lpszClassName = kClassName;
        ASSERT_NE(RegisterClassExA(&windowClass), 0);
        // Cleared after drain, because dispatching leftovers may itself add calls.
        calls().clear();
        handler() = nullptr;
    }

    void TearDown() override {
        // The hook goes first, so that destroying windows cannot run a lambda belonging to a
        // finished test.
        handler() = nullptr;
        // A test may already have destroyed its window, hence the check. Windows must go before
        // the class, which cannot be unregistered while one exists.
        for (HWND window : m_windows)
            if (IsWindow(window)) DestroyWindow(window);
        UnregisterClassA(kClassName, nullptr);
        drain();
        calls().clear();
    }

    // The default style lacks WS_VISIBLE, so no paint joins the messages a test posts. Created
    // windows are remembered for TearDown, and a failed creation returns null and is not stored.
    HWND createWindow(DWORD style = WS_OVERLAPPEDWINDOW, LPVOID param = nullptr) {
        HWND window = CreateWindowExA(0, kClassName, "test", style, 0, 0, 512, 512, nullptr, nullptr, nullptr, param);
        if (window) m_windows.push_back(window);
        return window;
    }

    // Everything waiting, WM_QUIT and pending paints included, is handled.
    static void drain() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }

    static std::vector<UINT> messages() {
        std::vector<UINT> out;
        for (const Call& call : calls()) out.push_back(call.message);
        return out;
    }

private:
    std::vector<HWND> m_windows;
};

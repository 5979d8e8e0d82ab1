// A real device on a headless window, made once for the whole test program:
// the port on llvmpipe, as the program itself gets it.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <gtest/gtest.h>

#include "common/options.h"
#include "headless_d3d.h"

class HeadlessDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(createHeadlessDevice(m_window, m_d3d, m_device, headlessParameters(64, 64)), D3D_OK);
    }

    static void TearDownTestSuite() { releaseHeadlessDevice(m_window, m_d3d, m_device); }

    static inline HWND m_window = nullptr;
    static inline IDirect3D9* m_d3d = nullptr;
    static inline IDirect3DDevice9* m_device = nullptr;
};

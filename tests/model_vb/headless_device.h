// A real device on a headless window, made once for the whole test program:
// the port on llvmpipe, as the program itself gets it.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <gtest/gtest.h>

#include "common/options.h"

class HeadlessDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        port::options().headless = true;
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.lpszClassName = "VertexBufferTest";
        RegisterClassExA(&windowClass);
        window_ = CreateWindowExA(0, "VertexBufferTest", "vertex buffer test", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                                  nullptr, nullptr, nullptr, nullptr);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.BackBufferWidth = 64;
        parameters.BackBufferHeight = 64;
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.Windowed = TRUE;
        parameters.EnableAutoDepthStencil = TRUE;
        parameters.AutoDepthStencilFormat = D3DFMT_D16;
        ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device_),
                  D3D_OK);
    }

    static void TearDownTestSuite() {
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        device_ = nullptr;
        d3d_ = nullptr;
        DestroyWindow(window_);
        UnregisterClassA("VertexBufferTest", nullptr);
    }

    static inline HWND window_ = nullptr;
    static inline IDirect3D9* d3d_ = nullptr;
    static inline IDirect3DDevice9* device_ = nullptr;
};

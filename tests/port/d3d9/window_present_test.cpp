// Present into a real window, on a private X server (run by CTest through
// xvfb-run): the 512 x 512 back buffer is scaled into the window's client
// area as it is now, the right way up, and resizing changes the scale.
#include <SDL.h>
#include <d3d9.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "d3d9_fixture.h"
#include "win32/win32_port.h"

using namespace d3d9test;

namespace {

struct Rgb {
    int r, g, b;
};

// What was presented into the window, row 0 at the bottom as GL reads it.
// Mesa's software swap copies the back buffer out to the window and keeps
// it, so the back buffer still holds the presented frame (its front buffer
// cannot be read back).
Rgb windowPixel(int x, int yFromTop, int height) {
    unsigned char p[4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(x, height - 1 - yFromTop, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

void pump() {
    MSG msg;
    for (int i = 0; i < 20; ++i) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        SDL_Delay(10);
    }
}

TEST(WindowPresent, ScalesTheBackBufferIntoTheClientArea) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = testWindowProc;
    wc.lpszClassName = "present";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    HWND window = CreateWindowExA(0, "present", "present", WS_OVERLAPPEDWINDOW, 0, 0, 512, 512, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWDEFAULT);
    pump();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = headlessParameters();
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                &device),
              D3D_OK);

    // Red above, blue below, in the back buffer.
    auto frame = [&] {
        D3DVIEWPORT9 top{0, 0, 512, 256, 0.f, 1.f}, bottom{0, 256, 512, 256, 0.f, 1.f};
        device->SetViewport(&top);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xffff0000, 1.f, 0);
        device->SetViewport(&bottom);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff0000ff, 1.f, 0);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        glFinish();
    };
    int width = 0, height = 0;
    ASSERT_TRUE(port::win32::drawableSize(window, &width, &height));
    frame();
    Rgb upper = windowPixel(width / 2, height / 4, height), lower = windowPixel(width / 2, height * 3 / 4, height);
    EXPECT_GT(upper.r, 200);
    EXPECT_LT(upper.b, 50);
    EXPECT_GT(lower.b, 200);
    EXPECT_LT(lower.r, 50);

    // A smaller window: the same picture, scaled into it.
    SDL_SetWindowSize(port::win32::sdlWindow(window), 200, 120);
    pump();
    ASSERT_TRUE(port::win32::drawableSize(window, &width, &height));
    ASSERT_EQ(width, 200);
    ASSERT_EQ(height, 120);
    // The window system hands GL the new drawable at the next swap.
    frame();
    frame();
    upper = windowPixel(100, 20, height);
    lower = windowPixel(100, 100, height);
    EXPECT_GT(upper.r, 200);
    EXPECT_GT(lower.b, 200);

    device->Release();
    d3d->Release();
    DestroyWindow(window);
    pump();
}

} // namespace

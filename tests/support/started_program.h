// The program started in this process as WinMain starts it, headless, at a
// fixed clock, from a private copy of content/: the real device, effect,
// font and model, so a test can run single steps of the frame and look at
// the device and the effect afterwards.
#pragma once

#include "app/globals.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "app/window_proc.h"
#include "program_in_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/options.h"

class StartedProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        m_dir = makeContentCopy();
        ASSERT_FALSE(m_dir.empty());
        ASSERT_EQ(chdir(m_dir.c_str()), 0);

        port::options().clock = 0;
        ASSERT_NE(createProgramWindow(), nullptr);
        initDirect3D();
    }

    static void TearDownTestSuite() {
        releaseAll();
        UnregisterClassA("ZUKvsD3D9", nullptr);
        ASSERT_EQ(chdir("/"), 0);
        removeContentCopy(m_dir);
    }

    // The pixels of a render target (or the back buffer) as 0xAARRGGBB,
    // row 0 at the top.
    static std::vector<uint32_t> readBack(IDirect3DSurface9* target) {
        D3DSURFACE_DESC desc = {};
        target->GetDesc(&desc);
        IDirect3DSurface9* copy = nullptr;
        device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        std::vector<uint32_t> pixels(desc.Width * desc.Height);
        if (!copy) return pixels;
        EXPECT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
        D3DLOCKED_RECT locked = {};
        if (SUCCEEDED(copy->LockRect(&locked, nullptr, 0))) {
            for (UINT y = 0; y < desc.Height; ++y)
                std::memcpy(&pixels[y * desc.Width], static_cast<const char*>(locked.pBits) + y * locked.Pitch,
                            desc.Width * 4);
            copy->UnlockRect();
        }
        copy->Release();
        return pixels;
    }

    static inline std::string m_dir;
};

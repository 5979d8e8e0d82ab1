// The real program's frame with draw reuse and without (--no-draw-reuse):
// the same picture, frame after frame from the very first, at several
// focal planes and clocks; with reuse two of the three identical
// depth-of-field runs become copies.
#include "app/globals.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "program_in_process.h"
#include "render/frame.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/options.h"
#include "d3d9/device_access.h"

namespace {

struct FrameSetting {
    uint32_t clock;
    float focalPlane;
};

// The first frame at the program's own focal plane, then the near and far
// ends and points between, the camera moving; then the same setting again.
const FrameSetting kFrames[] = {
    {0, 25.0f},       {0, 3.0f},        {0, 40.0f},       {1234, 25.0f},     {1234, 3.0f},    {1234, 12.5f},
    {98765, 40.0f},   {98765, 7.25f},   {98765, 31.0f},   {500000, 25.0f},   {500000, 18.0f}, {4000000, 3.0f},
    {4000000, 40.0f}, {4000000, 40.0f}, {4000017, 40.0f}, {123456789, 9.5f}, {0, 25.0f},
};

struct Frame {
    std::vector<uint32_t> pixels;
    port::d3d9::GlCallStats stats;
};

class DemoDrawReuse : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        m_dir = makeContentCopy();
        ASSERT_FALSE(m_dir.empty());
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
        ASSERT_NE(createProgramWindow(), nullptr);
    }

    static void TearDownTestSuite() {
        UnregisterClassA("ZUKvsD3D9", nullptr);
        ASSERT_EQ(chdir("/"), 0);
        removeContentCopy(m_dir);
        port::options() = port::Options{};
    }

    static std::vector<uint32_t> backBufferPixels() {
        IDirect3DSurface9* backBuffer = nullptr;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
        D3DSURFACE_DESC desc = {};
        backBuffer->GetDesc(&desc);
        IDirect3DSurface9* copy = nullptr;
        device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        std::vector<uint32_t> pixels(size_t(desc.Width) * desc.Height);
        D3DLOCKED_RECT locked = {};
        if (copy && SUCCEEDED(device->GetRenderTargetData(backBuffer, copy)) &&
            SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            for (UINT y = 0; y < desc.Height; ++y)
                std::memcpy(&pixels[size_t(y) * desc.Width], static_cast<const char*>(locked.pBits) + y * locked.Pitch,
                            desc.Width * 4);
            copy->UnlockRect();
        }
        if (copy) copy->Release();
        backBuffer->Release();
        return pixels;
    }

    // The program started afresh, every frame of kFrames, and stopped.
    static std::vector<Frame> run(bool drawReuse) {
        port::options().noDrawReuse = !drawReuse;
        port::options().clock = kFrames[0].clock;
        initDirect3D();
        std::vector<Frame> frames;
        for (const FrameSetting& setting : kFrames) {
            port::options().clock = setting.clock;
            focalPlane = setting.focalPlane;
            port::d3d9::resetGlCallStats(device);
            renderFrame();
            Frame frame;
            frame.stats = port::d3d9::glCallStats(device);
            frame.pixels = backBufferPixels();
            frames.push_back(std::move(frame));
        }
        releaseAll();
        resetProgramGlobals();
        return frames;
    }

    static inline std::string m_dir;
};

TEST_F(DemoDrawReuse, TheFrameIsTheSameWithAndWithoutReuseAndDrawsDepthOfFieldOnce) {
    const std::vector<Frame> reused = run(true);
    const std::vector<Frame> drawn = run(false);
    ASSERT_EQ(reused.size(), drawn.size());
    for (size_t i = 0; i < reused.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i << ", clock " << kFrames[i].clock << ", focal plane "
                                        << kFrames[i].focalPlane);
        size_t differing = 0;
        for (size_t p = 0; p < reused[i].pixels.size(); ++p) differing += reused[i].pixels[p] != drawn[i].pixels[p];
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(reused[i].stats.copies, 2u);
        EXPECT_EQ(drawn[i].stats.copies, 0u);
        EXPECT_EQ(reused[i].stats.drawCalls + 2, drawn[i].stats.drawCalls);
    }
    // A picture, not a blank: the models and the overlay are in it.
    size_t lit = 0;
    for (uint32_t p : reused[0].pixels) lit += (p & 0xFFFFFF) != 0;
    EXPECT_GT(lit, reused[0].pixels.size() / 10);
}

} // namespace

// A headless window and device as the demo creates them (512 x 512
// X8R8G8B8 back buffer, 16-bit depth), shared by the tests of one suite,
// and read-back helpers for what the tests draw.
#pragma once

#include <d3dx9.h>

#include "common/options.h"
#include "headless_d3d.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace d3dx9_test {

class DeviceSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { createHeadlessDevice(window, d3d, device); }
    static void TearDownTestSuite() { releaseHeadlessDevice(window, d3d, device); }
    void SetUp() override { ASSERT_NE(device, nullptr) << "no headless device"; }

    static inline HWND window = nullptr;
    static inline IDirect3D9* d3d = nullptr;
    static inline IDirect3DDevice9* device = nullptr;
};

// A render target's pixels (A8R8G8B8 values, rows top first) through a
// system-memory copy, as a Direct3D program reads a target back.
inline std::vector<uint32_t> readTarget(IDirect3DDevice9* device, IDirect3DSurface9* target, unsigned* width,
                                        unsigned* height) {
    std::vector<uint32_t> pixels;
    D3DSURFACE_DESC desc{};
    if (FAILED(target->GetDesc(&desc))) return pixels;
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr)))
        return pixels;
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(device->GetRenderTargetData(target, copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        pixels.resize(size_t(desc.Width) * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y) {
            const auto* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
            std::memcpy(pixels.data() + size_t(y) * desc.Width, row, desc.Width * 4);
        }
        copy->UnlockRect();
    }
    copy->Release();
    *width = desc.Width;
    *height = desc.Height;
    return pixels;
}

// A scratch directory of this process in the build tree for the files the
// tests write, so that runs in parallel never share one; removed at exit.
inline std::string scratchPath(const std::string& name) {
    struct Scratch {
        std::filesystem::path dir =
            std::filesystem::path(DOF_BINARY_DIR) / ("d3dx9_tests." + std::to_string(::getpid()));
        Scratch() { std::filesystem::create_directories(dir); }
        ~Scratch() {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    };
    static Scratch scratch;
    return (scratch.dir / name).string();
}

} // namespace d3dx9_test

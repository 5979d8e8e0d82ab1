// What the program shows, from its own screenshots at a fixed clock: the
// instance nearest the focal plane is the sharpest, and the overlay's first
// line gives the clamped focal plane with two decimals.
#include "picture.h"
#include "program_run.h"

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <map>
#include <memory>

#include "common/options.h"
#include "headless_d3d.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// One run's screenshot at tick 0 after the given keys.
Picture screenshot(const ContentCopy& content, const std::string& keys, const std::string& name) {
    std::vector<std::string> options = {"--clock", "0", "--frames", "2", "--screenshot", name};
    if (!keys.empty()) options.insert(options.end(), {"--keys", keys});
    ProgramRun run = runProgram(content, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no box, no live object";
    Picture picture;
    EXPECT_TRUE(picture.load(content.path(name))) << name;
    return picture;
}

// An effect with the program's names that paints each instance flat in a
// colour made from its world position and shows the scene unchanged: the
// program itself then says which instance covers which pixel.
const std::string instanceIdEffect = kEffectPrologue + R"(
sampler highSampler = sampler_state { Texture = <backBufferHigh>; MinFilter = Point; MagFilter = Point; MipFilter = None; };

struct SceneOut {
    float4 position : POSITION;
    float4 world : TEXCOORD0;
};
SceneOut sceneVS(float3 position : POSITION) {
    SceneOut o;
    o.position = mul(matWVP, float4(position, 1));
    o.world = mul(matWV, float4(0, 0, 0, 1));
    return o;
}
float4 scenePS(float4 world : TEXCOORD0) : COLOR { return float4(world.x / 32 + 0.5, world.z / 32 + 0.5, 1, 1); }
float4 copyPS(float2 uv : TEXCOORD0) : COLOR { return tex2D(highSampler, uv); }
)" + effectTechniques("copyPS", "copyPS", "copyPS");

// The six instances where the program puts them: at the origin and on the
// circle, with their distances from the eye at tick 0.
struct Instance {
    float x, z;
    float distance;
};

std::vector<Instance> instancesAtTickZero() {
    std::vector<Instance> instances = {{0.0f, 0.0f, 0.0f}};
    for (int i = 0; i < 5; ++i) {
        float b = float(i) * 1.2566f;
        instances.push_back({12.0f * std::cos(b), 12.0f * std::sin(b), 0.0f});
    }
    for (Instance& instance : instances)
        instance.distance = std::sqrt((instance.x - 24.0f) * (instance.x - 24.0f) + 25.0f + instance.z * instance.z);
    return instances;
}

// For each pixel, the instance that covers it in the program's own picture
// (-1: background), from a run with the id effect.
std::vector<int> instanceMap(const ContentCopy& content, const std::vector<Instance>& instances) {
    std::string effect = readFile(content.path("dof.fx"));
    content.write("dof.fx", instanceIdEffect);
    Picture ids = screenshot(content, "", "ids.png");
    content.write("dof.fx", effect);
    std::vector<int> map(size_t(ids.width) * ids.height, -1);
    for (size_t p = 0; p < map.size(); ++p) {
        const unsigned char* rgb = &ids.rgb[p * 3];
        if (rgb[2] < 250) continue;
        for (size_t i = 0; i < instances.size(); ++i) {
            int r = int((instances[i].x / 32 + 0.5f) * 255 + 0.5f), g = int((instances[i].z / 32 + 0.5f) * 255 + 0.5f);
            if (std::abs(rgb[0] - r) <= 2 && std::abs(rgb[1] - g) <= 2) map[p] = int(i);
        }
    }
    return map;
}

// For each pixel, whether another instance than `which` shows within
// `radius` pixels of it (a square box, dilated along rows, then columns).
std::vector<bool> nearOthers(const std::vector<int>& map, int width, int height, int which, int radius) {
    std::vector<bool> rows(map.size()), out(map.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = std::max(0, x - radius); k <= std::min(width - 1, x + radius) && !rows[size_t(y) * width + x];
                 ++k) {
                int id = map[size_t(y) * width + k];
                rows[size_t(y) * width + x] = id >= 0 && id != which;
            }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = std::max(0, y - radius); k <= std::min(height - 1, y + radius) && !out[size_t(y) * width + x];
                 ++k)
                out[size_t(y) * width + x] = rows[size_t(k) * width + x];
    return out;
}

// Mean gradient energy over the pixels where an instance shows, above the
// overlay and away from the other instances: a blurred instance in front
// spreads over its neighbours as a lens spreads it, and that is not how
// sharp the neighbour is. -1 when too little of it shows to judge.
float sharpness(const Picture& picture, const std::vector<int>& map, int which) {
    const std::vector<bool> crowded = nearOthers(map, picture.width, picture.height, which, 16);
    double sum = 0;
    int count = 0;
    for (int y = 0; y < 460; ++y) {
        for (int x = 0; x + 1 < picture.width; ++x) {
            if (map[size_t(y) * picture.width + x] != which || crowded[size_t(y) * picture.width + x]) continue;
            float dx = picture.luminance(x + 1, y) - picture.luminance(x, y);
            float dy = picture.luminance(x, y + 1) - picture.luminance(x, y);
            sum += dx * dx + dy * dy;
            ++count;
        }
    }
    return count < 500 ? -1.0f : float(sum / count);
}

// How sharp an instance looks depends on its own surface too (a small far
// copy is mostly silhouette), so each instance is compared with itself:
// among the focal planes 3, 25 and 40 it is sharpest under the one nearest
// its distance as a lens counts nearness, in inverse depth: a thin lens
// blurs by |1/F - 1/z|, so an instance at 13 is nearer in focus at 25 than
// at 3. That is the depth of field following the focal plane, and at each
// setting the nearest instance is at its own sharpest.
TEST(PictureEndToEnd, TheInstanceNearestTheFocalPlaneIsTheSharpest) {
    ContentCopy content;
    std::vector<Instance> instances = instancesAtTickZero();
    std::vector<int> map = instanceMap(content, instances);
    struct Setting {
        const char* keys;
        float focalPlane;
    };
    const Setting settings[] = {{"", 25.0f}, {"left*88", 3.0f}, {"right*60", 40.0f}};
    std::vector<std::vector<float>> scores; // [setting][instance]
    for (const Setting& s : settings) {
        Picture picture = screenshot(content, s.keys, "focus.png");
        scores.emplace_back();
        for (int i = 0; i < int(instances.size()); ++i) scores.back().push_back(sharpness(picture, map, i));
    }
    // The focal plane a lens renders depth z sharpest at.
    auto nearestSetting = [&](float z) {
        size_t nearest = 0;
        for (size_t s = 1; s < std::size(settings); ++s)
            if (std::abs(1.0f / z - 1.0f / settings[s].focalPlane) <
                std::abs(1.0f / z - 1.0f / settings[nearest].focalPlane))
                nearest = s;
        return nearest;
    };
    int judged = 0;
    for (size_t i = 0; i < instances.size(); ++i) {
        if (scores[0][i] < 0) continue; // too little of it shows
        // The model spans 10 units, so an instance's front lies up to 5
        // nearer than its centre; where front and centre are sharpest at
        // different planes, the lens itself shows no clear winner.
        const size_t nearest = nearestSetting(instances[i].distance);
        if (nearestSetting(instances[i].distance - 5.0f) != nearest) continue;
        ++judged;
        size_t sharpest = 0;
        for (size_t s = 1; s < std::size(settings); ++s)
            if (scores[s][i] > scores[sharpest][i]) sharpest = s;
        EXPECT_EQ(settings[sharpest].focalPlane, settings[nearest].focalPlane)
            << "instance " << i << " at distance " << instances[i].distance << ": sharpness " << scores[0][i]
            << " at 25, " << scores[1][i] << " at 3, " << scores[2][i] << " at 40";
    }
    EXPECT_GE(judged, 4) << "most instances show";
}

// The two lines as the port's font draws them over black, in the program's
// own rectangles: what the overlay must show.
Picture expectedOverlay(const std::string& firstLine) {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    createHeadlessDevice(window, d3d, device);
    HDC screen = GetDC(nullptr);
    int height = MulDiv(10, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    ID3DXFont* font = nullptr;
    D3DXCreateFontA(device, -height, 0, FW_DONTCARE, 0, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, 0,
                    "Tahoma", &font);

    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    RECT first = {5, 492, 507, 512}, second = {5, 472, 507, 512};
    font->DrawTextA(nullptr, firstLine.c_str(), -1, &first, DT_SINGLELINE, 0xFFFFFFFF);
    font->DrawTextA(nullptr, "ZUK Depth of Field Demo", -1, &second, DT_SINGLELINE, 0xFFFFFFFF);
    device->EndScene();

    IDirect3DSurface9* backBuffer = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    IDirect3DSurface9* copy = nullptr;
    device->CreateOffscreenPlainSurface(512, 512, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    device->GetRenderTargetData(backBuffer, copy);
    D3DLOCKED_RECT locked = {};
    copy->LockRect(&locked, nullptr, 0);
    Picture picture;
    picture.width = picture.height = 512;
    picture.rgb.resize(512 * 512 * 3);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const unsigned char* bgra = static_cast<const unsigned char*>(locked.pBits) + y * locked.Pitch + x * 4;
            unsigned char* rgb = &picture.rgb[(size_t(y) * 512 + x) * 3];
            rgb[0] = bgra[2];
            rgb[1] = bgra[1];
            rgb[2] = bgra[0];
        }
    copy->UnlockRect();
    copy->Release();
    backBuffer->Release();
    font->Release();
    releaseHeadlessDevice(window, d3d, device);
    return picture;
}

// With no model the scene is black and the overlay stands alone; the value
// is clamped before it is shown, at both ends of the range.
TEST(PictureEndToEnd, TheOverlayShowsTheClampedFocalPlaneWithTwoDecimals) {
    ContentCopy content;
    content.remove("data/beethoven.obj");
    struct Case {
        const char* keys;
        const char* value;
    };
    const Case cases[] = {
        {"", "25.00"},         {"left*88", "3.00"},    {"left*100", "3.00"},
        {"right*60", "40.00"}, {"right*100", "40.00"}, {"right,right,left,right", "25.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::vector<std::string> options = {"--clock", "0", "--frames", "2", "--screenshot", "overlay.png"};
        if (*c.keys) options.insert(options.end(), {"--keys", c.keys});
        ProgramRun run = runProgram(content, options);
        EXPECT_EQ(run.status, 0);
        EXPECT_THAT(run.err, Not(HasSubstr("live object")));
        Picture shown;
        ASSERT_TRUE(shown.load(content.path("overlay.png")));
        Picture expected = expectedOverlay(std::string("cursor left/right to adjust focal plane: ") + c.value);
        EXPECT_LE(shown.maxDifference(expected, 460, 512), 8) << "the overlay's lines differ from " << c.value;
    }
}

} // namespace

// The lens itself, without the device: where the views look from, how the
// shear keeps the focal plane in place under the demo's projection, and the
// average in linear light.
#include "lens.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/scene.h"

namespace lensref {
namespace {

TEST(LensSamples, FillTheDiscEvenlyAndComeOutTheSameEachTime) {
    struct Case {
        int count;
        float radius;
    };
    // Square, oblong (3 x 4), prime (1 x 7) and the default count.
    const Case cases[] = {{1, 0.5f}, {12, 2.0f}, {7, 1.0f}, {256, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const std::vector<LensSample> samples = lensSamples(c.count, c.radius, lensSeed);
        ASSERT_EQ(samples.size(), size_t(c.count));
        int inner = 0;
        for (const LensSample& s : samples) {
            const float r = std::hypot(s.x, s.y);
            EXPECT_LE(r, c.radius * 1.000001f);
            if (r < c.radius / std::sqrt(2.0f)) ++inner;
        }
        // The inner disc of half the area gets half the samples: with one
        // sample per cell of equal area it can be off by the cells it cuts.
        if (c.count == 256) {
            EXPECT_NEAR(inner, 128, 12);
        }

        const std::vector<LensSample> again = lensSamples(c.count, c.radius, lensSeed);
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_EQ(samples[i].x, again[i].x);
            EXPECT_EQ(samples[i].y, again[i].y);
        }
    }
    // A radius of 0 is a pinhole: every view from the eye itself.
    for (const LensSample& s : lensSamples(16, 0.0f, lensSeed)) EXPECT_EQ(std::hypot(s.x, s.y), 0.0f);
}

TEST(ConcentricDisc, CarriesTheSquaresEdgeOntoTheCircle) {
    const float corners[][2] = {{0.0f, 0.5f}, {1.0f, 0.5f}, {0.5f, 0.0f}, {0.5f, 1.0f},
                                {0.0f, 0.0f}, {1.0f, 1.0f}, {0.25f, 1.0f}};
    for (const auto& uv : corners) {
        SCOPED_TRACE(testing::Message() << uv[0] << ", " << uv[1]);
        LensSample s = concentricDisc(uv[0], uv[1]);
        EXPECT_NEAR(std::hypot(s.x, s.y), 1.0f, 1e-6f);
    }
    LensSample centre = concentricDisc(0.5f, 0.5f);
    EXPECT_EQ(centre.x, 0.0f);
    EXPECT_EQ(centre.y, 0.0f);
}

// Where a view-space point lands, in pixels of the 512 x 512 target, seen
// through `shear` and the demo's projection.
struct Pixel {
    float x, y;
};

Pixel operator-(Pixel a, Pixel b) { return {a.x - b.x, a.y - b.y}; }

Pixel pixelOf(const D3DXVECTOR3& p, const D3DXMATRIX& shear) {
    D3DXMATRIX projection, viewToClip;
    D3DXMatrixPerspectiveFovLH(&projection, scene::fieldOfView, 1.0f, scene::nearDistance, scene::farDistance);
    D3DXMatrixMultiply(&viewToClip, &shear, &projection);
    D3DXVECTOR3 ndc;
    D3DXVec3TransformCoord(&ndc, &p, &viewToClip);
    return {256.0f * (ndc.x + 1.0f), 256.0f * (1.0f - ndc.y)};
}

TEST(LensShear, KeepsTheFocalPlaneAndMovesTheRestByTheThinLensFormula) {
    struct Case {
        float focus, depth;
        LensSample s;
    };
    const Case cases[] = {
        {25.0f, 40.0f, {0.5f, 0.0f}},  {25.0f, 10.0f, {0.0f, -0.3f}}, {3.0f, 25.0f, {0.05f, 0.05f}},
        {40.0f, 15.0f, {-0.4f, 0.3f}}, {13.0f, 13.5f, {1.0f, 0.0f}},
    };
    const D3DXVECTOR3 offAxis[] = {{0.0f, 0.0f, 0.0f}, {2.0f, -1.5f, 0.0f}};
    for (const Case& c : cases) {
        for (const D3DXVECTOR3& o : offAxis) {
            SCOPED_TRACE(testing::Message() << "focus " << c.focus << ", depth " << c.depth << ", lens (" << c.s.x
                                            << ", " << c.s.y << "), at (" << o.x << ", " << o.y << ")");
            const D3DXMATRIX shear = lensShear(c.s, c.focus), none = lensShear({}, c.focus);
            // On the focal plane nothing moves.
            const D3DXVECTOR3 onPlane(o.x * c.focus / 10.0f, o.y * c.focus / 10.0f, c.focus);
            Pixel still = pixelOf(onPlane, shear) - pixelOf(onPlane, none);
            EXPECT_NEAR(still.x, 0.0f, 2e-3f);
            EXPECT_NEAR(still.y, 0.0f, 2e-3f);
            // Off it, the point moves along the lens offset (y flips on the
            // screen) by 458.9 |s| |1/F - 1/z| pixels.
            const D3DXVECTOR3 off(o.x * c.depth / 10.0f, o.y * c.depth / 10.0f, c.depth);
            Pixel moved = pixelOf(off, shear) - pixelOf(off, none);
            const float k = 256.0f * 1.7925910f * (1.0f / c.focus - 1.0f / c.depth);
            EXPECT_NEAR(moved.x, k * c.s.x, 2e-3f);
            EXPECT_NEAR(moved.y, -k * c.s.y, 2e-3f);
            EXPECT_NEAR(std::hypot(moved.x, moved.y),
                        458.9f * std::hypot(c.s.x, c.s.y) * std::fabs(1.0f / c.focus - 1.0f / c.depth), 0.02f);
        }
    }
}

TEST(Srgb, EveryByteComesBackThroughLinearLight) {
    for (int v = 0; v < 256; ++v) EXPECT_EQ(linearToSrgb(srgbToLinear(uint8_t(v))), v) << v;
    EXPECT_EQ(srgbToLinear(0), 0.0);
    EXPECT_EQ(srgbToLinear(255), 1.0);
    EXPECT_EQ(linearToSrgb(-0.5), 0);
    EXPECT_EQ(linearToSrgb(2.0), 255);
}

TEST(LinearAverage, MeansLightNotCodeValues) {
    struct Case {
        const char* name;
        std::vector<uint8_t> values; // one grey picture each
        uint8_t mean;
    };
    const Case cases[] = {
        // An edge that half the views see black and half white: half the
        // light, which sRGB writes as 188, not the 128 of averaged bytes.
        {"half black, half white", {0, 255, 0, 255}, 188},
        {"one view", {77}, 77},
        {"identical views", {200, 200, 200}, 200},
        {"a quarter white", {0, 0, 0, 255}, 137},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinearAverage average(2);
        for (uint8_t v : c.values) {
            const uint8_t picture[8] = {v, v, v, 9, v, v, v, 9};
            average.add(picture, 2, 8, 1);
        }
        EXPECT_EQ(average.count(), int(c.values.size()));
        const std::vector<uint8_t> mean = average.result();
        EXPECT_EQ(mean, std::vector<uint8_t>({c.mean, c.mean, c.mean, 255, c.mean, c.mean, c.mean, 255}));
    }
}

} // namespace
} // namespace lensref

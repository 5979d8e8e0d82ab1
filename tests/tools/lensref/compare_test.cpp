// PSNR, SSIM and the comparison picture on pictures whose figures are known.
#include "compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace lensref {
namespace {

Picture paint(const std::function<uint8_t(unsigned x, unsigned y, int channel)>& value) {
    Picture p;
    p.width = p.height = 512;
    p.bgra.resize(512 * 512 * 4);
    for (unsigned y = 0; y < 512; ++y)
        for (unsigned x = 0; x < 512; ++x) {
            uint8_t* px = p.pixel(x, y);
            for (int c = 0; c < 3; ++c) px[c] = value(x, y, c);
            px[3] = 255;
        }
    return p;
}

// A luminance term alone: two flat pictures have no contrast to compare.
double flatSsim(double a, double b) {
    const double c1 = (0.01 * 255) * (0.01 * 255);
    return (2 * a * b + c1) / (a * a + b * b + c1);
}

TEST(Compare, KnownPairs) {
    const Picture grey = paint([](unsigned, unsigned, int) { return uint8_t(100); });
    const Picture texture =
        paint([](unsigned x, unsigned y, int c) { return uint8_t((x * 7 + y * 13 + c * 50) % 256); });
    struct Case {
        const char* name;
        Picture a, b;
        double psnr, ssim;
    };
    const Case cases[] = {
        {"the same picture", texture, texture, INFINITY, 1.0},
        // Every channel 16 apart: MSE 256.
        {"flat, 16 apart", grey, paint([](unsigned, unsigned, int) { return uint8_t(116); }),
         10 * std::log10(255.0 * 255.0 / 256.0), flatSsim(100, 116)},
        // Only blue differs, by 30: MSE 900 / 3 = 300.
        {"one channel apart", grey, paint([](unsigned, unsigned, int c) { return uint8_t(c == 0 ? 130 : 100); }),
         10 * std::log10(255.0 * 255.0 / 300.0), (2.0 + flatSsim(100, 130)) / 3.0},
        // The overlay's rows are not the picture's: a difference there counts for nothing.
        {"differs only under the overlay", grey,
         paint([](unsigned, unsigned y, int) { return uint8_t(y >= 467 ? 255 : 100); }), INFINITY, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Closeness closeness = compare(c.a, c.b);
        if (std::isinf(c.psnr)) EXPECT_TRUE(std::isinf(closeness.psnr)) << closeness.psnr;
        else EXPECT_NEAR(closeness.psnr, c.psnr, 1e-9);
        EXPECT_NEAR(closeness.ssim, c.ssim, 1e-9);
    }
}

TEST(Compare, StructureCountsInSsimAndNotInPsnr) {
    // Stripes against their mirror image: the same error as a flat offset
    // of the same size, but the structure is inverted, which SSIM sees.
    const Picture stripes = paint([](unsigned x, unsigned, int) { return uint8_t(x % 2 ? 140 : 100); });
    const Picture inverted = paint([](unsigned x, unsigned, int) { return uint8_t(x % 2 ? 100 : 140); });
    const Picture shifted = paint([](unsigned x, unsigned, int) { return uint8_t(x % 2 ? 180 : 140); });
    const Closeness mirrored = compare(stripes, inverted), offset = compare(stripes, shifted);
    EXPECT_NEAR(mirrored.psnr, offset.psnr, 1e-9);
    EXPECT_LT(mirrored.ssim, 0.0);
    EXPECT_GT(offset.ssim, 0.9);
}

TEST(ComparisonPicture, DemoReferenceAndFourTimesTheirDifference) {
    const Picture a = paint([](unsigned x, unsigned, int c) { return uint8_t(c == 2 ? x / 2 : 10); });
    const Picture b = paint([](unsigned, unsigned, int c) { return uint8_t(c == 2 ? 100 : 13); });
    const Picture out = comparisonPicture(a, b);
    ASSERT_EQ(out.width, 1536u);
    ASSERT_EQ(out.height, 512u);
    struct Probe {
        unsigned x, y;
        uint8_t b, g, r;
    };
    const Probe probes[] = {
        {40, 30, 10, 10, 20},          // the demo
        {512 + 40, 30, 13, 13, 100},   // the reference
        {1024 + 40, 30, 12, 12, 255},  // |20 - 100| x 4, clamped
        {1024 + 180, 466, 12, 12, 40}, // |90 - 100| x 4 on the last compared row
        {1024 + 180, 467, 0, 0, 0},    // the overlay's rows are left black
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        const uint8_t* px = out.pixel(p.x, p.y);
        EXPECT_EQ(px[0], p.b);
        EXPECT_EQ(px[1], p.g);
        EXPECT_EQ(px[2], p.r);
        EXPECT_EQ(px[3], 255);
    }
}

} // namespace
} // namespace lensref

// The reference drawn by the real program on the real device: with no lens
// it is the demo's own scene target, and a lens blurs only what lies off
// the focal plane.
#include "started_program.h"

#include "fit.h"
#include "reference.h"
#include "render/frame.h"
#include "render/scene.h"

#include <algorithm>
#include <cmath>

namespace lensref {
namespace {

class ReferenceTest : public StartedProgram {
protected:
    // The demo's own scene target after a frame at `clock` with the focal
    // plane at `focus`; a frame before it leaves the device as a running
    // demo does.
    static std::vector<uint32_t> demoSceneTarget(uint32_t clock, float focus) {
        port::options().clock = clock;
        focalPlane = focus;
        renderFrame();
        renderFrame();
        port::options().clock = 0;
        focalPlane = 25.0f;
        return readBack(backBufferHighSurface);
    }
};

TEST_F(ReferenceTest, WithoutALensItIsTheDemosSceneTarget) {
    struct Case {
        uint32_t clock;
        float focus;
        int samples;
    };
    const Case cases[] = {{0, 25.0f, 1}, {5000, 3.0f, 5}, {123457, 40.0f, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "clock " << c.clock << ", focus " << c.focus);
        const std::vector<uint32_t> demo = demoSceneTarget(c.clock, c.focus);
        const Picture reference = renderReference({c.clock, c.focus, 0.0f, c.samples});
        ASSERT_EQ(reference.width, 512u);
        ASSERT_EQ(reference.height, 512u);
        size_t lit = 0, differing = 0;
        for (size_t i = 0; i < demo.size(); ++i) {
            const uint32_t rgb = demo[i] & 0xFFFFFF;
            const uint8_t* p = &reference.bgra[i * 4];
            if (rgb != (uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0])) ++differing;
            if (rgb) ++lit;
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_GT(lit, demo.size() / 10); // the bunnies are there to compare
    }
}

// How much fine detail a square block holds: the mean step in green
// between neighbouring pixels. Blur takes it away.
double detail(const Picture& p, unsigned x0, unsigned y0, unsigned size) {
    double sum = 0.0;
    for (unsigned y = y0; y < y0 + size; ++y)
        for (unsigned x = x0; x < x0 + size; ++x) {
            const int g = p.pixel(x, y)[1];
            sum += std::abs(p.pixel(x + 1, y)[1] - g) + std::abs(p.pixel(x, y + 1)[1] - g);
        }
    return sum / (size * size);
}

TEST_F(ReferenceTest, ALensBlursWhatLiesOffTheFocalPlaneOnly) {
    // At tick 0 the two copies at the back of the circle stand 33.8 units
    // deep, above the shoulders of the copy at (12, 0, 0), 12.9 deep. With
    // a lens of radius 0.3 the back copies stay within half a pixel when
    // focused on, and spread over 6.6 pixels when the near copy is.
    const Picture sharp = renderReference({0, 25.0f, 0.0f, 1});
    const Picture backInFocus = renderReference({0, 33.8f, 0.3f, 64});
    const Picture nearInFocus = renderReference({0, 12.9f, 0.3f, 64});
    struct Block {
        const char* name;
        unsigned x, y;
    };
    const Block blocks[] = {{"right back copy's ear", 345, 140}, {"right back copy's head", 350, 170}};
    for (const Block& b : blocks) {
        SCOPED_TRACE(b.name);
        const double before = detail(sharp, b.x, b.y, 32);
        ASSERT_GT(before, 2.0); // there is detail to lose
        // The average of the views smooths the pinhole's aliasing a little
        // even on the focal plane; blur takes far more.
        EXPECT_GT(detail(backInFocus, b.x, b.y, 32), 0.85 * before);
        EXPECT_LT(detail(nearInFocus, b.x, b.y, 32), 0.7 * before);
    }
}

TEST_F(ReferenceTest, TheFitFindsTheApertureAPictureWasMadeWith) {
    struct Case {
        float focus, aperture;
    };
    // Focused near, a small lens already blurs much; focused far, it takes
    // a wide one.
    const Case cases[] = {{5.0f, 0.03f}, {35.0f, 0.8f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "focus " << c.focus << ", aperture " << c.aperture);
        const Picture made = renderReference({0, c.focus, c.aperture, 4});
        const Fit fit = fitAperture(made, {0, c.focus, 0.0f, 4});
        EXPECT_NEAR(std::log(fit.aperture / c.aperture), 0.0, 0.1);
        EXPECT_GT(fit.closeness.psnr, 35.0);
        EXPECT_EQ(fit.reference.bgra, renderReference({0, c.focus, fit.aperture, 4}).bgra);
    }
}

} // namespace
} // namespace lensref

// What the demo's frame costs the driver, frame after frame: the GL calls
// the device lets through, and the work that makes the driver wait. On
// llvmpipe one needless wait (a mip chain nobody samples, a read-back
// nobody asked for) costs more than a whole pass of the effect. The frame
// is the program's own renderFrame, started in process at a fixed clock.
#include "started_program.h"

#include "render/frame.h"

#include "d3d9/device_access.h"

namespace {

class DemoFrameCost : public StartedProgram {};

// Nothing in dof.fx samples the scene with mipmaps and nobody reads a
// frame back, so a frame makes the driver wait only where one pass reads
// what the one before it drew; and each frame lets the same calls through
// as the one before. Two of the three identical depth-of-field runs are
// copies of the first.
TEST_F(DemoFrameCost, FramesMakeNoNeedlessWaitsAndTheSameCallsEachTime) {
    renderFrame();
    port::d3d9::GlCallStats frames[2];
    for (port::d3d9::GlCallStats& stats : frames) {
        port::d3d9::resetGlCallStats(device);
        renderFrame();
        stats = port::d3d9::glCallStats(device);
    }
    for (const port::d3d9::GlCallStats& stats : frames) {
        EXPECT_EQ(stats.mipmapGenerations, 0u);
        EXPECT_EQ(stats.readBacks, 0u);
        // The clear, the six model instances, four quads (the two halves
        // of the reduced target, one depth-of-field run, BlendAll; the
        // second and third depth-of-field runs are copies), two overlay
        // lines.
        EXPECT_EQ(stats.drawCalls, 13u);
        EXPECT_EQ(stats.copies, 2u);
    }
    EXPECT_EQ(frames[1].stateCalls, frames[0].stateCalls);
    EXPECT_EQ(frames[1].bindCalls, frames[0].bindCalls);
}

// The three runs of "DepthOfField" read the same textures with the same
// uniforms into three targets that held the same pixels: one draws, the
// other two copy it, from the very first frame on.
TEST_F(DemoFrameCost, DepthOfFieldDrawsOnceAndCopiesTwice) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        port::d3d9::resetGlCallStats(device);
        renderFrame();
        const port::d3d9::GlCallStats stats = port::d3d9::glCallStats(device);
        EXPECT_EQ(stats.drawCalls, 13u);
        EXPECT_EQ(stats.copies, 2u);
    }
}

} // namespace

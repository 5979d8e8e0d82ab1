// Start-up as the user meets it: every failure of a device step in its box
// captioned "ZUKvsDX9" with status 1, the silent end of a device without the
// shader models, and the files the program can do without.
#include "program_run.h"

#include <gmock/gmock.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

TEST(StartupEndToEnd, EachDeviceFailureIsToldAndEndsTheRun) {
    struct Case {
        const char* step;
        const char* text;
    };
    const Case cases[] = {
        {"direct3d", "Error creating Direct3D Object"},
        {"display-mode", "Error getting Adapter Display Mode"},
        {"depth-format", "Desired Z-Buffer Format (16Bit) not available"},
        {"caps", "Error reading Device Caps"},
        {"device", "Error creating Direct3D device"},
    };
    ContentCopy content;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        ProgramRun run = runProgram(content, {"--fail", c.step, "--frames", "1"});
        EXPECT_EQ(run.status, 1);
        // One box, and everything made before the failure given back.
        EXPECT_EQ(run.err, std::string("ZUKvsDX9: ") + c.text + "\n");
    }
}

// Without a window system the window cannot be made: WinMain gives up with
// E_FAIL before Direct3D starts (the status keeps its low byte, 0x05).
TEST(StartupEndToEnd, WithoutAWindowTheRunEndsWithEFail) {
    ContentCopy content;
    Child child({programPath(), "--frames", "1"}, content.dir(), {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(), 0x05);
    EXPECT_THAT(child.err(), Not(HasSubstr("ZUKvsDX9")));
    EXPECT_THAT(child.err(), Not(HasSubstr("live object")));
}

// Only "not available" rules the depth format out; the shader models are
// compared as whole version tokens; any vertex-processing caps will do.
TEST(StartupEndToEnd, WhatTheDeviceReportsDecidesQuietly) {
    struct Case {
        std::vector<std::string> options;
        int status;
    };
    const Case cases[] = {
        {{"--fail", "depth-format-invalid"}, 0}, {{"--caps", "ps=1.4"}, 1}, {{"--caps", "vs=1.0"}, 1},
        {{"--caps", "ps=2.0,vs=1.1"}, 0},        {{"--caps", "vpc=0"}, 0},
    };
    ContentCopy content;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options[1]);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--frames", "1"});
        ProgramRun run = runProgram(content, options);
        EXPECT_EQ(run.status, c.status);
        EXPECT_THAT(run.err, Not(HasSubstr("ZUKvsDX9"))) << "no box";
        if (c.status == 0) {
            EXPECT_EQ(run.err, "");
        }
    }
}

TEST(StartupEndToEnd, AMissingTextureStillRuns) {
    ContentCopy content;
    content.remove("data/mbasemap.bmp");
    ProgramRun run = runProgram(content, {"--frames", "2", "--screenshot", "shot.png"});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.err, Not(HasSubstr("ZUKvsDX9")));
    EXPECT_THAT(run.err, Not(HasSubstr("live object")));
    EXPECT_TRUE(std::filesystem::exists(content.path("shot.png")));
}

// The compiler's messages in their own box; without the effect no frame can
// be drawn, so the run ends there with status 1, everything given back.
TEST(StartupEndToEnd, AnEffectThatDoesNotCompileIsShownAndEndsTheRun) {
    ContentCopy content;
    std::string source = readFile(content.path("dof.fx"));
    content.write("dof.fx", source + "\nfloat4 broken( { return 1; }\n");
    ProgramRun run = runProgram(content, {"--frames", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("Fx Compile Error: "));
    EXPECT_THAT(run.err, HasSubstr("dof.fx("));
    EXPECT_THAT(run.err, HasSubstr("error"));
    EXPECT_THAT(run.err, Not(HasSubstr("ZUKvsDX9")));
    EXPECT_THAT(run.err, Not(HasSubstr("live object")));

    content.remove("dof.fx");
    run = runProgram(content, {"--frames", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("Fx Compile Error: "));
    EXPECT_THAT(run.err, Not(HasSubstr("live object")));
}

// The reader says what is wrong with the model and the demo goes on with
// what it has: the overlay over an empty scene.
TEST(StartupEndToEnd, AMissingOrBrokenModelGoesOn) {
    struct Case {
        const char* name;
        const char* obj; // null: no file at all
    };
    const Case cases[] = {
        {"missing", nullptr},
        {"face index out of range", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContentCopy content;
        if (c.obj) content.write("data/beethoven.obj", c.obj);
        else content.remove("data/beethoven.obj");
        ProgramRun run = runProgram(content, {"--frames", "2", "--screenshot", "shot.png"});
        EXPECT_EQ(run.status, 0);
        EXPECT_THAT(run.err, HasSubstr("beethoven.obj"));
        EXPECT_THAT(run.err, Not(HasSubstr("ZUKvsDX9")));
        EXPECT_THAT(run.err, Not(HasSubstr("live object")));
        EXPECT_TRUE(std::filesystem::exists(content.path("shot.png")));
    }
}

} // namespace

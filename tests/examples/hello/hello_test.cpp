// dof-hello headless: it clears, draws, reacts to typed keys, quits after
// the frames asked for, and leaves its last frame as a screenshot.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {

// Rows of 8-bit RGB with no padding, so pixel (10, 10) of a 512-wide image starts at byte (10 *
// 512 + 10) * 3 = 15390. at() checks no bounds: the size must be asserted first, since an image
// that was not loaded has an empty rgb.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

struct HelloRun {
    int status = -1;
    std::string err;
    Image shot;
};

// Runs the program through the shell and collects its exit status, standard error and last frame.
// keys and extra go in unquoted, so "--fail device" reaches the program as two arguments.
HelloRun runHello(const std::string& keys, const std::string& extra = "") {
    static int runs = 0;
    // The process id keeps test processes running side by side apart, the counter the runs within
    // one process.
    std::string base = ::testing::TempDir() + "hello_" + std::to_string(getpid()) + "_" + std::to_string(runs++);
    std::string png = base + ".png", err = base + ".err";
    std::string command = std::string(HELLO_BINARY) + " --headless --clock 0 --frames 3 --screenshot " + png +
                          (keys.empty() ? "" : " --keys " + keys) + " " + extra + " 2>" + err;
    HelloRun run;
    int raw = std::system(command.c_str());
    // system() returns a wait status, not the exit code; -1 stands for a shell that did not exit
    // normally.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream errFile(err);
    run.err.assign(std::istreambuf_iterator<char>(errFile), std::istreambuf_iterator<char>());
    int channels = 0;
    // The final 3 asks for RGB whatever the PNG holds, which the copy below relies on. With no
    // file the result is null and rgb stays empty.
    unsigned char* pixels = stbi_load(png.c_str(), &run.shot.width, &run.shot.height, &channels, 3);
    if (pixels) {
        run.shot.rgb.assign(pixels, pixels + static_cast<size_t>(run.shot.width) * run.shot.height * 3);
        stbi_image_free(pixels);
    }
    std::remove(png.c_str());
    std::remove(err.c_str());
    return run;
}

// Each channel may be off by 2: for 16, the values 14 to 18 pass.
bool isColour(const unsigned char* pixel, int r, int g, int b) {
    return std::abs(pixel[0] - r) <= 2 && std::abs(pixel[1] - g) <= 2 && std::abs(pixel[2] - b) <= 2;
}

} // namespace

TEST(Hello, DrawsItsTriangleAndQuitsAfterTheFrames) {
    HelloRun run = runHello("");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "no live objects at exit, no complaints";
    ASSERT_EQ(run.shot.width, 512);
    ASSERT_EQ(run.shot.height, 512);
    EXPECT_TRUE(isColour(run.shot.at(10, 10), 16, 32, 64)) << "cleared to the first background";
    const unsigned char* centre = run.shot.at(256, 280);
    EXPECT_FALSE(isColour(centre, 16, 32, 64)) << "the triangle covers the centre";
    EXPECT_TRUE(isColour(run.shot.at(398, 340), 16, 32, 64)) << "right of the triangle's edge";
}

TEST(Hello, TypedKeysMoveTheTriangleAndChangeTheBackground) {
    HelloRun run = runHello("right*4,space");
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.shot.width, 512);
    EXPECT_TRUE(isColour(run.shot.at(10, 10), 64, 16, 16)) << "space picked the next background";
    // Four steps make 32 pixels, so x = 398 now shows what lay at 366, inside the triangle; before
    // the move this same point was background.
    EXPECT_FALSE(isColour(run.shot.at(398, 340), 64, 16, 16)) << "four steps of 8 pixels to the right";
    EXPECT_TRUE(isColour(run.shot.at(150, 340), 64, 16, 16));
}

TEST(Hello, EscapeQuitsBeforeAnyFrame) {
    // The run ends at once. The screenshot it was asked for cannot exist,
    // and a run that could not write it has not succeeded: one line, status 1.
    HelloRun run = runHello("escape");
    EXPECT_EQ(run.status, 1) << run.err;
    // The screenshot's path differs from run to run, so only the two ends of the message are
    // compared; the count of line feeds rules out further lines.
    EXPECT_TRUE(run.err.starts_with("port: --screenshot ")) << run.err;
    EXPECT_TRUE(run.err.ends_with(".png: nothing was presented\n")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST(Hello, DeviceStepsFailAsADriverWouldMakeThem) {
    struct Case {
        const char* option;
        const char* message;
    } cases[] = {
        {"--fail direct3d", "Hello: Direct3DCreate9 failed\n"},
        {"--fail device", "Hello: CreateDevice failed\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.option);
        HelloRun run = runHello("", test.option);
        EXPECT_EQ(run.status, 1);
        // The whole text is compared, so one extra line on standard error fails the case.
        EXPECT_EQ(run.err, test.message) << "the box's line, and no live objects";
    }
}

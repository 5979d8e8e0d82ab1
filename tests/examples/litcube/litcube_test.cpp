// dof-litcube headless: the indexed cube drawn through its declaration,
// its faces lit by the light or, with the light switched off by a key, by
// the ambient alone, and nothing left alive at exit.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {

struct CubeRun {
    int status = -1;
    std::string err;
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

CubeRun runCube(const std::string& keys) {
    static int runs = 0;
    std::string base = ::testing::TempDir() + "litcube_" + std::to_string(getpid()) + "_" + std::to_string(runs++);
    std::string png = base + ".png", err = base + ".err";
    std::string command = std::string(LITCUBE_BINARY) + " --headless --clock 0 --frames 3 --screenshot " + png +
                          (keys.empty() ? "" : " --keys " + keys) + " 2>" + err;
    CubeRun run;
    int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream errFile(err);
    run.err.assign(std::istreambuf_iterator<char>(errFile), std::istreambuf_iterator<char>());
    int channels = 0;
    unsigned char* pixels = stbi_load(png.c_str(), &run.width, &run.height, &channels, 3);
    if (pixels) {
        run.rgb.assign(pixels, pixels + static_cast<size_t>(run.width) * run.height * 3);
        stbi_image_free(pixels);
    }
    std::remove(png.c_str());
    std::remove(err.c_str());
    return run;
}

int brightness(const unsigned char* p) { return p[0] + p[1] + p[2]; }

TEST(LitCube, TheLightShowsOnTheFacesTurnedToIt) {
    CubeRun lit = runCube("");
    ASSERT_EQ(lit.status, 0) << lit.err;
    EXPECT_EQ(lit.err, "") << "no live objects at exit, no complaints";
    ASSERT_EQ(lit.width, 512);
    const unsigned char* background = lit.at(10, 10);
    EXPECT_NEAR(background[0], 12, 2);
    EXPECT_NEAR(background[2], 20, 2);
    // The top face (purple) and the front face (red) are turned to the
    // light; the right face (yellow) is turned nearly away from it.
    const unsigned char* top = lit.at(256, 150);
    EXPECT_GT(top[0], 150);
    EXPECT_GT(top[2], 150);
    EXPECT_LT(top[1], 110);
    const unsigned char* front = lit.at(200, 320);
    EXPECT_GT(front[0], 120);
    EXPECT_LT(front[2], 70);
    const unsigned char* away = lit.at(350, 250);
    EXPECT_LT(brightness(away), 130);

    // Space switches the light off: the ambient is left everywhere.
    CubeRun dark = runCube("space");
    ASSERT_EQ(dark.status, 0) << dark.err;
    ASSERT_EQ(dark.width, 512);
    EXPECT_LT(brightness(dark.at(256, 150)), 100);
    EXPECT_LT(brightness(dark.at(200, 320)), 80);
    EXPECT_LE(brightness(dark.at(350, 250)), brightness(away));
    EXPECT_GT(brightness(dark.at(350, 250)), brightness(background)) << "the ambient still shows the face";
}

} // namespace

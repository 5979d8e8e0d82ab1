// The sample program, run as a real binary with the port's options: the
// device-side options (--frames, --screenshot, --fail, --caps) end to end,
// and a clean run leaving no live object behind.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <gtest/gtest.h>

namespace {

struct SampleRun {
    int status = -1;
    std::string err;
};

SampleRun runSample(const std::string& arguments, const std::string& environment = "") {
    auto errPath = std::filesystem::temp_directory_path() / ("d3d9_sample_" + std::to_string(::getpid()) + ".err");
    std::string command =
        environment + " '" + D3D9_SAMPLE + "' --headless " + arguments + " 2> '" + errPath.string() + "'";
    SampleRun run;
    int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errPath);
    std::stringstream text;
    text << in.rdbuf();
    run.err = text.str();
    std::filesystem::remove(errPath);
    return run;
}

struct Png {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

Png load(const std::string& path) {
    Png png;
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &png.width, &png.height, &channels, 3);
    if (data) {
        png.rgb.assign(data, data + size_t(png.width) * size_t(png.height) * 3);
        stbi_image_free(data);
    }
    return png;
}

std::string tempPng(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()) + ".png"))
        .string();
}

TEST(Sample, HeadlessFramesEndInAScreenshotAndNoLiveObjects) {
    std::string path = tempPng("sample");
    SampleRun run = runSample("--frames 3 --screenshot '" + path + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("live object"), std::string::npos) << run.err;
    Png png = load(path);
    ASSERT_EQ(png.width, 512);
    ASSERT_EQ(png.height, 512);
    // The triangle in the upper half, yellow; the clear colour below it.
    EXPECT_EQ(png.at(256, 160)[0], 255);
    EXPECT_EQ(png.at(256, 160)[1], 255);
    EXPECT_EQ(png.at(256, 160)[2], 0);
    EXPECT_EQ(png.at(256, 400)[2], 128);
    EXPECT_EQ(png.at(256, 400)[0], 0);
    std::filesystem::remove(path);
}

TEST(Sample, ADriverWithoutOpenGl45RefusesTheDevice) {
    SampleRun run = runSample("--frames 1", "MESA_GL_VERSION_OVERRIDE=3.3");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("port: CreateDevice:"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("d3d9 sample: Error creating Direct3D device"), std::string::npos) << run.err;
}

TEST(Sample, AScreenshotThatCannotBeWrittenWholeFailsTheRun) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sample_shots" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "a_directory.png");
    std::filesystem::remove(dir / "full.png");
    std::filesystem::create_symlink("/dev/full", dir / "full.png");
    struct Case {
        const char* name;
        std::filesystem::path path;
        const char* reason;
    };
    const Case cases[] = {
        {"into a missing directory", dir / "missing" / "shot.png", "No such file or directory"},
        {"onto a directory", dir / "a_directory.png", "Is a directory"},
        {"onto a full disk", dir / "full.png", "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SampleRun run = runSample("--frames 2 --screenshot '" + c.path.string() + "'");
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, "port: --screenshot " + c.path.string() + ": cannot write: " + c.reason + "\n");
    }
    // The link to the device is left alone.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "full.png"));
    std::filesystem::remove_all(dir);
}

TEST(Sample, KeysTypedBeforeTheFirstFrameReachTheProgram) {
    std::string path = tempPng("sample_keys");
    SampleRun run = runSample("--keys right,right --frames 2 --screenshot '" + path + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    Png png = load(path);
    ASSERT_EQ(png.width, 512);
    EXPECT_EQ(png.at(10, 500)[0], 128); // the third background: red
    std::filesystem::remove(path);
    EXPECT_EQ(runSample("--keys escape").status, 0);
}

TEST(Sample, EveryStartUpFailureThroughTheRealBinary) {
    struct Case {
        const char* options;
        int status;
        const char* says; // null: no message at all
    };
    const Case cases[] = {
        {"--fail direct3d", 1, "d3d9 sample: Error creating Direct3D Object"},
        {"--fail display-mode", 1, "d3d9 sample: Error getting Adapter Display Mode"},
        {"--fail depth-format", 1, "d3d9 sample: Desired Z-Buffer Format (16Bit) not available"},
        {"--fail depth-format-invalid --frames 1", 0, nullptr},
        {"--fail caps", 1, "d3d9 sample: Error reading Device Caps"},
        {"--fail device", 1, "d3d9 sample: Error creating Direct3D device"},
        {"--caps ps=1.4", 1, nullptr},
        {"--caps vs=1.0", 1, nullptr},
        {"--caps ps=2.0,vs=1.1,vpc=0 --frames 1", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        SampleRun run = runSample(c.options);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.says) EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        else EXPECT_EQ(run.err.find("d3d9 sample:"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("live object"), std::string::npos) << run.err;
    }
}

} // namespace

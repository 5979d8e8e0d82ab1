// dof-lensref, the real binary, run from a private copy of content/ as
// users run it from content/.
#include "program_run.h"

#include "compare.h"

#include <gmock/gmock.h>

#include <cstdio>

namespace lensref {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct ToolRun {
    int status;
    std::string out, err;
};

ToolRun runTool(const std::string& dir, std::vector<std::string> args) {
    args.insert(args.begin(), std::string(DOF_BINARY_DIR) + "/bin/dof-lensref");
    Child child(args, dir);
    EXPECT_TRUE(child.started());
    int status = child.wait();
    return {status, child.out(), child.err()};
}

// One line on standard error, naming the tool.
void expectOneLine(const ToolRun& r) {
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_THAT(r.err, StartsWith("dof-lensref: "));
}

Picture picture(const std::string& path) {
    Picture p;
    std::string reason;
    EXPECT_TRUE(readPicture(path, &p, &reason)) << path << ": " << reason;
    return p;
}

class LensrefTool : public ::testing::Test {
protected:
    // The copy's effect with any lensRadius of its own renamed away, and
    // `declaration` added after it.
    void effectWithLensRadius(const std::string& declaration) {
        std::string effect = readFile(m_content.path("dof.fx"));
        for (size_t at = 0; (at = effect.find("lensRadius", at)) != std::string::npos; at += 10)
            effect.replace(at, 10, "lensRadiuz");
        m_content.write("dof.fx", effect + "\n" + declaration + "\n");
    }

    ContentCopy m_content;
};

TEST_F(LensrefTool, RefusesABadCommandLineWithOneLine) {
    // A picture of the wrong size and a file that is no picture at all.
    Picture small;
    small.width = small.height = 64;
    small.bgra.assign(64 * 64 * 4, 128);
    std::string reason;
    ASSERT_TRUE(writePicture(m_content.path("small.png"), small, &reason)) << reason;
    m_content.write("text.png", "not a picture\n");

    const std::vector<std::vector<std::string>> cases = {
        {"--out", "r.png", "--bogus"},
        {"--out", "r.png", "--focus", "2.9"},
        {"--out", "r.png", "--focus", "40.5"},
        {"--out", "r.png", "--focus", "25x"},
        {"--out", "r.png", "--focus"},
        {"--out", "r.png", "--aperture", "-0.1"},
        {"--out", "r.png", "--aperture", "nan"},
        {"--out", "r.png", "--samples", "0"},
        {"--out", "r.png", "--samples", "65537"},
        {"--out", "r.png", "--samples", " 8"},
        {"--out", "r.png", "--clock", "-1"},
        {"--out", "r.png", "--clock", "4294967296"},
        {"--out", "r.png", "--fit"}, // nothing to fit to
        {"--out", "r.png", "--fit", "--aperture", "0.5", "--compare", "small.png"},
        {"--aperture", "0.5"}, // no --out
        {"--out", "r.ppm", "--aperture", "0.5"},
        {"--out", ".png", "--aperture", "0.5"},
        {"--out", "data.png", "--aperture", "0.5"}, // a directory
        {"--out", "r.png", "--aperture", "0.5", "--compare", "data"},
        {"--out", "r.png", "--aperture", "0.5", "--compare", "missing.png"},
        {"--out", "r.png", "--aperture", "0.5", "--compare", "text.png"},
        {"--out", "r.png", "--aperture", "0.5", "--compare", "small.png"},
    };
    std::filesystem::create_directory(m_content.path("data.png"));
    for (const std::vector<std::string>& args : cases) {
        std::string line;
        for (const std::string& a : args) line += a + " ";
        SCOPED_TRACE(line);
        ToolRun r = runTool(m_content.dir(), args);
        EXPECT_EQ(r.status, 2);
        expectOneLine(r);
        EXPECT_FALSE(std::filesystem::exists(m_content.path("r.png")));
    }
}

TEST_F(LensrefTool, NeedsTheDemosFilesAndAnAperture) {
    // Started anywhere but content/, it says where to run it.
    ToolRun elsewhere = runTool(m_content.path("data"), {"--aperture", "0.5", "--out", "r.png"});
    EXPECT_EQ(elsewhere.status, 2);
    expectOneLine(elsewhere);
    EXPECT_THAT(elsewhere.err, HasSubstr("content/"));

    // An effect without a lens radius of its own has nothing to fall back on.
    effectWithLensRadius("");
    ToolRun noAperture = runTool(m_content.dir(), {"--out", "r.png"});
    EXPECT_EQ(noAperture.status, 2);
    expectOneLine(noAperture);
    EXPECT_THAT(noAperture.err, HasSubstr("lensRadius"));
    EXPECT_FALSE(std::filesystem::exists(m_content.path("r.png")));
}

TEST_F(LensrefTool, TheDefaultApertureIsTheEffectsOwnLensRadius) {
    effectWithLensRadius("float lensRadius = 0.375;");
    ToolRun fromEffect = runTool(m_content.dir(), {"--samples", "9", "--out", "effect.png"});
    ASSERT_EQ(fromEffect.status, 0) << fromEffect.err;
    ToolRun given = runTool(m_content.dir(), {"--samples", "9", "--aperture", "0.375", "--out", "given.png"});
    ASSERT_EQ(given.status, 0) << given.err;
    ToolRun other = runTool(m_content.dir(), {"--samples", "9", "--aperture", "0.75", "--out", "other.png"});
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(readFile(m_content.path("effect.png")), readFile(m_content.path("given.png")));
    EXPECT_NE(readFile(m_content.path("effect.png")), readFile(m_content.path("other.png")));
}

TEST_F(LensrefTool, TwoRunsGiveTheSamePictureAndTheComparisonOfTheirFiles) {
    const std::vector<std::string> settings = {"--clock",    "7777", "--focus",   "13",
                                               "--aperture", "0.2",  "--samples", "16"};
    auto with = [&settings](std::vector<std::string> more) {
        more.insert(more.begin(), settings.begin(), settings.end());
        return more;
    };
    ToolRun first = runTool(m_content.dir(), with({"--out", "first.png"}));
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.err, "");
    ToolRun second = runTool(m_content.dir(), with({"--out", "second.png"}));
    ASSERT_EQ(second.status, 0) << second.err;
    const std::string bytes = readFile(m_content.path("first.png"));
    EXPECT_EQ(bytes, readFile(m_content.path("second.png")));
    const Picture reference = picture(m_content.path("first.png"));
    EXPECT_EQ(reference.width, 512u);
    EXPECT_EQ(reference.height, 512u);

    // Against the pinhole picture: the figures it prints are those of the
    // two files, and the comparison picture shows both.
    ToolRun sharp =
        runTool(m_content.dir(), {"--clock", "7777", "--aperture", "0", "--samples", "1", "--out", "sharp.png"});
    ASSERT_EQ(sharp.status, 0) << sharp.err;
    ToolRun compared = runTool(m_content.dir(), with({"--out", "third.png", "--compare", "sharp.png"}));
    ASSERT_EQ(compared.status, 0) << compared.err;
    EXPECT_EQ(readFile(m_content.path("third.png")), bytes);
    const Picture demo = picture(m_content.path("sharp.png"));
    const Closeness expected = compare(demo, reference);
    char line[64];
    std::snprintf(line, sizeof line, "PSNR %.2f dB  SSIM %.4f\n", expected.psnr, expected.ssim);
    EXPECT_EQ(compared.out, line);
    EXPECT_GT(expected.psnr, 15.0);
    EXPECT_LT(expected.psnr, 60.0);
    const Picture side = picture(m_content.path("third-compare.png"));
    ASSERT_EQ(side.width, 1536u);
    ASSERT_EQ(side.height, 512u);
    EXPECT_EQ(side.bgra, comparisonPicture(demo, reference).bgra);

    // The same picture twice: nothing to tell apart.
    ToolRun itself = runTool(m_content.dir(), with({"--out", "fourth.png", "--compare", "first.png"}));
    ASSERT_EQ(itself.status, 0) << itself.err;
    EXPECT_EQ(itself.out, "PSNR inf dB  SSIM 1.0000\n");
}

TEST_F(LensrefTool, APictureThatCannotBeWrittenIsAFailure) {
    // /dev/full under a name ending in .png: the disc is full.
    std::filesystem::create_symlink("/dev/full", m_content.path("full.png"));
    const std::vector<std::string> outs = {"full.png", "no-such-directory/r.png"};
    for (const std::string& out : outs) {
        SCOPED_TRACE(out);
        ToolRun r = runTool(m_content.dir(), {"--aperture", "0", "--samples", "1", "--out", out});
        EXPECT_NE(r.status, 0);
        expectOneLine(r);
        EXPECT_THAT(r.err, HasSubstr(out));
    }
    // The reference written, its comparison not.
    ToolRun r = runTool(m_content.dir(), {"--aperture", "0", "--samples", "1", "--out", "r.png", "--compare", "r.png"});
    ASSERT_EQ(r.status, 2); // r.png does not exist yet
    ToolRun made = runTool(m_content.dir(), {"--aperture", "0", "--samples", "1", "--out", "r.png"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::filesystem::create_directory(m_content.path("blocked-compare.png"));
    ToolRun blocked =
        runTool(m_content.dir(), {"--aperture", "0", "--samples", "1", "--out", "blocked.png", "--compare", "r.png"});
    EXPECT_NE(blocked.status, 0);
    EXPECT_THAT(blocked.err, HasSubstr("blocked-compare.png"));
    EXPECT_EQ(lines(blocked.err).size(), 1u) << blocked.err;
}

} // namespace
} // namespace lensref

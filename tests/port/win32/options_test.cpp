/*
 * Runs port::parseOptions on literal argument lists and checks the verdict, the filled fields, the
 * leftover arguments and the error text. Every test goes through parse, which starts from default
 * Options and returns all the outputs together, so one case cannot affect the fields of the next.
 */
#include <d3d9.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/options.h"

namespace {

// The return value and output parameters of a single parse. Fields of options that no argument
// touches keep their defaults.
struct Parsed {
    bool ok;
    port::Options options;
    std::vector<std::string> rest;
    std::string error;
};

// Taking the vector by value lets the program name be inserted without changing the caller's list.
// The parser has to skip that first element, or it would turn up in rest.
Parsed parse(std::vector<const char*> args) {
    args.insert(args.begin(), "program");
    Parsed out;
    out.ok = port::parseOptions(static_cast<int>(args.size()), args.data(), out.options, out.rest, out.error);
    return out;
}

} // namespace

TEST(PortOptions, BadOptionsAndValuesAreRejectedWithAReason) {
    // The message must contain the mentions text, which often singles out the bad part of a longer
    // value: "left,jump" has to name jump, and "ps=2.0,gs=4.0" has to name gs=4.0. 4294967296 is
    // one more than 32 bits can hold.
    struct Case {
        std::vector<const char*> args;
        const char* mentions;
    } cases[] = {
        {{"--bogus"}, "--bogus"},           {{"--frames"}, "missing value"},
        {{"--frames", "0"}, "--frames"},    {{"--frames", "-3"}, "--frames"},
        {{"--frames", "12x"}, "--frames"},  {{"--clock", "4294967296"}, "--clock"},
        {{"--clock", ""}, "--clock"},       {{"--screenshot", "out.jpg"}, ".png"},
        {{"--keys", "left,jump"}, "jump"},  {{"--keys", "left*0"}, "repeat"},
        {{"--keys", "f13"}, "f13"},         {{"--keys", "left,,right"}, "--keys"},
        {{"--keys", ""}, "--keys"},         {{"--fail", "everything"}, "everything"},
        {{"--caps", "ps=2"}, "ps=2"},       {{"--caps", "ps=2.0,gs=4.0"}, "gs=4.0"},
        {{"--caps", "vs=1.x"}, "vs=1.x"},   {{"--caps", "vpc=lots"}, "vpc=lots"},
        {{"--headless=yes"}, "--headless"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.args.back());
        Parsed result = parse(test.args);
        EXPECT_FALSE(result.ok);
        EXPECT_THAT(result.error, ::testing::HasSubstr(test.mentions));
        EXPECT_EQ(result.error.find('\n'), std::string::npos) << "one line";
    }
}

TEST(PortOptions, EveryOptionReachesItsField) {
    // Values are accepted both as the next argument and after an equals sign. The .PNG ending
    // shows that the extension check ignores case.
    Parsed result =
        parse({"--headless", "--frames", "3", "--screenshot=shot.PNG", "--clock", "1234", "--fail",
               "depth-format-invalid", "--caps", "ps=1.4,vs=3.0,vpc=0x10", "--no-state-cache", "--no-draw-reuse"});
    ASSERT_TRUE(result.ok) << result.error;
    const port::Options& o = result.options;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 3u);
    EXPECT_EQ(o.screenshot, "shot.PNG");
    EXPECT_EQ(o.clock, 1234u);
    EXPECT_EQ(o.fail, port::FailStep::DepthFormatInvalid);
    // The two macros put different tags in the high word, 0xFFFF0104 for pixel shader 1.4 and
    // 0xFFFE0300 for vertex shader 3.0, so mixing up the two kinds would show here.
    EXPECT_EQ(o.pixelShaderVersion, static_cast<uint32_t>(D3DPS_VERSION(1, 4)));
    EXPECT_EQ(o.vertexShaderVersion, static_cast<uint32_t>(D3DVS_VERSION(3, 0)));
    EXPECT_EQ(o.vertexProcessingCaps, 16u);
    EXPECT_TRUE(o.noStateCache);
    EXPECT_TRUE(o.noDrawReuse);
    EXPECT_FALSE(o.help);
    EXPECT_TRUE(result.rest.empty());
}

TEST(PortOptions, FailStepsByName) {
    // One name, depth-format, is a prefix of another, so names have to be compared whole.
    struct Case {
        const char* name;
        port::FailStep step;
    } cases[] = {
        {"direct3d", port::FailStep::Direct3D},
        {"display-mode", port::FailStep::DisplayMode},
        {"depth-format", port::FailStep::DepthFormat},
        {"depth-format-invalid", port::FailStep::DepthFormatInvalid},
        {"caps", port::FailStep::Caps},
        {"device", port::FailStep::Device},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Parsed result = parse({"--fail", test.name});
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.options.fail, test.step);
    }
}

TEST(PortOptions, KeysExpandToVirtualKeysInTypingOrder) {
    // Case is ignored and name*count repeats a key. Letters and digits use their ASCII codes as
    // virtual keys, with letters in upper case, so a becomes 'A'.
    Parsed result = parse({"--keys", "left*3,right,Escape,space,a,z,0,9,f1,f12"});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_THAT(result.options.keys, ::testing::ElementsAre(VK_LEFT, VK_LEFT, VK_LEFT, VK_RIGHT, VK_ESCAPE, VK_SPACE,
                                                            'A', 'Z', '0', '9', VK_F1, VK_F12));
    EXPECT_EQ(parse({"--keys", "right*88"}).options.keys.size(), 88u);
}

TEST(PortOptions, OtherArgumentsAreLeftForTheProgram) {
    // Plain words and single-dash arguments go to rest in order. The bare -- is dropped and ends
    // option parsing, so the --frames after it is ordinary text and its value x is not checked.
    Parsed result = parse({"scene.obj", "--headless", "-v", "--", "--frames", "x"});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.options.headless);
    EXPECT_THAT(result.rest, ::testing::ElementsAre("scene.obj", "-v", "--frames", "x"));
}

TEST(PortOptions, HelpIsAFlagAndNamesEveryOption) {
    Parsed result = parse({"--help"});
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.options.help);
    std::string help = port::optionsHelp();
    // A new option has to be added to this list by hand before its help text is checked.
    for (const char* name : {"--headless", "--frames", "--screenshot", "--clock", "--keys", "--fail", "--caps",
                             "--no-state-cache", "--no-draw-reuse"})
        EXPECT_THAT(help, ::testing::HasSubstr(name));
}

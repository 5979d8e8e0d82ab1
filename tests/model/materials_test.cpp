// The material library: records, defaults, the shininess scale, lookups.
#include "model_fixture.h"

namespace {

class Materials : public ModelFiles {};

TEST_F(Materials, LibraryGivesADefaultRecordAndOnePerMaterial) {
    write("lib.mtl",
          "Kd 0.1 0.2 0.3\n" // before any newmtl: the default record
          "newmtl red\nKd 1 0 0\nKa 0.5 0.5 0.5\nNs 1000\n"
          "newmtl blue\nKs 0 0 1\nNi 500\nKe 9 9 9\nillum 2\n");
    std::string path = write("m.obj",
                             "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl blue\nf 1 2 3\n"
                             "g a\nf 1 2 3\ng b\nusemtl red\nf 1 2 3\ng c\nusemtl nothing\n");
    ObjModel m;
    ASSERT_EQ(m.load(path.c_str()), 0);
    EXPECT_EQ(m.mtlLibName, "lib.mtl");
    ASSERT_EQ(m.numMaterials, 3u);
    const auto& t = *m.materials;
    EXPECT_EQ(t[0].name, "default");
    EXPECT_EQ(t[1].name, "red");
    EXPECT_EQ(t[2].name, "blue");
    EXPECT_EQ(m.findMaterial("red"), 1u);
    EXPECT_EQ(m.findMaterial("blue"), 2u);
    EXPECT_EQ(m.findMaterial("Red"), 0u);
    EXPECT_EQ(m.findMaterial("default"), 0u);

    struct Expect {
        const ObjMaterial& m;
        D3DCOLORVALUE diffuse, ambient, specular;
        float power;
    };
    const Expect expects[] = {
        {t[0], {0.1f, 0.2f, 0.3f, 1}, {0.2f, 0.2f, 0.2f, 1}, {0, 0, 0, 1}, 65.0f},
        {t[1], {1, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 1}, 128.0f},
        {t[2], {0.8f, 0.8f, 0.8f, 1}, {0.2f, 0.2f, 0.2f, 1}, {0, 0, 1, 1}, 64.0f},
    };
    auto same = [](const D3DCOLORVALUE& a, const D3DCOLORVALUE& b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.m.name);
        EXPECT_TRUE(same(e.m.material.Diffuse, e.diffuse));
        EXPECT_TRUE(same(e.m.material.Ambient, e.ambient));
        EXPECT_TRUE(same(e.m.material.Specular, e.specular));
        EXPECT_TRUE(same(e.m.material.Emissive, D3DCOLORVALUE{0, 0, 0, 0}));
        EXPECT_EQ(e.m.material.Power, e.power);
    }
    // usemtl binds to the current group; a later group takes the current
    // material; an unknown name gives the default record.
    EXPECT_EQ(m.findGroup("default")->materialIndex, 2);
    EXPECT_EQ(m.findGroup(" a")->materialIndex, 2);
    EXPECT_EQ(m.findGroup(" b")->materialIndex, 1);
    EXPECT_EQ(m.findGroup(" c")->materialIndex, 0);
}

TEST_F(Materials, PowerIsRoundedTwiceLikeTheProgramAlwaysDid) {
    // 65 * 0.001 rounded to a float, then times 128 rounded again.
    write("lib.mtl", "newmtl a\nNs 96.078431\nnewmtl b\nNs x\n");
    std::string path = write("m.obj", "mtllib lib.mtl\n");
    ObjModel m;
    ASSERT_EQ(m.load(path.c_str()), 0);
    float p = 96.078431f;
    p = static_cast<float>(p * 0.001);
    p = static_cast<float>(p * 128.0);
    EXPECT_EQ((*m.materials)[1].material.Power, p);
    float kept = static_cast<float>(static_cast<float>(65.0f * 0.001) * 128.0);
    EXPECT_EQ((*m.materials)[2].material.Power, kept); // no number: 65 is scaled
}

TEST_F(Materials, NamesTakeTheSecondWordAndValuesDoNotLeakIntoNewRecords) {
    // A colour line with a fourth value: the count pass reads the numbers as
    // the reading pass does, so "newx" is a new material in both.
    write("lib.mtl", "newmtl  one two\nKd 0.5 0.5 0.5 newx\nKd 1 1 1\n");
    std::string path = write("m.obj", "mtllib first lib.mtl\n");
    ObjModel m;
    ASSERT_EQ(m.load(path.c_str()), 0);
    EXPECT_EQ(m.mtlLibName, "lib.mtl");
    ASSERT_EQ(m.numMaterials, 3u);
    EXPECT_EQ((*m.materials)[1].name, "two");
    EXPECT_EQ((*m.materials)[1].material.Diffuse.r, 0.5f);
    EXPECT_EQ((*m.materials)[2].name, "\n"); // no word after "newx": the line stays
    EXPECT_EQ((*m.materials)[2].material.Diffuse.r, 1.0f);
}

TEST(DirectoryOf, KeepsEverythingUpToTheLastSlash) {
    struct Case {
        const char* path;
        const char* dir;
    };
    const Case cases[] = {
        {"./data/beethoven.obj", "./data/"}, {"model.obj", ""}, {"/a/b/", "/a/b/"}, {"c:\\x\\y.obj", ""}, {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(directoryOf(c.path), c.dir) << c.path;
}

} // namespace

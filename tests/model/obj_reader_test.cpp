// The OBJ reader on small files whose right reading is known by hand.
#include "model_fixture.h"

#include <gmock/gmock.h>

#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ObjReader : public ModelFiles {
protected:
    // Loads text; the model stays alive in m_model.
    int load(const std::string& text) {
        m_path = write("model.obj", text);
        return m_model.load(m_path.c_str());
    }

    std::vector<std::vector<int>> positionIndices() const {
        std::vector<std::vector<int>> out;
        for (uint32_t i = 0; i < m_model.numTriangles; ++i) {
            const auto& p = m_model.triangles[i].positionIndex;
            out.push_back({p[0], p[1], p[2]});
        }
        return out;
    }

    std::vector<std::string> groupNames() const {
        std::vector<std::string> out;
        for (const ObjGroup* g = m_model.groups.get(); g; g = g->next.get()) out.push_back(g->name);
        return out;
    }

    std::vector<int> groupTriangles(const char* name) {
        ObjGroup* g = m_model.findGroup(name);
        if (!g) return {};
        return std::vector<int>(g->triangleIndices.begin(), g->triangleIndices.begin() + g->numTriangles);
    }

    ObjModel m_model;
    std::string m_path;
};

const char* kFive = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 2 0\n";

TEST_F(ObjReader, EmptyFileHasOnlyTheDefaultGroup) {
    ASSERT_EQ(load(""), 0);
    EXPECT_THAT(groupNames(), ElementsAre("default"));
    EXPECT_EQ(m_model.numPositions, 0u);
    EXPECT_EQ(m_model.numTriangles, 0u);
    EXPECT_TRUE(m_model.faceNormals.has_value());
    EXPECT_TRUE(m_model.normals.has_value());
    EXPECT_FALSE(m_model.materials.has_value());
}

TEST_F(ObjReader, FacesBecomeFansInTheirCornerOrder) {
    struct Case {
        const char* faces;
        std::vector<std::vector<int>> triangles;
    };
    const Case cases[] = {
        {"f 1 2 3 4 5\n", {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}},
        {"f 1 2\n3 4\n", {{0, 1, 2}, {0, 2, 3}}},     // a face across lines
        {"f 1 2 3\nf 3 4 5", {{0, 1, 2}, {2, 3, 4}}}, // no final line feed
        {"f -5 -4 -3 -1\n", {{0, 1, 2}, {0, 2, 4}}},  // from the last position
        {"f 1 2\nf 3 4 5\n", {{2, 3, 4}}},            // fewer than three corners
        {"f 1\nf\ng x\nf 1 2 3\n", {{0, 1, 2}}},
        {"f 1/1 2/2 3/3\n", {{0, 1, 2}}}, // no vt lines: not checked
        {"f 1\t2 3 4\n", {{0, 2, 3}}},    // a tab does not end a corner skip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faces);
        ObjModel fresh;
        m_path = write("model.obj", std::string(kFive) + c.faces);
        ASSERT_EQ(fresh.load(m_path.c_str()), 0);
        std::swap(m_model.triangles, fresh.triangles);
        m_model.numTriangles = fresh.numTriangles;
        EXPECT_EQ(positionIndices(), c.triangles);
    }
}

TEST_F(ObjReader, FirstCornerDecidesTheFormOfTheFace) {
    ASSERT_EQ(load(std::string(kFive) + "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\nvn 1 0 0\nvn 0 1 0\n"
                                        "f 1/3/2 2/2/3 3/1/1 4\n" // later corner converts one number: the rest is kept
                                        "f 1//3 2//2 3//1\n"
                                        "f 1/2 2/3 3/1\n"),
              0);
    ASSERT_EQ(m_model.numTriangles, 4u);
    const ObjTriangle* t = m_model.triangles.data();
    EXPECT_THAT(t[0].texCoordIndex, ElementsAre(2, 1, 0));
    EXPECT_THAT(t[0].normalIndex, ElementsAre(1, 2, 0));
    EXPECT_THAT(t[1].positionIndex, ElementsAre(0, 2, 3));
    EXPECT_THAT(t[1].texCoordIndex, ElementsAre(2, 0, 0)); // 4 kept the 1/1 of the corner before
    EXPECT_THAT(t[2].normalIndex, ElementsAre(2, 1, 0));
    EXPECT_THAT(t[2].texCoordIndex, ElementsAre(0, 0, 0)); // not given by the form
    EXPECT_THAT(t[3].texCoordIndex, ElementsAre(1, 2, 0));
}

TEST_F(ObjReader, IndicesCountFromTheStartOfTheirVertexBlock) {
    ASSERT_EQ(load("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\n"
                   "v 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\nf 1 2 3\nf -1 -2 -3\n"),
              0);
    EXPECT_EQ(positionIndices(), (std::vector<std::vector<int>>{{0, 1, 2}, {4, 5, 6}, {7, 6, 5}}));
}

TEST_F(ObjReader, GroupsAreNewestFirstAndNamedByTheRestOfTheLine) {
    ASSERT_EQ(load(std::string(kFive) + "f 1 2 3\ng head\nf 1 2 3\ng\nf 2 3 4\ng head\nf 3 4 5\ng\tlast"), 0);
    // The blank after the keyword belongs to the name; the last group line
    // has no line feed and loses its last real character.
    EXPECT_THAT(groupNames(), ElementsAre("\tlas", "", " head", "default"));
    EXPECT_THAT(groupTriangles(" head"), ElementsAre(1, 3));
    EXPECT_THAT(groupTriangles(""), ElementsAre(2));
    EXPECT_THAT(groupTriangles("default"), ElementsAre(0));
    EXPECT_EQ(m_model.numGroups, 4u);
}

TEST_F(ObjReader, CrLfFilesReadAsLfFiles) {
    const std::string lf = std::string(kFive) + "g part\nusemtl red\nf 1 2 3\ng other one\nf 3 4 5\n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ObjModel a, b;
    ASSERT_EQ(a.load(write("lf.obj", lf).c_str()), 0);
    ASSERT_EQ(b.load(write("crlf.obj", crlf).c_str()), 0);
    b.objPath = a.objPath;
    expectSameModel(a, b);
    EXPECT_NE(a.findGroup(" part"), nullptr);
    EXPECT_NE(b.findGroup(" other one"), nullptr);
    ObjModel c;
    ASSERT_EQ(c.load(write("cr.obj", "g lone\r\r\n").c_str()), 0);
    EXPECT_NE(c.findGroup(" lone\r"), nullptr); // a CR without its LF is text
}

TEST_F(ObjReader, LongTokensAndCommentsAreReadInPieces) {
    // A 127-character comment line leaves its rest to be read as tokens.
    std::string comment = "# " + std::string(126, 'c') + "f 1 2 3\n";
    // A 128-character keyword: its last character is read with the line.
    std::string longToken = std::string(128, 'g') + " tail\n";
    ASSERT_EQ(load(std::string(kFive) + comment + longToken + "# short f 1 2 3\n"), 0);
    EXPECT_EQ(positionIndices(), (std::vector<std::vector<int>>{{0, 1, 2}}));
    EXPECT_THAT(groupNames(), ElementsAre("g tail", "default"));
}

TEST_F(ObjReader, VertexLinesReadOnlyTheirOwnValues) {
    ASSERT_EQ(load("v 1 2 3 4\nvt 0.5 0.25 9\nvn 0 0 1\nvx 1 2 3 4 5 6 7 8 9\nv 4 5\nv 7 8 9 f 1 2 3\n"), 0);
    EXPECT_EQ(m_model.numPositions, 3u);
    EXPECT_EQ(m_model.positions[1].x, 4.0f);
    EXPECT_EQ(m_model.positions[1].z, 0.0f); // not converted: the value stays
    EXPECT_EQ(m_model.positions[2].z, 9.0f);
    EXPECT_EQ(m_model.numTexCoords, 1u);
    EXPECT_EQ((*m_model.texCoords)[0].v, 0.25f);
    // A face after a vertex line's values is a face, in the count pass too.
    EXPECT_EQ(positionIndices(), (std::vector<std::vector<int>>{{0, 1, 2}}));
    // A vx line overwrites the vn line's entry: both count from 0.
    EXPECT_EQ(m_model.numNormals, 1u);
    EXPECT_EQ(m_model.numVx, 1u);
    EXPECT_EQ((*m_model.normals)[0].z, 3.0f);
    EXPECT_EQ((*m_model.vxVectorB)[0].y, 8.0f);
}

TEST_F(ObjReader, MoreNormalLinesThanVxLinesFitTheNormals) {
    ASSERT_EQ(load("v 0 0 0\nv 1 0 0\nv 0 1 0\nvx 9 9 9 1 1 1 2 2 2\nvn 0 0 1\nvn 0 1 0\nvn 1 0 0\nf 1//1 2//1 3//1\n"),
              0);
    ASSERT_TRUE(m_model.normals.has_value());
    EXPECT_EQ(m_model.normals->size(), 3u);
    EXPECT_EQ((*m_model.normals)[2].x, 1.0f);
    EXPECT_EQ((*m_model.normals)[0].z, 1.0f);
}

TEST_F(ObjReader, IndicesOutsideTheirArraysFailTheLoad) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", ":4: face index 4 out of range"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2\n0\n", ":5: face index 0 out of range"},
        {"v 0 0 0\nv 1 0 0\nf 1 2 -3\n", ":3: face index -3 out of range"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\n\nf 1/1 2/2 3/1\n", ":6: face index 2 out of range"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1// 2//1 3//1\n", ":5: face index 0 out of range"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nvx 0 0 1 0 0 0 0 0 0\nvn 0 0 1\nvn 0 0 1\nf 1//1 2//2 3//1\n",
         ":7: face index 2 out of range"},              // vx vectors have one entry
        {"f 1 2 3\n", ":1: face index 1 out of range"}, // no positions at all
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nv 0 0 0\nf 1 2 3\n", ":6: face index 2 out of range"},
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999999\n", ":4: face index 1215752191 out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ObjModel m;
        std::string path = write("bad.obj", c.text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(m.load(path.c_str()), -1);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, path + c.message + "\n");
        // Nothing of what was read stays.
        EXPECT_EQ(m.numPositions, 0u);
        EXPECT_EQ(m.numTriangles, 0u);
        EXPECT_EQ(m.numGroups, 0u);
        EXPECT_EQ(m.groups, nullptr);
        EXPECT_TRUE(m.positions.empty());
        EXPECT_FALSE(m.normals.has_value());
        EXPECT_EQ(m.objPath, "");
    }
}

TEST_F(ObjReader, MissingFileIsReportedAndLeavesTheModelAlone) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(m_model.load((m_dir + "/none.obj").c_str()), -1);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr(m_dir + "/none.obj: cannot open: No such file or directory\n"));
    EXPECT_EQ(m_model.objPath, "");
    EXPECT_EQ(m_model.groups, nullptr);
}

TEST_F(ObjReader, UnreadableFileIsAFailureNotAnEmptyModel) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(m_model.load(m_dir.c_str()), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), m_dir + ": cannot read: Is a directory\n");
    EXPECT_EQ(m_model.groups, nullptr);

    std::filesystem::create_directory(m_dir + "/lib");
    std::string path = write("m.obj", "mtllib lib\n");
    EXPECT_EXIT(
        {
            ObjModel m;
            m.load(path.c_str());
        },
        ::testing::ExitedWithCode(1), "m.obj:1: cannot open material library .*/lib': Is a directory");
}

TEST_F(ObjReader, UnknownVertexKeywordEndsTheProcess) {
    std::string path = write("vp.obj", "v 1 2 3\n# note\n\tvp 1 2\n");
    EXPECT_EXIT(
        {
            ObjModel m;
            m.load(path.c_str());
        },
        ::testing::ExitedWithCode(1), path + ":3: unknown vertex keyword 'vp'");
}

TEST_F(ObjReader, MissingMaterialLibraryEndsTheProcess) {
    std::string path = write("m.obj", "v 1 2 3\nmtllib  gone.mtl\n");
    EXPECT_EXIT(
        {
            ObjModel m;
            m.load(path.c_str());
        },
        ::testing::ExitedWithCode(1), path + ":2: cannot open material library '" + m_dir + "/gone.mtl'");
}

TEST_F(ObjReader, ReleaseEmptiesTheModelAndTheGroupList) {
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (int i = 0; i < 3000; ++i) text += "g g" + std::to_string(i) + "\nf 1 2 3\n";
    ASSERT_EQ(load(text), 0);
    EXPECT_EQ(m_model.numGroups, 3001u);
    m_model.release();
    EXPECT_EQ(m_model.groups, nullptr);
    EXPECT_EQ(m_model.numGroups, 0u);
    EXPECT_EQ(m_model.numTriangles, 0u);
    EXPECT_FALSE(m_model.faceNormals.has_value());
}

} // namespace

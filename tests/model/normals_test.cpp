// Face normals, vertex normals and size normalisation on hand-made models.
#include "model_fixture.h"

#include <array>
#include <cmath>

namespace {

void fill(ObjModel& m, std::vector<Vec3> positions, std::vector<std::array<int, 3>> faces) {
    m.numPositions = static_cast<uint32_t>(positions.size());
    m.positions.assign(positions.begin(), positions.end());
    m.numTriangles = static_cast<uint32_t>(faces.size());
    m.triangles.assign(faces.size(), ObjTriangle{});
    for (size_t i = 0; i < faces.size(); ++i)
        for (int c = 0; c < 3; ++c) m.triangles[i].positionIndex[c] = faces[i][static_cast<size_t>(c)];
}

void expectVec(const Vec3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

TEST(FaceNormals, FollowTheCornerOrderAndKeepTheSquaredLength) {
    struct Case {
        std::vector<Vec3> corners;
        Vec3 normal;
        float lengthSq;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}, 1},
        {{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 0, -1}, 1},
        {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {0, 0, 1}, 16},
        {{{1, 1, 1}, {1, 1, 1}, {0, 3, 0}}, {0, 0, 0}, 0}, // two equal corners
    };
    for (const Case& c : cases) {
        ObjModel m;
        fill(m, c.corners, {{0, 1, 2}});
        m.computeFaceNormals();
        ASSERT_EQ(m.numFaceNormals, 1u);
        expectVec((*m.faceNormals)[0], c.normal.x, c.normal.y, c.normal.z);
        EXPECT_EQ(m.triangles[0].faceNormalLengthSq, c.lengthSq);
        EXPECT_EQ(m.triangles[0].faceNormalIndex, 0);
    }
}

TEST(VertexNormals, AverageTheFaceNormalsOfEachPosition) {
    // Position 0 is shared by a +Z and a +X triangle, position 5 by two
    // opposite ones, position 6 by none, 7 and 8 only by the degenerate one.
    ObjModel m;
    fill(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 1, 0}, {5, 5, 5}, {9, 9, 9}, {2, 2, 2}, {2, 2, 2}},
         {{0, 1, 2}, {0, 3, 4}, {5, 1, 2}, {5, 2, 1}, {7, 8, 7}});
    m.computeFaceNormals();
    m.computeVertexNormals();
    ASSERT_EQ(m.numNormals, 9u);
    const auto& n = *m.normals;
    expectVec(n[0], 0.70710677f, 0, 0.70710677f);
    expectVec(n[5], 0, 0, 0);
    expectVec(n[6], 0, 0, 0);
    expectVec(n[7], 0, 0, 0);
    for (uint32_t i = 0; i < m.numTriangles; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m.triangles[i].normalIndex[c], m.triangles[i].positionIndex[c]);
}

TEST(VertexNormals, ModelWithoutTrianglesGetsZeroNormals) {
    ObjModel m;
    fill(m, {{1, 2, 3}, {4, 5, 6}}, {});
    m.computeFaceNormals();
    m.computeVertexNormals();
    EXPECT_TRUE(m.faceNormals.has_value());
    EXPECT_EQ(m.faceNormals->size(), 0u);
    ASSERT_EQ(m.numNormals, 2u);
    expectVec((*m.normals)[1], 0, 0, 0);
}

TEST(NormalizeSize, CentresTheBoxAndMakesItsLongestSideTen) {
    struct Case {
        std::vector<Vec3> in, out;
    };
    const Case cases[] = {
        {{{-1, -2, -3}, {3, 2, 1}}, {{-5, -5, -5}, {5, 5, 5}}},
        {{{0, 0, 0}, {2, 1, 4}}, {{-2.5f, -1.25f, -5}, {2.5f, 1.25f, 5}}},
        {{{0, 0, 0}, {4, 1, 2}}, {{-5, -1.25f, -2.5f}, {5, 1.25f, 2.5f}}},
        // One point: centred, not scaled (no infinity, no NaN).
        {{{3, -4, 7}}, {{0, 0, 0}}},
        {{{1, 1, 1}, {1, 1, 1}}, {{0, 0, 0}, {0, 0, 0}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.size());
        ObjModel m;
        fill(m, c.in, {});
        m.normalizeSize();
        ASSERT_EQ(m.positions.size(), c.out.size());
        for (size_t i = 0; i < c.out.size(); ++i) {
            EXPECT_EQ(m.positions[i].x, c.out[i].x);
            EXPECT_EQ(m.positions[i].y, c.out[i].y);
            EXPECT_EQ(m.positions[i].z, c.out[i].z);
        }
    }
}

TEST(NormalizeSize, LeavesNormalsAndTexCoordsAlone) {
    ObjModel m;
    fill(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    m.computeFaceNormals();
    m.computeVertexNormals();
    float before = m.triangles[0].faceNormalLengthSq;
    m.normalizeSize();
    EXPECT_EQ(m.triangles[0].faceNormalLengthSq, before);
    expectVec((*m.normals)[0], 0, 0, 1);
    expectVec((*m.faceNormals)[0], 0, 0, 1);
}

TEST(Vec3, NormalizeKeepsZeroAndScalesAnyPositiveLength) {
    Vec3 zero = {0, 0, 0};
    vec3Normalize(zero);
    expectVec(zero, 0, 0, 0);
    Vec3 tiny = {1e-15f, 0, 0};
    vec3Normalize(tiny);
    EXPECT_FLOAT_EQ(tiny.x, 1.0f);
    Vec3 a = {1, 2, 3};
    vec3Add(a, {1, 1, 1});
    expectVec(a, 2, 3, 4);
    expectVec(vec3Cross({1, 0, 0}, {0, 1, 0}), 0, 0, 1);
    EXPECT_EQ(vec3Dot({1, 2, 3}, {4, 5, 6}), 32.0f);
}

} // namespace

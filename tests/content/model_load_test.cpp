// The committed model through the demo's own reader, as start-up reads it:
// the group and material the file names come out as the reader defines
// them, and the triangles it builds face outwards, which is what the
// effect's counter-clockwise culling needs.

#include "model/obj_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(ModelLoad, ReadsTheBunnyWithItsGroupAndMaterial) {
    ObjModel model;
    const std::string path = std::string(DOF_SOURCE_DIR) + "/content/data/beethoven.obj";
    ASSERT_EQ(model.load(path.c_str()), 0);
    EXPECT_EQ(model.numPositions, 1839u);
    EXPECT_EQ(model.numTriangles, 3674u);
    EXPECT_EQ(model.numNormals, model.numPositions); // computed: the file has none

    // "g bunny" names the group " bunny": the separator belongs to the name.
    const ObjGroup* bunny = model.findGroup(" bunny");
    ASSERT_NE(bunny, nullptr);
    EXPECT_EQ(bunny->numTriangles, model.numTriangles);
    ASSERT_TRUE(model.materials.has_value());
    ASSERT_EQ(model.numMaterials, 2u); // the default record and ours
    ASSERT_EQ(bunny->materialIndex, 1);
    const ObjMaterial& m = (*model.materials)[1];
    EXPECT_EQ(m.name, "bunny");
    EXPECT_FLOAT_EQ(m.material.Diffuse.r, 0.86f);
    EXPECT_FLOAT_EQ(m.material.Power, 32.0f); // Ns 250 scaled by 0.128
    model.release();
}

TEST(ModelLoad, FacesAndNormalsPointOutwards) {
    ObjModel model;
    const std::string path = std::string(DOF_SOURCE_DIR) + "/content/data/beethoven.obj";
    ASSERT_EQ(model.load(path.c_str()), 0);
    model.normalizeSize();

    // Six times the enclosed volume, from the triangles as the reader
    // built them: positive when the face normals point out of the mesh.
    double volume6 = 0.0;
    for (const ObjTriangle& t : model.triangles) {
        const Vec3& a = model.positions[size_t(t.positionIndex[0])];
        const Vec3& b = model.positions[size_t(t.positionIndex[1])];
        const Vec3& c = model.positions[size_t(t.positionIndex[2])];
        volume6 += vec3Dot(a, vec3Cross(b, c));
    }
    EXPECT_GT(volume6, 0.0);

    // Every smooth vertex normal leans the way of the faces around it; one
    // that did not would light its corner from inside.
    ASSERT_TRUE(model.normals.has_value() && model.faceNormals.has_value());
    int against = 0;
    for (const ObjTriangle& t : model.triangles)
        for (int k = 0; k < 3; ++k)
            if (vec3Dot((*model.normals)[size_t(t.normalIndex[k])], (*model.faceNormals)[size_t(t.faceNormalIndex)]) <=
                0.0f)
                ++against;
    EXPECT_LT(against, int(model.numTriangles) / 100); // a few creases at most

    // The box the scene's distances are measured in: centred, longest side 10.
    Vec3 lo = model.positions[0], hi = lo;
    for (const Vec3& p : model.positions) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    EXPECT_NEAR(std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}), 10.0f, 1e-3f);
    EXPECT_NEAR(hi.y + lo.y, 0.0f, 1e-3f);
    model.release();
}

// dof-bunny2obj on packages of our own making: a tetrahedron with its cells
// wound outwards (as the real bunny's are) and the same wound inwards. The
// tool mirrors one axis, which turns the winding over, so each needs the
// opposite treatment; either way the reader must get a file it reads whole,
// with every face turned outwards in the demo's world.
TEST(Bunny2Obj, WritesAModelTheReaderTakesWithFacesOutwards) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        const char* cells;
    };
    const Case cases[] = {
        {"outward", "[[0,2,1],[0,1,3],[0,3,2],[1,2,3]]"},
        {"inward", "[[0,1,2],[0,3,1],[0,2,3],[1,3,2]]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fs::path(DOF_BINARY_DIR) / "bunny2obj_test";
        fs::remove_all(dir);
        fs::create_directories(dir / "package");
        fs::create_directories(dir / "out");
        {
            std::ofstream js(dir / "package" / "index.js");
            js << "exports.positions=[[0,0,0],[1,0,0],[0,1,0],[0,0,1]];\n"
               << "exports.cells=" << c.cells << ";\n";
        }
        const std::string command = std::string(DOF_BINARY_DIR) + "/bin/dof-bunny2obj " + (dir / "package").string() +
                                    " " + (dir / "out").string() + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;

        ObjModel model;
        ASSERT_EQ(model.load((dir / "out" / "beethoven.obj").string().c_str()), 0);
        ASSERT_EQ(model.numPositions, 4u);
        ASSERT_EQ(model.numTriangles, 4u);
        const ObjGroup* group = model.findGroup(" bunny");
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->numTriangles, 4u);
        EXPECT_EQ(group->materialIndex, 1);
        // Mirrored into the left-handed world: one axis negated.
        EXPECT_FLOAT_EQ(model.positions[1].x, -1.0f);
        EXPECT_FLOAT_EQ(model.positions[2].y, 1.0f);
        EXPECT_FLOAT_EQ(model.positions[3].z, 1.0f);

        // Every face normal points away from the tetrahedron's centre.
        const Vec3 centre = {-0.25f, 0.25f, 0.25f};
        for (uint32_t i = 0; i < model.numTriangles; ++i) {
            SCOPED_TRACE(i);
            const ObjTriangle& t = model.triangles[i];
            const Vec3 toFace = vec3Sub(model.positions[size_t(t.positionIndex[0])], centre);
            EXPECT_GT(vec3Dot((*model.faceNormals)[i], toFace), 0.0f);
        }
        model.release();
        fs::remove_all(dir);
    }
}

} // namespace

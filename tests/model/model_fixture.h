// Files for the reader tests, written into a fresh directory per test, and
// a field-by-field comparison of two models.
#pragma once

#include "obj_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

class ModelFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/dof-model-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string write(const std::string& name, const std::string& text) {
        std::string path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    std::string m_dir;
};

inline void expectSameModel(const ObjModel& a, const ObjModel& b) {
    auto sameBytes = [](const auto& x, const auto& y) {
        return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof x[0]) == 0);
    };
    auto sameOptional = [&](const auto& x, const auto& y) {
        return x.has_value() == y.has_value() && (!x || sameBytes(*x, *y));
    };
    EXPECT_EQ(a.objPath, b.objPath);
    EXPECT_EQ(a.mtlLibName, b.mtlLibName);
    EXPECT_EQ(a.numPositions, b.numPositions);
    EXPECT_TRUE(sameBytes(a.positions, b.positions)) << "positions";
    EXPECT_EQ(a.numNormals, b.numNormals);
    EXPECT_TRUE(sameOptional(a.normals, b.normals)) << "normals";
    EXPECT_EQ(a.numVx, b.numVx);
    EXPECT_TRUE(sameOptional(a.vxVectorA, b.vxVectorA)) << "vxVectorA";
    EXPECT_TRUE(sameOptional(a.vxVectorB, b.vxVectorB)) << "vxVectorB";
    EXPECT_EQ(a.numTexCoords, b.numTexCoords);
    EXPECT_TRUE(sameOptional(a.texCoords, b.texCoords)) << "texCoords";
    EXPECT_EQ(a.numFaceNormals, b.numFaceNormals);
    EXPECT_TRUE(sameOptional(a.faceNormals, b.faceNormals)) << "faceNormals";
    EXPECT_EQ(a.numTriangles, b.numTriangles);
    EXPECT_TRUE(sameBytes(a.triangles, b.triangles)) << "triangles";
    EXPECT_EQ(a.numMaterials, b.numMaterials);
    ASSERT_EQ(a.materials.has_value(), b.materials.has_value());
    if (a.materials) {
        ASSERT_EQ(a.materials->size(), b.materials->size());
        for (size_t i = 0; i < a.materials->size(); ++i) {
            EXPECT_EQ((*a.materials)[i].name, (*b.materials)[i].name) << "material " << i;
            EXPECT_EQ(std::memcmp(&(*a.materials)[i].material, &(*b.materials)[i].material, sizeof(D3DMATERIAL9)), 0)
                << "material " << i;
        }
    }
    EXPECT_EQ(a.numGroups, b.numGroups);
    const ObjGroup* ga = a.groups.get();
    const ObjGroup* gb = b.groups.get();
    for (; ga && gb; ga = ga->next.get(), gb = gb->next.get()) {
        EXPECT_EQ(ga->name, gb->name);
        EXPECT_EQ(ga->numTriangles, gb->numTriangles) << ga->name;
        EXPECT_TRUE(sameBytes(ga->triangleIndices, gb->triangleIndices)) << ga->name;
        EXPECT_EQ(ga->materialIndex, gb->materialIndex) << ga->name;
    }
    EXPECT_EQ(ga, nullptr);
    EXPECT_EQ(gb, nullptr);
}

// The matrix functions the scene calls, checked against the values its
// camera and projection are known to produce, plus the platform's promises
// that every function returns its output and may write over its input.
#include <d3dx9.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

void expectNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance = 1e-6f) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_NEAR(actual.m[i][j], expected.m[i][j], tolerance) << "element _" << i + 1 << j + 1;
        }
    }
}

D3DXMATRIX sample() { return D3DXMATRIX(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16); }

TEST(D3dxMath, SceneMatrices) {
    struct Case {
        const char* name;
        D3DXMATRIX* (*build)(D3DXMATRIX* out);
        D3DXMATRIX expected;
    };
    // cot(22.5 rad), 40/37 and -120/37 are the demo's projection; the eye at
    // tick 0 sits 24 out on x and 7 above the target, so the view axes are
    // multiples of 1/25.
    const Case cases[] = {
        {"projection 45 rad, 1:1, 3..40",
         [](D3DXMATRIX* out) { return D3DXMatrixPerspectiveFovLH(out, 45.0f, 1.0f, 3.0f, 40.0f); },
         D3DXMATRIX(1.7925910f, 0, 0, 0, 0, 1.7925910f, 0, 0, 0, 0, 40.0f / 37, 1, 0, 0, -120.0f / 37, 0)},
        {"projection, aspect 2 halves x",
         [](D3DXMATRIX* out) { return D3DXMatrixPerspectiveFovLH(out, D3DX_PI / 2, 2.0f, 1.0f, 2.0f); },
         D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 1, 0, 0, -2, 0)},
        {"view from (24, 5, 0) at (0, -2, 0)",
         [](D3DXMATRIX* out) {
             D3DXVECTOR3 eye(24, 5, 0), at(0, -2, 0), up(0, 1, 0);
             return D3DXMatrixLookAtLH(out, &eye, &at, &up);
         },
         D3DXMATRIX(0, -0.28f, -0.96f, 0, 0, 0.96f, -0.28f, 0, 1, 0, 0, 0, 0, 1.92f, 24.44f, 1)},
        {"translation in the fourth row", [](D3DXMATRIX* out) { return D3DXMatrixTranslation(out, 12, -3, 0.5f); },
         D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 12, -3, 0.5f, 1)},
        {"transpose in place",
         [](D3DXMATRIX* out) {
             *out = sample();
             return D3DXMatrixTranspose(out, out);
         },
         D3DXMATRIX(1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16)},
        {"identity", [](D3DXMATRIX* out) { return D3DXMatrixIdentity(out); },
         D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
        {"scaling", [](D3DXMATRIX* out) { return D3DXMatrixScaling(out, 2, 3, 4); },
         D3DXMATRIX(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1)},
        {"rotation y by pi/2 takes +x to -z", [](D3DXMATRIX* out) { return D3DXMatrixRotationY(out, D3DX_PI / 2); },
         D3DXMATRIX(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1)},
        {"rotation x by pi/2 takes +y to +z", [](D3DXMATRIX* out) { return D3DXMatrixRotationX(out, D3DX_PI / 2); },
         D3DXMATRIX(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1)},
        {"rotation z by pi/2 takes +x to +y", [](D3DXMATRIX* out) { return D3DXMatrixRotationZ(out, D3DX_PI / 2); },
         D3DXMATRIX(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
        {"ortho 4 x 2, 1..3", [](D3DXMATRIX* out) { return D3DXMatrixOrthoLH(out, 4, 2, 1, 3); },
         D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, -0.5f, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX out;
        EXPECT_EQ(c.build(&out), &out);
        expectNear(out, c.expected, 4e-6f);
    }
}

TEST(D3dxMath, ProjectionMapsNearAndFarToZeroAndOne) {
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 45.0f, 1.0f, 3.0f, 40.0f);
    struct Case {
        float z;
        float depth;
    };
    const Case cases[] = {{3.0f, 0.0f}, {40.0f, 1.0f}, {25.0f, (25.0f - 3.0f) * 40.0f / (37.0f * 25.0f)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        D3DXVECTOR4 point(0, 0, c.z, 1), clip;
        D3DXVec4Transform(&clip, &point, &projection);
        EXPECT_FLOAT_EQ(clip.w, c.z);
        EXPECT_NEAR(clip.z / clip.w, c.depth, 1e-6f);
    }
}

TEST(D3dxMath, ViewPutsEyeAtOriginAndTargetOnPositiveZ) {
    D3DXVECTOR3 eye(24, 5, 0), at(0, -2, 0), up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXVECTOR3 e, t;
    D3DXVec3TransformCoord(&e, &eye, &view);
    D3DXVec3TransformCoord(&t, &at, &view);
    EXPECT_NEAR(D3DXVec3Length(&e), 0.0f, 1e-5f);
    EXPECT_NEAR(t.x, 0.0f, 1e-5f);
    EXPECT_NEAR(t.y, 0.0f, 1e-5f);
    EXPECT_NEAR(t.z, 25.0f, 1e-5f);
}

TEST(D3dxMath, CameraDirectionNormalisedOverFourComponents) {
    D3DXVECTOR4 direction(-24, -7, 0, -1);
    D3DXVECTOR4* result = D3DXVec4Normalize(&direction, &direction);
    EXPECT_EQ(result, &direction);
    const float root = std::sqrt(626.0f);
    EXPECT_FLOAT_EQ(direction.x, -24 / root);
    EXPECT_FLOAT_EQ(direction.y, -7 / root);
    EXPECT_FLOAT_EQ(direction.z, 0.0f);
    EXPECT_FLOAT_EQ(direction.w, -1 / root);
    EXPECT_NEAR(direction.x, -0.95923f, 1e-5f);
    EXPECT_NEAR(direction.w, -0.03997f, 1e-5f);

    // A zero vector has no direction; it stays zero rather than NaN.
    D3DXVECTOR4 zero(0, 0, 0, 0), normalised;
    D3DXVec4Normalize(&normalised, &zero);
    EXPECT_EQ(normalised, zero);
}

TEST(D3dxMath, MultiplyIsRowVectorOrderAndMayAlias) {
    D3DXMATRIX world, view, both;
    D3DXMatrixTranslation(&world, 1, 2, 3);
    D3DXMatrixRotationY(&view, D3DX_PI / 2);
    EXPECT_EQ(D3DXMatrixMultiply(&both, &world, &view), &both);

    // Translate first, then rotate: (0,0,0) goes to (1,2,3), then +x to -z.
    D3DXVECTOR3 origin(0, 0, 0), moved;
    D3DXVec3TransformCoord(&moved, &origin, &both);
    EXPECT_NEAR(moved.x, 3.0f, 1e-6f);
    EXPECT_NEAR(moved.y, 2.0f, 1e-6f);
    EXPECT_NEAR(moved.z, -1.0f, 1e-6f);

    const D3DXMATRIX a = sample();
    D3DXMATRIX b;
    D3DXMatrixTranspose(&b, &a);
    const D3DXMATRIX expected = a * b;
    struct Case {
        const char* name;
        D3DXMATRIX left, right;
        bool outIsLeft;
    };
    const Case cases[] = {{"out is the left operand", a, b, true}, {"out is the right operand", a, b, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX left = c.left, right = c.right;
        D3DXMATRIX* out = c.outIsLeft ? &left : &right;
        EXPECT_EQ(D3DXMatrixMultiply(out, &left, &right), out);
        EXPECT_EQ(*out, expected);
    }
    D3DXMATRIX square = a;
    D3DXMatrixMultiply(&square, &square, &square);
    EXPECT_EQ(square, a * a);

    D3DXMATRIX accumulated = a;
    accumulated *= b;
    EXPECT_EQ(accumulated, expected);
    EXPECT_EQ(expected._11, 1 * 1 + 2 * 2 + 3 * 3 + 4 * 4);
}

TEST(D3dxMath, InverseUndoesAndRefusesSingular) {
    D3DXVECTOR3 eye(24, 5, 0), at(0, -2, 0), up(0, 1, 0);
    D3DXMATRIX view, inverse, projection;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 45.0f, 1.0f, 3.0f, 40.0f);
    const D3DXMATRIX m = view * projection;
    FLOAT determinant = 0;
    ASSERT_EQ(D3DXMatrixInverse(&inverse, &determinant, &m), &inverse);
    EXPECT_NE(determinant, 0.0f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    expectNear(m * inverse, identity, 1e-5f);

    // A singular matrix leaves both outputs alone, the determinant too.
    D3DXMATRIX singular = sample(); // rows in arithmetic progression
    D3DXMATRIX untouched = identity;
    const FLOAT before = determinant;
    EXPECT_EQ(D3DXMatrixInverse(&untouched, &determinant, &singular), nullptr);
    EXPECT_EQ(determinant, before);
    EXPECT_EQ(untouched, identity);
}

TEST(D3dxMath, VectorHelpers) {
    D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), z;
    EXPECT_EQ(*D3DXVec3Cross(&z, &x, &y), D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(D3DXVec3Dot(&x, &y), 0.0f);
    D3DXVECTOR3 v(3, 0, 4);
    EXPECT_EQ(D3DXVec3Length(&v), 5.0f);
    D3DXVec3Normalize(&v, &v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);

    D3DXMATRIX move;
    D3DXMatrixTranslation(&move, 5, 5, 5);
    D3DXVECTOR3 normal(0, 1, 0);
    D3DXVec3TransformNormal(&normal, &normal, &move);
    EXPECT_EQ(normal, D3DXVECTOR3(0, 1, 0)); // directions ignore translation
}

} // namespace

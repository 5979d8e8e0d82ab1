// D3DX9 vector and matrix functions in Direct3D's row-vector, left-handed
// convention: a point is a row vector multiplied on the left, the
// translation is the fourth row, and projections map depth to 0..1.
//
// Every function may be called with its output aliasing an input (the
// scene multiplies into one of its own operands), so each one computes
// into a local and stores the result last.
#include <d3dx9math.h>

#include <cmath>

namespace {

D3DXMATRIX product(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
        }
    }
    return r;
}

D3DXMATRIX identity() {
    return D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// A zero vector stays zero instead of turning into NaNs, which would
// poison every matrix built from it.
D3DXVECTOR3 normalized(const D3DXVECTOR3& v) {
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f) return D3DXVECTOR3(0, 0, 0);
    return D3DXVECTOR3(v.x / length, v.y / length, v.z / length);
}

D3DXVECTOR3 cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

} // namespace

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const { return product(*this, other); }

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& other) {
    *this = product(*this, other);
    return *this;
}

bool D3DXMATRIX::operator==(const D3DXMATRIX& other) const {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (m[i][j] != other.m[i][j]) return false;
        }
    }
    return true;
}

// ------------------------------------------------------------------ vectors

FLOAT D3DXVec3Dot(const D3DXVECTOR3* v1, const D3DXVECTOR3* v2) { return dot(*v1, *v2); }

FLOAT D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(dot(*v, *v)); }

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2) {
    *out = cross(*v1, *v2);
    return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    *out = normalized(*v);
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    const D3DXMATRIX& a = *m;
    float x = v->x * a._11 + v->y * a._21 + v->z * a._31 + a._41;
    float y = v->x * a._12 + v->y * a._22 + v->z * a._32 + a._42;
    float z = v->x * a._13 + v->y * a._23 + v->z * a._33 + a._43;
    float w = v->x * a._14 + v->y * a._24 + v->z * a._34 + a._44;
    // The projected point; w == 0 (a point on the eye plane) has no
    // projection, and dividing would only produce infinities.
    float scale = w != 0.0f ? 1.0f / w : 0.0f;
    *out = D3DXVECTOR3(x * scale, y * scale, z * scale);
    return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    const D3DXMATRIX& a = *m;
    float x = v->x * a._11 + v->y * a._21 + v->z * a._31;
    float y = v->x * a._12 + v->y * a._22 + v->z * a._32;
    float z = v->x * a._13 + v->y * a._23 + v->z * a._33;
    *out = D3DXVECTOR3(x, y, z);
    return out;
}

FLOAT D3DXVec4Dot(const D3DXVECTOR4* v1, const D3DXVECTOR4* v2) {
    return v1->x * v2->x + v1->y * v2->y + v1->z * v2->z + v1->w * v2->w;
}

FLOAT D3DXVec4Length(const D3DXVECTOR4* v) { return std::sqrt(D3DXVec4Dot(v, v)); }

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
    float length = D3DXVec4Length(v);
    if (length == 0.0f) {
        *out = D3DXVECTOR4(0, 0, 0, 0);
        return out;
    }
    *out = D3DXVECTOR4(v->x / length, v->y / length, v->z / length, v->w / length);
    return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
    const D3DXMATRIX& a = *m;
    D3DXVECTOR4 r(v->x * a._11 + v->y * a._21 + v->z * a._31 + v->w * a._41,
                  v->x * a._12 + v->y * a._22 + v->z * a._32 + v->w * a._42,
                  v->x * a._13 + v->y * a._23 + v->z * a._33 + v->w * a._43,
                  v->x * a._14 + v->y * a._24 + v->z * a._34 + v->w * a._44);
    *out = r;
    return out;
}

// ------------------------------------------------------------------ matrices

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    *out = identity();
    return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2) {
    *out = product(*m1, *m2);
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
    }
    *out = r;
    return out;
}

// Cofactor expansion in double: the matrices the demo inverts are small
// and well conditioned, and double keeps the float result exact enough
// that M * M^-1 rounds back to the identity. A singular matrix has no
// inverse: the output is left untouched and null comes back.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, FLOAT* determinant, const D3DXMATRIX* m) {
    double a[16];
    for (int i = 0; i < 16; ++i) a[i] = (&m->_11)[i];

    double inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];

    double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // A singular matrix leaves both outputs as they were.
    if (det == 0.0 || !std::isfinite(det)) return nullptr;
    if (determinant) *determinant = static_cast<float>(det);

    D3DXMATRIX r;
    for (int i = 0; i < 16; ++i) (&r._11)[i] = static_cast<float>(inv[i] / det);
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT x, FLOAT y, FLOAT z) {
    D3DXMATRIX r = identity();
    r._41 = x;
    r._42 = y;
    r._43 = z;
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, FLOAT sx, FLOAT sy, FLOAT sz) {
    *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return out;
}

// Rotations turn clockwise about their axis when looking along it towards
// the origin, as in any left-handed system.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, FLOAT angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, FLOAT angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle) {
    float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

// The view matrix: the camera's axes as columns, the eye moved to the
// origin. z looks from the eye to the target, x is up × z, y completes the
// left-handed frame.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
    D3DXVECTOR3 zaxis = normalized(*at - *eye);
    D3DXVECTOR3 xaxis = normalized(cross(*up, zaxis));
    D3DXVECTOR3 yaxis = cross(zaxis, xaxis);
    *out = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0,
                      xaxis.y, yaxis.y, zaxis.y, 0,
                      xaxis.z, yaxis.z, zaxis.z, 0,
                      -dot(xaxis, *eye), -dot(yaxis, *eye), -dot(zaxis, *eye), 1);
    return out;
}

// Depth runs from 0 at the near plane to 1 at the far plane; w takes the
// view-space z. The cotangent is taken in double so that the float result
// is the nearest one to the true value.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovY, FLOAT aspect, FLOAT zNear, FLOAT zFar) {
    double yScale = 1.0 / std::tan(static_cast<double>(fovY) / 2.0);
    double xScale = yScale / aspect;
    double depth = static_cast<double>(zFar) - zNear;
    float q = static_cast<float>(zFar / depth);
    float qn = static_cast<float>(-static_cast<double>(zNear) * zFar / depth);
    *out = D3DXMATRIX(static_cast<float>(xScale), 0, 0, 0,
                      0, static_cast<float>(yScale), 0, 0,
                      0, 0, q, 1,
                      0, 0, qn, 0);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, FLOAT width, FLOAT height, FLOAT zNear, FLOAT zFar) {
    float depth = zFar - zNear;
    *out = D3DXMATRIX(2.0f / width, 0, 0, 0,
                      0, 2.0f / height, 0, 0,
                      0, 0, 1.0f / depth, 0,
                      0, 0, -zNear / depth, 1);
    return out;
}

// D3DX9 math in Direct3D's row-vector, left-handed convention: a point is
// a row vector multiplied on the left, the translation is the fourth row,
// projections map depth to 0..1 (the RH forms look down -z instead of +z).
// Quaternions multiply as D3DX has them: D3DXQuaternionMultiply(q1, q2)
// is the rotation q1 followed by q2, the Hamilton product q2 q1, so that
// quaternions compose in the order matrices do.
//
// Every function may be called with its output aliasing an input (the
// scene multiplies into one of its own operands), so each one computes
// into a local and stores the result last.
#include <d3d9.h>
#include <d3dx9math.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Entry (i, j) is row i of a times column j of b. With row vectors that means a acts first and b
// second, so chains such as world, view, projection are written left to right. The result is built
// in a local and returned by value, which lets callers store it straight over either operand, as
// operator*= does.
D3DXMATRIX product(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return r;
}

D3DXMATRIX identity() { return D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); }

// A zero vector stays zero instead of turning into NaNs, which would
// poison every matrix built from it.
D3DXVECTOR3 normalized(const D3DXVECTOR3& v) {
    // The zero test below is exact, with no tolerance. D3DXVec3Normalize, the axis rotations, the
    // look-at frame and the plane from points rely on this routine, so a degenerate input reaches
    // them as (0, 0, 0) rather than as NaN.
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f) return D3DXVECTOR3(0, 0, 0);
    return D3DXVECTOR3(v.x / length, v.y / length, v.z / length);
}

// Operand order fixes the sign: x cross y gives +z, and swapping the two negates the result. The
// look-at axes, the mirror test in D3DXMatrixDecompose and the facing of D3DXPlaneFromPoints
// depend on it.
D3DXVECTOR3 cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// (x, y, z, w) times the matrix.
D3DXVECTOR4 transform4(float x, float y, float z, float w, const D3DXMATRIX& a) {
    // Each output component sums one column of the matrix. The caller's w decides whether the
    // fourth row counts: 1 for a point, which is translated, and 0 for a direction, which is not.
    return D3DXVECTOR4(x * a._11 + y * a._21 + z * a._31 + w * a._41, x * a._12 + y * a._22 + z * a._32 + w * a._42,
                       x * a._13 + y * a._23 + z * a._33 + w * a._43, x * a._14 + y * a._24 + z * a._34 + w * a._44);
}

// The projected point; w == 0 (a point on the eye plane) has no
// projection, and dividing would only produce infinities.
float projection(float w) { return w != 0.0f ? 1.0f / w : 0.0f; }

// The Hermite, Catmull-Rom and barycentric weights, shared by every vector size.
struct Hermite {
    // Weights for the start point, start tangent, end point and end tangent, in that order.
    float h1, h2, h3, h4;
    // At s = 0 the weights are 1, 0, 0, 0 and at s = 1 they are 0, 0, 1, 0, so the curve meets
    // both end points exactly. At s = 0.5 they are 0.5, 0.125, 0.5, -0.125. Nothing clamps s, so
    // values outside 0..1 extrapolate.
    explicit Hermite(float s) {
        float s2 = s * s, s3 = s2 * s;
        h1 = 2 * s3 - 3 * s2 + 1;
        h2 = s3 - 2 * s2 + s;
        h3 = -2 * s3 + 3 * s2;
        h4 = s3 - s2;
    }
};

// V needs no more than addition and multiplication by a float, which is why one template serves
// the 2, 3 and 4 component functions.
template <class V>
V hermite(const V& v1, const V& t1, const V& v2, const V& t2, float s) {
    Hermite h(s);
    return v1 * h.h1 + t1 * h.h2 + v2 * h.h3 + t2 * h.h4;
}

// The curve runs from v1 at s = 0 to v2 at s = 1; v0 and v3 just shape the tangents. The
// polynomial is written with doubled coefficients and halved at the end. For the evenly spaced
// values 0, 1, 2, 3 and s = 0.5 the square and cubic terms cancel, leaving (2 + 1) * 0.5 = 1.5.
template <class V>
V catmullRom(const V& v0, const V& v1, const V& v2, const V& v3, float s) {
    float s2 = s * s, s3 = s2 * s;
    return (v1 * 2.f + (v2 - v0) * s + (v0 * 2.f - v1 * 5.f + v2 * 4.f - v3) * s2 +
            (v1 * 3.f - v0 - v2 * 3.f + v3) * s3) *
           0.5f;
}

// The implied weights are 1 - f - g, f and g, so (0, 0) gives v1, (1, 0) gives v2 and (0, 1) gives
// v3. Values that leave the triangle are not clamped.
template <class V>
V baryCentric(const V& v1, const V& v2, const V& v3, float f, float g) {
    return v1 + (v2 - v1) * f + (v3 - v1) * g;
}

// Steps an Array function's input and output by their byte strides.
template <class Out, class In, class F>
Out* eachOf(Out* out, UINT outStride, const In* in, UINT inStride, UINT n, F f) {
    // Elements are handled in ascending order, each read and written by one call of f. Working in
    // place with equal strides is fine because f tolerates its output being its input. An output
    // that runs ahead of the input in the same buffer would overwrite elements not yet read. With
    // n = 0 nothing is touched and out still comes back.
    for (UINT i = 0; i < n; ++i) {
        // Strides are in bytes, hence the char pointers; they may exceed the element size, as for
        // a position inside a larger vertex. Widening i to size_t first keeps the product from
        // wrapping at 32 bits on a 64-bit build.
        const In* from = reinterpret_cast<const In*>(reinterpret_cast<const char*>(in) + size_t(i) * inStride);
        Out* to = reinterpret_cast<Out*>(reinterpret_cast<char*>(out) + size_t(i) * outStride);
        f(to, from);
    }
    return out;
}

// The Hamilton product a b (apply b, then a).
D3DXQUATERNION hamilton(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
    // The product does not commute: the x unit times the y unit gives +z, the reverse gives -z.
    // Callers that want "first, then second" therefore pass the second rotation as a.
    return D3DXQUATERNION(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

float quaternionDot(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

D3DXQUATERNION slerp(const D3DXQUATERNION& q1, const D3DXQUATERNION& q2, float t) {
    // The shorter way round: q and -q are the same rotation.
    float cosine = quaternionDot(q1, q2);
    // The sign is applied to q2's weight at the end instead of negating q2 itself. With a negative
    // cosine the path would otherwise run more than a half turn the long way.
    float sign = 1.f;
    if (cosine < 0.f) {
        cosine = -cosine;
        sign = -1.f;
    }
    // These plain linear weights are the fallback for nearly equal quaternions. There the angle is
    // close to 0, and dividing by its sine would lose all precision or give 0 / 0.
    float k1 = 1.f - t, k2 = t;
    if (cosine < 1.f - 1e-6f) {
        // The two weights are sin((1 - t) * angle) and sin(t * angle) over sin(angle): 1 and 0 at
        // t = 0, 0 and 1 at t = 1. Unit inputs then stay on the unit sphere and turn at constant
        // speed. The inputs are not normalised here.
        float angle = std::acos(cosine), sine = std::sin(angle);
        k1 = std::sin((1.f - t) * angle) / sine;
        k2 = std::sin(t * angle) / sine;
    }
    return q1 * k1 + q2 * (k2 * sign);
}

// For a unit quaternion (axis * sin h, cos h) the result is (axis * h, 0), where h is half the
// rotation angle. The half turn about z, (0, 0, 1, 0), gives h = pi / 2 and so (0, 0, pi / 2, 0).
// The clamp keeps a w that rounding pushed just past 1 from making acos return NaN.
D3DXQUATERNION quaternionLn(const D3DXQUATERNION& q) {
    float w = std::clamp(q.w, -1.f, 1.f);
    float angle = std::acos(w), sine = std::sin(angle);
    // The identity has a zero sine and a zero vector part, so a factor of 1, the limit of angle /
    // sine, gives the zero logarithm without a division by zero.
    float k = sine != 0.f ? angle / sine : 1.f;
    return D3DXQUATERNION(q.x * k, q.y * k, q.z * k, 0.f);
}

// Undoes quaternionLn: the length of the vector part is the half angle h, and the result is (axis
// * sin h, cos h). The input's w is ignored. A zero vector part takes the limit factor 1 and gives
// the identity (0, 0, 0, 1).
D3DXQUATERNION quaternionExp(const D3DXQUATERNION& q) {
    float angle = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    float k = angle != 0.f ? std::sin(angle) / angle : 1.f;
    return D3DXQUATERNION(q.x * k, q.y * k, q.z * k, std::cos(angle));
}

// The conjugate over the squared length, so it also holds for quaternions that are not unit: (0,
// 0, 0, 2) has n = 4 and gives w = 0.5, whose product with the input is the identity. A zero
// quaternion has no inverse and gives zero back.
D3DXQUATERNION quaternionInverse(const D3DXQUATERNION& q) {
    float n = quaternionDot(q, q);
    if (n == 0.f) return D3DXQUATERNION(0, 0, 0, 0);
    return D3DXQUATERNION(-q.x / n, -q.y / n, -q.z / n, q.w / n);
}

// Expects a unit quaternion; any other length mixes a scale into the result, as nothing is
// normalised here. The signs of the wx, wy and wz terms are those for row vectors. A quarter turn
// about z has zz = wz = 0.5, so the first row is (0, 1, 0), the same as rotationZ gives.
D3DXMATRIX rotationOf(const D3DXQUATERNION& q) {
    float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return D3DXMATRIX(1 - 2 * (yy + zz), 2 * (xy + wz), 2 * (xz - wy), 0, 2 * (xy - wz), 1 - 2 * (xx + zz),
                      2 * (yz + wx), 0, 2 * (xz + wy), 2 * (yz - wx), 1 - 2 * (xx + yy), 0, 0, 0, 0, 1);
}

// The offset goes into the fourth row, where a row vector with w = 1 picks it up.
D3DXMATRIX translationOf(float x, float y, float z) {
    D3DXMATRIX r = identity();
    r._41 = x;
    r._42 = y;
    r._43 = z;
    return r;
}

// The first row is where the x axis goes, so a quarter turn takes +x to +y. It returns a value so
// that the roll and 2D transformations can use it inside a product.
D3DXMATRIX rotationZ(float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    return D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// Round to nearest, ties to even, with the subnormals, infinities and NaN
// of IEEE half precision.
WORD toHalf(float f) {
    // The bits are copied out with memcpy because reading a float through an integer pointer would
    // break the aliasing rules.
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    uint32_t sign = (bits >> 16) & 0x8000u;
    uint32_t magnitude = bits & 0x7fffffffu;
    // Anything at or above the infinity pattern is infinity or NaN. A NaN keeps its sign but not
    // its payload: one fixed mantissa bit is set so that it cannot collapse into infinity.
    if (magnitude >= 0x7f800000u) return WORD(sign | 0x7c00u | (magnitude > 0x7f800000u ? 0x200u : 0u));
    // The limit is 65520, halfway between the largest half, 65504, and the next step, 65536. The
    // tie goes to the even side, which is the infinity pattern.
    if (magnitude >= 0x477ff000u) return WORD(sign | 0x7c00u); // rounds past the largest half
    // Below 2^-14 a half has no implicit leading bit. Magnitudes under 2^-25 are less than half
    // the smallest step and become a zero that keeps its sign.
    if (magnitude < 0x38800000u) {
        // Subnormal half (or zero): the value in units of 2^-24, rounded.
        if (magnitude < 0x33000000u) return WORD(sign);
        // The float's implicit leading 1 is made explicit, because the half's subnormal mantissa
        // has to hold it as an ordinary bit.
        uint32_t mantissa = (magnitude & 0x7fffffu) | 0x800000u;
        // The exponent field decides how far the 24-bit mantissa drops to count units of 2^-24.
        // For 2^-24 itself the field is 103, the shift 23 and the result 1. In this branch the
        // shift stays within 14 to 24, so the shifts below are all defined.
        int shift = 126 - int(magnitude >> 23);
        uint32_t half = mantissa >> shift;
        uint32_t rest = mantissa & ((1u << shift) - 1u), midpoint = 1u << (shift - 1);
        // Exactly 2^-25 is a tie with half = 0, which is even, so it stays zero. A carry out of
        // 0x3ff gives 0x400, which is the smallest normal half, so no special case is needed.
        if (rest > midpoint || (rest == midpoint && (half & 1u))) ++half;
        return WORD(sign | half);
    }
    // Subtracting 112 from the exponent field turns the float's bias of 127 into the half's 15,
    // and the shift drops 13 mantissa bits. For 1.0, 0x3f800000 becomes 0x07800000 and then
    // 0x3c00.
    uint32_t half = ((magnitude - 0x38000000u) >> 13);
    uint32_t rest = magnitude & 0x1fffu;
    // The 13 dropped bits decide the rounding, with 0x1000 as the midpoint. A carry out of the
    // mantissa runs into the exponent, which is the right next value; it cannot reach infinity
    // because of the range test above.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
    return WORD(sign | half);
}

// Every half has an exact float, so nothing is rounded here. The three exponent cases are zero or
// subnormal, infinity or NaN, and normal.
float fromHalf(WORD h) {
    uint32_t sign = uint32_t(h & 0x8000u) << 16;
    uint32_t exponent = (h >> 10) & 0x1fu, mantissa = h & 0x3ffu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // A subnormal half is its mantissa times 2^-24. As a float this is a normal number, so
            // ldexp builds it instead of bit shifts. The sign is applied afterwards.
            float value = std::ldexp(float(mantissa), -24);
            return sign ? -value : value;
        }
    } else if (exponent == 31) {
        // A zero mantissa stays infinity; a non-zero one stays NaN with its payload moved to the
        // top of the float's mantissa.
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        // 112 is the difference of the two biases, 127 - 15. For 0x3c00 the exponent 15 becomes
        // 127, which is 1.0.
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// N comes from the array passed in, and the same number of consecutive halves is read from the
// input, so the caller must supply at least that many.
template <size_t N>
void fromHalves(float (&out)[N], const D3DXFLOAT16* in) {
    for (size_t i = 0; i < N; ++i) out[i] = fromHalf(in[i].value);
}

} // namespace

// ------------------------------------------------------------------ the C++ types

D3DXFLOAT16::D3DXFLOAT16(FLOAT f) : value(toHalf(f)) {}
D3DXFLOAT16::operator FLOAT() { return fromHalf(value); }

D3DXVECTOR2::D3DXVECTOR2(const D3DXFLOAT16* f) : x(fromHalf(f[0].value)), y(fromHalf(f[1].value)) {}
D3DXVECTOR3::D3DXVECTOR3(const D3DXFLOAT16* f)
    : D3DVECTOR{fromHalf(f[0].value), fromHalf(f[1].value), fromHalf(f[2].value)} {}
D3DXVECTOR4::D3DXVECTOR4(const D3DXFLOAT16* f) {
    float v[4];
    fromHalves(v, f);
    *this = D3DXVECTOR4(v);
}
// Each float passes through toHalf on its way into a 16-bit member, so it is rounded to about
// three decimal digits, and a magnitude of 65520 or more becomes infinity.
D3DXVECTOR2_16F::D3DXVECTOR2_16F(const FLOAT* f) : x(f[0]), y(f[1]) {}
D3DXVECTOR3_16F::D3DXVECTOR3_16F(const FLOAT* f) : x(f[0]), y(f[1]), z(f[2]) {}
D3DXVECTOR3_16F::D3DXVECTOR3_16F(const D3DVECTOR& v) : x(v.x), y(v.y), z(v.z) {}
D3DXVECTOR4_16F::D3DXVECTOR4_16F(const FLOAT* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}

// Takes sixteen floats row by row. This copy, and the (&_11)[i] loops below, rely on the elements
// lying one after another from _11 on.
D3DXMATRIX::D3DXMATRIX(const FLOAT* f) { std::memcpy(&_11, f, sizeof(float) * 16); }
D3DXMATRIX::D3DXMATRIX(const D3DXFLOAT16* f) {
    for (int i = 0; i < 16; ++i) (&_11)[i] = fromHalf(f[i].value);
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const { return product(*this, other); }

// The product is complete before the assignment starts, so m *= m works. The existing matrix acts
// first and other second.
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& other) {
    *this = product(*this, other);
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& other) {
    for (int i = 0; i < 16; ++i) (&_11)[i] += (&other._11)[i];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& other) {
    for (int i = 0; i < 16; ++i) (&_11)[i] -= (&other._11)[i];
    return *this;
}

// Scales all sixteen elements, the fourth row and column included. This is matrix arithmetic, not
// a scaling transform; D3DXMatrixScaling builds one of those.
D3DXMATRIX& D3DXMATRIX::operator*=(FLOAT f) {
    for (int i = 0; i < 16; ++i) (&_11)[i] *= f;
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator/=(FLOAT f) {
    for (int i = 0; i < 16; ++i) (&_11)[i] /= f;
    return *this;
}

D3DXMATRIX D3DXMATRIX::operator-() const { return *this * -1.f; }
// The binary forms copy this matrix and let the compound operator change the copy, so neither
// operand is altered and the arithmetic lives in one place.
D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& other) const { return D3DXMATRIX(*this) += other; }
D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& other) const { return D3DXMATRIX(*this) -= other; }
D3DXMATRIX D3DXMATRIX::operator*(FLOAT f) const { return D3DXMATRIX(*this) *= f; }
D3DXMATRIX D3DXMATRIX::operator/(FLOAT f) const { return D3DXMATRIX(*this) /= f; }

// An exact comparison with no tolerance. Under float rules 0 equals -0, and a matrix holding a NaN
// does not equal even itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& other) const {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (m[i][j] != other.m[i][j]) return false;
        }
    }
    return true;
}

D3DXQUATERNION::D3DXQUATERNION(const D3DXFLOAT16* f) {
    float v[4];
    fromHalves(v, f);
    *this = D3DXQUATERNION(v);
}

// The operands are swapped for hamilton so that a *= b means the rotation a followed by b, the
// same reading as for matrices. operator* and D3DXQuaternionMultiply swap them too, and the three
// must stay in step.
D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q) {
    *this = hamilton(q, *this);
    return *this;
}

D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const { return hamilton(q, *this); }

D3DXPLANE::D3DXPLANE(const D3DXFLOAT16* f) {
    float v[4];
    fromHalves(v, f);
    *this = D3DXPLANE(v);
}

D3DXCOLOR::D3DXCOLOR(const D3DXFLOAT16* f) {
    float v[4];
    fromHalves(v, f);
    *this = D3DXCOLOR(v);
}

D3DXCOLOR::operator DWORD() const {
    // Clamping comes first, so colours pushed out of range by addition or scaling saturate instead
    // of spilling into the neighbouring channel. lround rounds halves away from zero: 0.5 gives
    // 127.5 and then 128. Red 1, green 0.5, blue 0, alpha 1 packs to 0xffff8000.
    auto channel = [](float v) { return DWORD(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

// ------------------------------------------------------------------ 16-bit float arrays

D3DXFLOAT16* WINAPI D3DXFloat32To16Array(D3DXFLOAT16* out, const FLOAT* in, UINT n) {
    for (UINT i = 0; i < n; ++i) out[i].value = toHalf(in[i]);
    return out;
}

FLOAT* WINAPI D3DXFloat16To32Array(FLOAT* out, const D3DXFLOAT16* in, UINT n) {
    for (UINT i = 0; i < n; ++i) out[i] = fromHalf(in[i].value);
    return out;
}

// ------------------------------------------------------------------ 2D vectors

FLOAT D3DXVec2Length(const D3DXVECTOR2* v) { return std::sqrt(v->x * v->x + v->y * v->y); }
FLOAT D3DXVec2LengthSq(const D3DXVECTOR2* v) { return v->x * v->x + v->y * v->y; }
FLOAT D3DXVec2Dot(const D3DXVECTOR2* v1, const D3DXVECTOR2* v2) { return v1->x * v2->x + v1->y * v2->y; }
// The z component of the 3D cross product. It is positive when v2 lies counter-clockwise from v1
// with y up: (1, 0) and (0, 1) give 1. It is zero for parallel vectors.
FLOAT D3DXVec2CCW(const D3DXVECTOR2* v1, const D3DXVECTOR2* v2) { return v1->x * v2->y - v1->y * v2->x; }

D3DXVECTOR2* D3DXVec2Add(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2) {
    *out = *v1 + *v2;
    return out;
}

D3DXVECTOR2* D3DXVec2Subtract(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2) {
    *out = *v1 - *v2;
    return out;
}

// Works per component, so the result may be neither input: (1, 5) and (3, 2) give (1, 2). Folding
// it over a set of points yields one corner of their bounding box, and the Maximize form yields
// the other.
D3DXVECTOR2* D3DXVec2Minimize(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2) {
    *out = D3DXVECTOR2(std::min(v1->x, v2->x), std::min(v1->y, v2->y));
    return out;
}

D3DXVECTOR2* D3DXVec2Maximize(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2) {
    *out = D3DXVECTOR2(std::max(v1->x, v2->x), std::max(v1->y, v2->y));
    return out;
}

D3DXVECTOR2* D3DXVec2Scale(D3DXVECTOR2* out, const D3DXVECTOR2* v, FLOAT s) {
    *out = *v * s;
    return out;
}

// s is not clamped: 0 gives v1, 1 gives v2, and values beyond continue along the line.
D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2, FLOAT s) {
    *out = *v1 + (*v2 - *v1) * s;
    return out;
}

// A zero vector comes back as zero, the same rule as for 3D and 4D vectors.
D3DXVECTOR2* WINAPI D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
    float length = D3DXVec2Length(v);
    *out = length == 0.f ? D3DXVECTOR2(0, 0) : *v / length;
    return out;
}

// Arguments alternate point and tangent: v1 and t1 at the start, v2 and t2 at the end.
D3DXVECTOR2* WINAPI D3DXVec2Hermite(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* t1,
                                    const D3DXVECTOR2* v2, const D3DXVECTOR2* t2, FLOAT s) {
    *out = hermite(*v1, *t1, *v2, *t2, s);
    return out;
}

D3DXVECTOR2* WINAPI D3DXVec2CatmullRom(D3DXVECTOR2* out, const D3DXVECTOR2* v0, const D3DXVECTOR2* v1,
                                       const D3DXVECTOR2* v2, const D3DXVECTOR2* v3, FLOAT s) {
    *out = catmullRom(*v0, *v1, *v2, *v3, s);
    return out;
}

D3DXVECTOR2* WINAPI D3DXVec2BaryCentric(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2,
                                        const D3DXVECTOR2* v3, FLOAT f, FLOAT g) {
    *out = baryCentric(*v1, *v2, *v3, f, g);
    return out;
}

// The 2D point is taken as (x, y, 0, 1), so the matrix's third row plays no part and the
// translation does. All four components are returned without a divide by w.
D3DXVECTOR4* WINAPI D3DXVec2Transform(D3DXVECTOR4* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    *out = transform4(v->x, v->y, 0, 1, *m);
    return out;
}

D3DXVECTOR2* WINAPI D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 r = transform4(v->x, v->y, 0, 1, *m);
    // Dividing by w brings the point back from homogeneous space; r.w = 2 halves both coordinates.
    // For an affine matrix w is 1 and the factor changes nothing. A w of 0 gives the zero vector.
    float k = projection(r.w);
    *out = D3DXVECTOR2(r.x * k, r.y * k);
    return out;
}

D3DXVECTOR2* WINAPI D3DXVec2TransformNormal(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    // With w = 0 the translation row drops out, as a direction needs. The length is not restored,
    // and a surface normal under uneven scaling needs the inverse transpose of the matrix that
    // moves the points.
    D3DXVECTOR4 r = transform4(v->x, v->y, 0, 0, *m);
    *out = D3DXVECTOR2(r.x, r.y);
    return out;
}

D3DXVECTOR4* WINAPI D3DXVec2TransformArray(D3DXVECTOR4* out, UINT outStride, const D3DXVECTOR2* v, UINT vStride,
                                           const D3DXMATRIX* m, UINT n) {
    // The output elements are 16 bytes against 8 for the input, so the two strides normally
    // differ. The lambda calls the single-vector function, which keeps both versions identical in
    // result.
    return eachOf(out, outStride, v, vStride, n,
                  [m](D3DXVECTOR4* o, const D3DXVECTOR2* i) { D3DXVec2Transform(o, i, m); });
}

D3DXVECTOR2* WINAPI D3DXVec2TransformCoordArray(D3DXVECTOR2* out, UINT outStride, const D3DXVECTOR2* v, UINT vStride,
                                                const D3DXMATRIX* m, UINT n) {
    return eachOf(out, outStride, v, vStride, n,
                  [m](D3DXVECTOR2* o, const D3DXVECTOR2* i) { D3DXVec2TransformCoord(o, i, m); });
}

D3DXVECTOR2* WINAPI D3DXVec2TransformNormalArray(D3DXVECTOR2* out, UINT outStride, const D3DXVECTOR2* v, UINT vStride,
                                                 const D3DXMATRIX* m, UINT n) {
    return eachOf(out, outStride, v, vStride, n,
                  [m](D3DXVECTOR2* o, const D3DXVECTOR2* i) { D3DXVec2TransformNormal(o, i, m); });
}

// ------------------------------------------------------------------ 3D vectors

FLOAT D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(dot(*v, *v)); }
FLOAT D3DXVec3LengthSq(const D3DXVECTOR3* v) { return dot(*v, *v); }
FLOAT D3DXVec3Dot(const D3DXVECTOR3* v1, const D3DXVECTOR3* v2) { return dot(*v1, *v2); }

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2) {
    *out = cross(*v1, *v2);
    return out;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2) {
    *out = *v1 + *v2;
    return out;
}

D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2) {
    *out = *v1 - *v2;
    return out;
}

D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2) {
    *out = D3DXVECTOR3(std::min(v1->x, v2->x), std::min(v1->y, v2->y), std::min(v1->z, v2->z));
    return out;
}

D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2) {
    *out = D3DXVECTOR3(std::max(v1->x, v2->x), std::max(v1->y, v2->y), std::max(v1->z, v2->z));
    return out;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, FLOAT s) {
    *out = *v * s;
    return out;
}

// Computed as a start plus a fraction of the difference, with s left unclamped.
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2, FLOAT s) {
    *out = *v1 + (*v2 - *v1) * s;
    return out;
}

D3DXVECTOR3* WINAPI D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    *out = normalized(*v);
    return out;
}

D3DXVECTOR3* WINAPI D3DXVec3Hermite(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* t1,
                                    const D3DXVECTOR3* v2, const D3DXVECTOR3* t2, FLOAT s) {
    *out = hermite(*v1, *t1, *v2, *t2, s);
    return out;
}

D3DXVECTOR3* WINAPI D3DXVec3CatmullRom(D3DXVECTOR3* out, const D3DXVECTOR3* v0, const D3DXVECTOR3* v1,
                                       const D3DXVECTOR3* v2, const D3DXVECTOR3* v3, FLOAT s) {
    *out = catmullRom(*v0, *v1, *v2, *v3, s);
    return out;
}

D3DXVECTOR3* WINAPI D3DXVec3BaryCentric(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                                        const D3DXVECTOR3* v3, FLOAT f, FLOAT g) {
    *out = baryCentric(*v1, *v2, *v3, f, g);
    return out;
}

// Uses w = 1 and returns the undivided homogeneous result, which is what clipping needs.
// D3DXVec3TransformCoord performs the same product and then divides.
D3DXVECTOR4* WINAPI D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    *out = transform4(v->x, v->y, v->z, 1, *m);
    return out;
}

D3DXVECTOR3* WINAPI D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 r = transform4(v->x, v->y, v->z, 1, *m);
    // For a perspective matrix r.w holds the view depth, so this factor is what makes distant
    // points converge. Points on the eye plane come out as (0, 0, 0).
    float k = projection(r.w);
    *out = D3DXVECTOR3(r.x * k, r.y * k, r.z * k);
    return out;
}

D3DXVECTOR3* WINAPI D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 r = transform4(v->x, v->y, v->z, 0, *m);
    *out = D3DXVECTOR3(r.x, r.y, r.z);
    return out;
}

D3DXVECTOR4* WINAPI D3DXVec3TransformArray(D3DXVECTOR4* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                           const D3DXMATRIX* m, UINT n) {
    return eachOf(out, outStride, v, vStride, n,
                  [m](D3DXVECTOR4* o, const D3DXVECTOR3* i) { D3DXVec3Transform(o, i, m); });
}

D3DXVECTOR3* WINAPI D3DXVec3TransformCoordArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                                const D3DXMATRIX* m, UINT n) {
    return eachOf(out, outStride, v, vStride, n,
                  [m](D3DXVECTOR3* o, const D3DXVECTOR3* i) { D3DXVec3TransformCoord(o, i, m); });
}

D3DXVECTOR3* WINAPI D3DXVec3TransformNormalArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                                 const D3DXMATRIX* m, UINT n) {
    return eachOf(out, outStride, v, vStride, n,
                  [m](D3DXVECTOR3* o, const D3DXVECTOR3* i) { D3DXVec3TransformNormal(o, i, m); });
}

namespace {

// Multiplies in the order world, view, projection, the order in which a row vector meets them. A
// null matrix counts as the identity, so three nulls give the identity.
D3DXMATRIX worldViewProjection(const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
    D3DXMATRIX m = identity();
    if (world) m = *world;
    if (view) m = product(m, *view);
    if (projection) m = product(m, *projection);
    return m;
}

} // namespace

D3DXVECTOR3* WINAPI D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                                    const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
    D3DXMATRIX m = worldViewProjection(projection, view, world);
    D3DXVECTOR3 r;
    // Transforms and divides by w, which leaves x and y in -1..1 and z in 0..1 for a point inside
    // the view volume. Without a viewport these values are the result.
    D3DXVec3TransformCoord(&r, v, &m);
    if (viewport) {
        // Maps -1..1 to the viewport's pixel range. For a 640 x 480 viewport at (0, 0), the centre
        // (0, 0) goes to (320, 240).
        r.x = float(viewport->X) + (1.f + r.x) * float(viewport->Width) / 2.f;
        // y is flipped because clip space has y up and the screen has y down: r.y = 1 lands on the
        // viewport's top edge.
        r.y = float(viewport->Y) + (1.f - r.y) * float(viewport->Height) / 2.f;
        r.z = viewport->MinZ + r.z * (viewport->MaxZ - viewport->MinZ);
    }
    *out = r;
    return out;
}

D3DXVECTOR3* WINAPI D3DXVec3Unproject(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                                      const D3DXMATRIX* projection, const D3DXMATRIX* view, const D3DXMATRIX* world) {
    D3DXMATRIX m = worldViewProjection(projection, view, world);
    D3DXMATRIX inverse;
    // A singular combined matrix cannot be undone; null is returned before out is written.
    if (!D3DXMatrixInverse(&inverse, nullptr, &m)) return nullptr;
    D3DXVECTOR3 r = *v;
    if (viewport) {
        // The exact reverse of the steps in D3DXVec3Project: pixel 320 of a viewport 640 wide
        // returns to 0. Width and Height must not be zero.
        r.x = 2.f * (r.x - float(viewport->X)) / float(viewport->Width) - 1.f;
        r.y = 1.f - 2.f * (r.y - float(viewport->Y)) / float(viewport->Height);
        float depth = viewport->MaxZ - viewport->MinZ;
        // A viewport with MinZ equal to MaxZ flattens all depths to one value, so the original is
        // lost and the near plane, 0, is used instead of dividing by zero.
        r.z = depth != 0.f ? (r.z - viewport->MinZ) / depth : 0.f;
    }
    // The inverse of a projection yields a homogeneous point, so the divide by w inside
    // D3DXVec3TransformCoord is needed to reach the real position.
    D3DXVec3TransformCoord(out, &r, &inverse);
    return out;
}

D3DXVECTOR3* WINAPI D3DXVec3ProjectArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                         const D3DVIEWPORT9* viewport, const D3DXMATRIX* projection,
                                         const D3DXMATRIX* view, const D3DXMATRIX* world, UINT n) {
    // Capturing by reference is enough here, since eachOf has finished with the lambda before this
    // function returns.
    return eachOf(out, outStride, v, vStride, n, [&](D3DXVECTOR3* o, const D3DXVECTOR3* i) {
        D3DXVec3Project(o, i, viewport, projection, view, world);
    });
}

D3DXVECTOR3* WINAPI D3DXVec3UnprojectArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                           const D3DVIEWPORT9* viewport, const D3DXMATRIX* projection,
                                           const D3DXMATRIX* view, const D3DXMATRIX* world, UINT n) {
    D3DXMATRIX m = worldViewProjection(projection, view, world);
    D3DXMATRIX inverse;
    // This inverse serves as a test made before the loop: a singular matrix returns null with no
    // element written, instead of a return value that hides failures inside the loop. Each
    // element's own call then inverts the matrix for itself.
    if (!D3DXMatrixInverse(&inverse, nullptr, &m)) return nullptr;
    return eachOf(out, outStride, v, vStride, n, [&](D3DXVECTOR3* o, const D3DXVECTOR3* i) {
        D3DXVec3Unproject(o, i, viewport, projection, view, world);
    });
}

// ------------------------------------------------------------------ 4D vectors

FLOAT D3DXVec4Dot(const D3DXVECTOR4* v1, const D3DXVECTOR4* v2) {
    return v1->x * v2->x + v1->y * v2->y + v1->z * v2->z + v1->w * v2->w;
}
FLOAT D3DXVec4Length(const D3DXVECTOR4* v) { return std::sqrt(D3DXVec4Dot(v, v)); }
FLOAT D3DXVec4LengthSq(const D3DXVECTOR4* v) { return D3DXVec4Dot(v, v); }

D3DXVECTOR4* D3DXVec4Add(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2) {
    *out = *v1 + *v2;
    return out;
}

D3DXVECTOR4* D3DXVec4Subtract(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2) {
    *out = *v1 - *v2;
    return out;
}

D3DXVECTOR4* D3DXVec4Minimize(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2) {
    *out = D3DXVECTOR4(std::min(v1->x, v2->x), std::min(v1->y, v2->y), std::min(v1->z, v2->z), std::min(v1->w, v2->w));
    return out;
}

D3DXVECTOR4* D3DXVec4Maximize(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2) {
    *out = D3DXVECTOR4(std::max(v1->x, v2->x), std::max(v1->y, v2->y), std::max(v1->z, v2->z), std::max(v1->w, v2->w));
    return out;
}

D3DXVECTOR4* D3DXVec4Scale(D3DXVECTOR4* out, const D3DXVECTOR4* v, FLOAT s) {
    *out = *v * s;
    return out;
}

D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2, FLOAT s) {
    *out = *v1 + (*v2 - *v1) * s;
    return out;
}

// The cofactors of the 3 x 4 matrix with rows v1, v2, v3: the vector whose
// dot product with any v is the determinant of (v, v1, v2, v3).
D3DXVECTOR4* WINAPI D3DXVec4Cross(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2,
                                  const D3DXVECTOR4* v3) {
    const D3DXVECTOR4 &a = *v1, &b = *v2, &c = *v3;
    // 2 x 2 minors of v2 and v3, named after the two columns they use. They are combined with v1
    // below under alternating signs. For v1, v2, v3 along y, z and w, zw is 1 and the result is
    // (1, 0, 0, 0), perpendicular to all three.
    float zw = b.z * c.w - b.w * c.z, yw = b.y * c.w - b.w * c.y, yz = b.y * c.z - b.z * c.y;
    float xw = b.x * c.w - b.w * c.x, xz = b.x * c.z - b.z * c.x, xy = b.x * c.y - b.y * c.x;
    *out = D3DXVECTOR4(a.y * zw - a.z * yw + a.w * yz, -(a.x * zw - a.z * xw + a.w * xz),
                       a.x * yw - a.y * xw + a.w * xy, -(a.x * yz - a.y * xz + a.z * xy));
    return out;
}

// The length covers all four components, w included, so this is not the way to turn a homogeneous
// point into a position; that takes a division by w.
D3DXVECTOR4* WINAPI D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
    float length = D3DXVec4Length(v);
    *out = length == 0.f ? D3DXVECTOR4(0, 0, 0, 0) : *v / length;
    return out;
}

D3DXVECTOR4* WINAPI D3DXVec4Hermite(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* t1,
                                    const D3DXVECTOR4* v2, const D3DXVECTOR4* t2, FLOAT s) {
    *out = hermite(*v1, *t1, *v2, *t2, s);
    return out;
}

D3DXVECTOR4* WINAPI D3DXVec4CatmullRom(D3DXVECTOR4* out, const D3DXVECTOR4* v0, const D3DXVECTOR4* v1,
                                       const D3DXVECTOR4* v2, const D3DXVECTOR4* v3, FLOAT s) {
    *out = catmullRom(*v0, *v1, *v2, *v3, s);
    return out;
}

D3DXVECTOR4* WINAPI D3DXVec4BaryCentric(D3DXVECTOR4* out, const D3DXVECTOR4* v1, const D3DXVECTOR4* v2,
                                        const D3DXVECTOR4* v3, FLOAT f, FLOAT g) {
    *out = baryCentric(*v1, *v2, *v3, f, g);
    return out;
}

// Uses the vector's own w, so the caller chooses between point and direction, and the result is
// not divided.
D3DXVECTOR4* WINAPI D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
    *out = transform4(v->x, v->y, v->z, v->w, *m);
    return out;
}

D3DXVECTOR4* WINAPI D3DXVec4TransformArray(D3DXVECTOR4* out, UINT outStride, const D3DXVECTOR4* v, UINT vStride,
                                           const D3DXMATRIX* m, UINT n) {
    return eachOf(out, outStride, v, vStride, n,
                  [m](D3DXVECTOR4* o, const D3DXVECTOR4* i) { D3DXVec4Transform(o, i, m); });
}

// ------------------------------------------------------------------ matrices

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    *out = identity();
    return out;
}

// Compares exactly, so a matrix that is the identity but for rounding error answers false.
BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* m) { return *m == identity(); }

FLOAT WINAPI D3DXMatrixDeterminant(const D3DXMATRIX* m) {
    // Expansion along the first row with 2 x 2 minors of the lower rows, in double.
    const auto& a = m->m;
    // Takes the two columns from rows 2 and 3. The product of two floats is exact in double, so
    // the cancellation in the subtraction costs little.
    auto minor2 = [&](int c0, int c1) { return double(a[2][c0]) * a[3][c1] - double(a[2][c1]) * a[3][c0]; };
    double m01 = minor2(0, 1), m02 = minor2(0, 2), m03 = minor2(0, 3), m12 = minor2(1, 2), m13 = minor2(1, 3),
           m23 = minor2(2, 3);
    // c0 to c3 are the 3 x 3 determinants left when row 0 and the column of that number are
    // removed. The return line adds them with alternating signs. For the diagonal 2, 3, 4, 1, m23
    // is 4, c0 is 12 and the result is 24.
    double c0 = a[1][1] * m23 - a[1][2] * m13 + a[1][3] * m12;
    double c1 = a[1][0] * m23 - a[1][2] * m03 + a[1][3] * m02;
    double c2 = a[1][0] * m13 - a[1][1] * m03 + a[1][3] * m01;
    double c3 = a[1][0] * m12 - a[1][1] * m02 + a[1][2] * m01;
    return static_cast<float>(a[0][0] * c0 - a[0][1] * c1 + a[0][2] * c2 - a[0][3] * c3);
}

HRESULT WINAPI D3DXMatrixDecompose(D3DXVECTOR3* outScale, D3DXQUATERNION* outRotation, D3DXVECTOR3* outTranslation,
                                   const D3DXMATRIX* m) {
    // With row vectors, scale followed by rotation leaves each rotation row multiplied by its own
    // scale, so the row lengths are the scales. This assumes the three rows are perpendicular;
    // shear is not detected.
    D3DXVECTOR3 rows[3] = {{m->_11, m->_12, m->_13}, {m->_21, m->_22, m->_23}, {m->_31, m->_32, m->_33}};
    D3DXVECTOR3 scale(D3DXVec3Length(&rows[0]), D3DXVec3Length(&rows[1]), D3DXVec3Length(&rows[2]));
    // A mirrored basis keeps its rotation proper by a negative x scale.
    if (dot(cross(rows[0], rows[1]), rows[2]) < 0.f) scale.x = -scale.x;
    // A zero length means a flattened axis whose direction cannot be recovered. The test stands
    // ahead of the divisions and of every write, so a failure leaves the outputs alone.
    if (scale.x == 0.f || scale.y == 0.f || scale.z == 0.f) return D3DERR_INVALIDCALL;
    D3DXMATRIX rotation = identity();
    for (int r = 0; r < 3; ++r) {
        // Indexes x, y, z as consecutive floats. Dividing by the signed scale also turns the first
        // row round in the mirrored case, which leaves a proper rotation for the quaternion.
        float s = (&scale.x)[r];
        rotation.m[r][0] = rows[r].x / s;
        rotation.m[r][1] = rows[r].y / s;
        rotation.m[r][2] = rows[r].z / s;
    }
    // Each output is optional, and null skips it.
    if (outScale) *outScale = scale;
    if (outRotation) D3DXQuaternionRotationMatrix(outRotation, &rotation);
    if (outTranslation) *outTranslation = D3DXVECTOR3(m->_41, m->_42, m->_43);
    return D3D_OK;
}

D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2) {
    *out = product(*m1, *m2);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    // Filled separately because out may be m: swapping in place by plain assignment would read
    // elements already overwritten.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
    }
    *out = r;
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixMultiplyTranspose(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2) {
    // The product is transposed as a whole, giving the layout that shaders reading matrices by
    // columns expect.
    D3DXMATRIX r = product(*m1, *m2);
    return D3DXMatrixTranspose(out, &r);
}

// Cofactor expansion in double: the matrices the demo inverts are small
// and well conditioned, and double keeps the float result exact enough
// that M * M^-1 rounds back to the identity. A singular matrix has no
// inverse: the output is left untouched and null comes back.
D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* out, FLOAT* determinant, const D3DXMATRIX* m) {
    double a[16];
    // Flattens the matrix row by row, so a[4 * row + column] is the element at that row and
    // column. The formulas below index it that way.
    for (int i = 0; i < 16; ++i) a[i] = (&m->_11)[i];

    // Holds the adjugate, that is, the cofactors already transposed: inv[4] is the cofactor of
    // a[1], not of a[4]. That is why the assignments step by four. Changing one sign or index here
    // breaks the inverse for some matrices but not for others, so test with a full matrix rather
    // than a diagonal one.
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
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
              a[8] * a[2] * a[5];

    // The first row times its cofactors, reusing the adjugate's first column instead of a separate
    // determinant pass.
    double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // A singular matrix leaves both outputs as they were.
    if (det == 0.0 || !std::isfinite(det)) return nullptr;
    // The determinant is optional and is written just for a matrix that has an inverse.
    if (determinant) *determinant = static_cast<float>(det);

    D3DXMATRIX r;
    // The division happens in double and each element is rounded to float once. For the diagonal
    // 2, 4, 1, 1 the determinant is 8, inv[0] is 4 and inv[5] is 2, giving 0.5 and 0.25.
    for (int i = 0; i < 16; ++i) (&r._11)[i] = static_cast<float>(inv[i] / det);
    *out = r;
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT x, FLOAT y, FLOAT z) {
    *out = translationOf(x, y, z);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixScaling(D3DXMATRIX* out, FLOAT sx, FLOAT sy, FLOAT sz) {
    *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return out;
}

// Rotations turn clockwise about their axis when looking along it towards
// the origin, as in any left-handed system.
D3DXMATRIX* WINAPI D3DXMatrixRotationX(D3DXMATRIX* out, FLOAT angle) {
    // A quarter turn takes +y to +z.
    float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* out, FLOAT angle) {
    // The signs of s are mirrored compared with the X and Z forms, because the cycle of axes runs
    // z to x: a quarter turn takes +z to +x and +x to -z.
    float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle) {
    *out = rotationZ(angle);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, FLOAT angle) {
    // The axis may have any length but must not be zero, since the matrix is a rotation just for a
    // unit axis. With the axis (0, 0, 1) the formula reduces to rotationZ.
    D3DXVECTOR3 v = normalized(*axis);
    float c = std::cos(angle), s = std::sin(angle), t = 1.f - c;
    *out = D3DXMATRIX(t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0, t * v.x * v.y - s * v.z,
                      t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0, t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x,
                      t * v.z * v.z + c, 0, 0, 0, 0, 1);
    return out;
}

// The quaternion is used as given, so the caller normalises it first if needed.
D3DXMATRIX* WINAPI D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
    *out = rotationOf(*q);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, FLOAT yaw, FLOAT pitch, FLOAT roll) {
    // Roll about z is applied first, then pitch about x, then yaw about y. The arguments come in
    // the opposite order, and swapping any two products changes the result.
    D3DXMATRIX x, y;
    D3DXMatrixRotationX(&x, pitch);
    D3DXMatrixRotationY(&y, yaw);
    *out = product(product(rotationZ(roll), x), y);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* scalingCenter,
                                            const D3DXQUATERNION* scalingRotation, const D3DXVECTOR3* scaling,
                                            const D3DXVECTOR3* rotationCenter, const D3DXQUATERNION* rotation,
                                            const D3DXVECTOR3* translation) {
    // Every pointer is optional: missing centres mean the origin, missing rotations and scaling
    // the identity, a missing translation none.
    D3DXVECTOR3 sc = scalingCenter ? *scalingCenter : D3DXVECTOR3(0, 0, 0);
    D3DXVECTOR3 rc = rotationCenter ? *rotationCenter : D3DXVECTOR3(0, 0, 0);
    D3DXMATRIX scalingFrame = scalingRotation ? rotationOf(*scalingRotation) : identity();
    D3DXMATRIX scalingFrameInverse;
    // The transpose equals the inverse only for a unit scalingRotation. The pair of frames lets
    // the scale act along rotated axes and then turns those axes back.
    D3DXMatrixTranspose(&scalingFrameInverse, &scalingFrame); // a rotation's inverse
    D3DXMATRIX s = identity();
    if (scaling) D3DXMatrixScaling(&s, scaling->x, scaling->y, scaling->z);
    // Msc^-1 Msr^-1 Ms Msr Msc Mrc^-1 Mr Mrc Mt
    D3DXMATRIX r = translationOf(-sc.x, -sc.y, -sc.z);
    r = product(r, scalingFrameInverse);
    r = product(r, s);
    r = product(r, scalingFrame);
    // Two moves in one: back from the scaling centre and on to the rotation centre. Scaling by 2
    // about x = 1 with the rotation centre at x = 3 takes x = 3 to 2, then 4, then 2 with this
    // offset of -2, and the later +3 gives 5, which is 1 + 2 * 2.
    r = product(r, translationOf(sc.x - rc.x, sc.y - rc.y, sc.z - rc.z));
    if (rotation) r = product(r, rotationOf(*rotation));
    r = product(r, translationOf(rc.x, rc.y, rc.z));
    if (translation) r = product(r, translationOf(translation->x, translation->y, translation->z));
    *out = r;
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixTransformation2D(D3DXMATRIX* out, const D3DXVECTOR2* scalingCenter, FLOAT scalingRotation,
                                              const D3DXVECTOR2* scaling, const D3DXVECTOR2* rotationCenter,
                                              FLOAT rotation, const D3DXVECTOR2* translation) {
    // The defaults leave the transform neutral. z keeps scale 1 and offset 0, so the 2D form acts
    // within the xy plane.
    D3DXVECTOR3 sc(0, 0, 0), s(1, 1, 1), rc(0, 0, 0), t(0, 0, 0);
    if (scalingCenter) sc = D3DXVECTOR3(scalingCenter->x, scalingCenter->y, 0);
    if (scaling) s = D3DXVECTOR3(scaling->x, scaling->y, 1);
    if (rotationCenter) rc = D3DXVECTOR3(rotationCenter->x, rotationCenter->y, 0);
    if (translation) t = D3DXVECTOR3(translation->x, translation->y, 0);
    // A quaternion holds the sine and cosine of half the angle, hence the division by 2; both
    // turns are about z.
    D3DXQUATERNION sr(0, 0, std::sin(scalingRotation / 2), std::cos(scalingRotation / 2));
    D3DXQUATERNION r(0, 0, std::sin(rotation / 2), std::cos(rotation / 2));
    return D3DXMatrixTransformation(out, &sc, &sr, &s, &rc, &r, &t);
}

D3DXMATRIX* WINAPI D3DXMatrixAffineTransformation(D3DXMATRIX* out, FLOAT scaling, const D3DXVECTOR3* rotationCenter,
                                                  const D3DXQUATERNION* rotation, const D3DXVECTOR3* translation) {
    // The scaling is uniform and about the origin, so unlike the full transformation it needs no
    // centre or frame of its own.
    D3DXVECTOR3 rc = rotationCenter ? *rotationCenter : D3DXVECTOR3(0, 0, 0);
    // Ms Mrc^-1 Mr Mrc Mt
    D3DXMATRIX r(scaling, 0, 0, 0, 0, scaling, 0, 0, 0, 0, scaling, 0, -rc.x, -rc.y, -rc.z, 1);
    if (rotation) r = product(r, rotationOf(*rotation));
    // Applied even without a rotation, because the matrix above has already subtracted the centre
    // and the two must cancel.
    r = product(r, translationOf(rc.x, rc.y, rc.z));
    if (translation) r = product(r, translationOf(translation->x, translation->y, translation->z));
    *out = r;
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixAffineTransformation2D(D3DXMATRIX* out, FLOAT scaling, const D3DXVECTOR2* rotationCenter,
                                                    FLOAT rotation, const D3DXVECTOR2* translation) {
    D3DXVECTOR2 rc = rotationCenter ? *rotationCenter : D3DXVECTOR2(0, 0);
    // Scaling and the move to the rotation centre share one matrix; the offset is not scaled
    // because the scaling comes first. z keeps scale 1 here, whereas the 3D form scales it too.
    D3DXMATRIX r(scaling, 0, 0, 0, 0, scaling, 0, 0, 0, 0, 1, 0, -rc.x, -rc.y, 0, 1);
    r = product(r, rotationZ(rotation));
    r = product(r, translationOf(rc.x, rc.y, 0));
    if (translation) r = product(r, translationOf(translation->x, translation->y, 0));
    *out = r;
    return out;
}

namespace {

// The view matrix: the camera's axes as columns, the eye moved to the
// origin; z is the direction the camera looks along.
D3DXMATRIX lookAlong(const D3DXVECTOR3& eye, const D3DXVECTOR3& zaxis, const D3DXVECTOR3& up) {
    // up needs to be neither unit nor perpendicular to zaxis, since the cross product drops the
    // part along zaxis and the result is normalised. It must not be parallel to zaxis, for then x
    // and y both become zero.
    D3DXVECTOR3 xaxis = normalized(cross(up, zaxis));
    // Already unit length, being the cross product of two perpendicular unit vectors.
    D3DXVECTOR3 yaxis = cross(zaxis, xaxis);
    // The rotation is inverted by placing the axes in columns, and the last row is the eye
    // position measured along each axis, negated. For an eye at (0, 0, -5) looking along +z, the
    // last row is (0, 0, 5), so the world origin appears 5 units ahead.
    return D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0, xaxis.y, yaxis.y, zaxis.y, 0, xaxis.z, yaxis.z, zaxis.z, 0,
                      -dot(xaxis, eye), -dot(yaxis, eye), -dot(zaxis, eye), 1);
}

} // namespace

// z looks from the eye to the target, x is up × z, y completes the
// left-handed frame.
D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                                      const D3DXVECTOR3* up) {
    *out = lookAlong(*eye, normalized(*at - *eye), *up);
    return out;
}

// The right-handed camera looks down -z: z runs from the target to the eye.
D3DXMATRIX* WINAPI D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                                      const D3DXVECTOR3* up) {
    *out = lookAlong(*eye, normalized(*eye - *at), *up);
    return out;
}

// width and height are those of the view volume at the near plane. With zNear 1 and zFar 5 the
// depth terms are 1.25 and -1.25: z = 1 gives 0, and z = 5 gives 5, which over w = 5 is 1. zNear
// must not equal zFar.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveLH(D3DXMATRIX* out, FLOAT width, FLOAT height, FLOAT zNear, FLOAT zFar) {
    *out = D3DXMATRIX(2 * zNear / width, 0, 0, 0, 0, 2 * zNear / height, 0, 0, 0, 0, zFar / (zFar - zNear), 1, 0, 0,
                      zNear * zFar / (zNear - zFar), 0);
    return out;
}

// The -1 makes w equal to -z, positive for points in front of a camera that looks down -z. The z
// scale changes sign to match, while the offset term is the same as in the left-handed form.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveRH(D3DXMATRIX* out, FLOAT width, FLOAT height, FLOAT zNear, FLOAT zFar) {
    *out = D3DXMATRIX(2 * zNear / width, 0, 0, 0, 0, 2 * zNear / height, 0, 0, 0, 0, zFar / (zNear - zFar), -1, 0, 0,
                      zNear * zFar / (zNear - zFar), 0);
    return out;
}

// Depth runs from 0 at the near plane to 1 at the far plane; w takes the
// view-space z. The cotangent is taken in double so that the float result
// is the nearest one to the true value.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovY, FLOAT aspect, FLOAT zNear, FLOAT zFar) {
    // Half the vertical field of view gives the scale: at 90 degrees the tangent is 1 and so is
    // yScale.
    double yScale = 1.0 / std::tan(static_cast<double>(fovY) / 2.0);
    // aspect is width over height, so a wider view shrinks x and keeps y.
    double xScale = yScale / aspect;
    double depth = static_cast<double>(zFar) - zNear;
    float q = static_cast<float>(zFar / depth);
    float qn = static_cast<float>(-static_cast<double>(zNear) * zFar / depth);
    *out =
        D3DXMATRIX(static_cast<float>(xScale), 0, 0, 0, 0, static_cast<float>(yScale), 0, 0, 0, 0, q, 1, 0, 0, qn, 0);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, FLOAT fovY, FLOAT aspect, FLOAT zNear, FLOAT zFar) {
    // Builds the left-handed matrix and changes the two entries that multiply z. The fourth-row
    // depth term is common to both forms and must stay as it is.
    D3DXMatrixPerspectiveFovLH(out, fovY, aspect, zNear, zFar);
    out->_33 = -out->_33;
    out->_34 = -1;
    return out;
}

// The third row shifts x and y in proportion to depth, so that after the divide the window's
// centre lands on 0. With left 0, right 2 and zNear 1, the point x = 1, z = 1 gives 1 - 1 = 0. A
// symmetric window makes these terms zero and gives the same matrix as D3DXMatrixPerspectiveLH.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* out, FLOAT left, FLOAT right, FLOAT bottom, FLOAT top,
                                                    FLOAT zNear, FLOAT zFar) {
    *out = D3DXMATRIX(2 * zNear / (right - left), 0, 0, 0, 0, 2 * zNear / (top - bottom), 0, 0,
                      (left + right) / (left - right), (top + bottom) / (bottom - top), zFar / (zFar - zNear), 1, 0, 0,
                      zNear * zFar / (zNear - zFar), 0);
    return out;
}

// The window offsets have the opposite sign from the left-handed form because they are multiplied
// by a negative z here.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveOffCenterRH(D3DXMATRIX* out, FLOAT left, FLOAT right, FLOAT bottom, FLOAT top,
                                                    FLOAT zNear, FLOAT zFar) {
    *out = D3DXMATRIX(2 * zNear / (right - left), 0, 0, 0, 0, 2 * zNear / (top - bottom), 0, 0,
                      (left + right) / (right - left), (top + bottom) / (top - bottom), zFar / (zNear - zFar), -1, 0, 0,
                      zNear * zFar / (zNear - zFar), 0);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixOrthoLH(D3DXMATRIX* out, FLOAT width, FLOAT height, FLOAT zNear, FLOAT zFar) {
    // Depth is linear here, as w stays 1: with zNear 1 and zFar 5, z = 1 gives 0.25 - 0.25 = 0 and
    // z = 5 gives 1.
    float depth = zFar - zNear;
    *out = D3DXMATRIX(2.0f / width, 0, 0, 0, 0, 2.0f / height, 0, 0, 0, 0, 1.0f / depth, 0, 0, 0, -zNear / depth, 1);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixOrthoRH(D3DXMATRIX* out, FLOAT width, FLOAT height, FLOAT zNear, FLOAT zFar) {
    D3DXMatrixOrthoLH(out, width, height, zNear, zFar);
    // Negating the z scale alone is enough: w does not depend on z, and the near offset keeps its
    // sign, so z = -zNear still gives 0.
    out->_33 = -out->_33;
    return out;
}

// Any window can be mapped, flipped ones included. With left 0, right 640, top 0 and bottom 480, x
// = 640 goes to 1, y = 0 to 1 and y = 480 to -1, which suits pixel coordinates with y down.
D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, FLOAT left, FLOAT right, FLOAT bottom, FLOAT top,
                                              FLOAT zNear, FLOAT zFar) {
    *out = D3DXMATRIX(2 / (right - left), 0, 0, 0, 0, 2 / (top - bottom), 0, 0, 0, 0, 1 / (zFar - zNear), 0,
                      (left + right) / (left - right), (top + bottom) / (bottom - top), zNear / (zNear - zFar), 1);
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, FLOAT left, FLOAT right, FLOAT bottom, FLOAT top,
                                              FLOAT zNear, FLOAT zFar) {
    D3DXMatrixOrthoOffCenterLH(out, left, right, bottom, top, zNear, zFar);
    out->_33 = -out->_33;
    return out;
}

// With P the normalised plane and L the light: M = P^T L - (P . L) I, so a
// point X goes to (X . P) L - (P . L) X, which lies on the plane.
D3DXMATRIX* WINAPI D3DXMatrixShadow(D3DXMATRIX* out, const D3DXVECTOR4* light, const D3DXPLANE* plane) {
    D3DXPLANE p;
    D3DXPlaneNormalize(&p, plane);
    const float pv[4] = {p.a, p.b, p.c, p.d}, lv[4] = {light->x, light->y, light->z, light->w};
    // A light with w = 0 is a direction and one with w = 1 a position. Take the plane y = 0, a
    // light at (0, 10, 0) with w = 1 and the point (1, 5, 0): d is -10 and the result is (-10, 0,
    // 0, -5). Dividing by w gives (2, 0, 0), so the shadow needs that divide.
    float d = -(pv[0] * lv[0] + pv[1] * lv[1] + pv[2] * lv[2] + pv[3] * lv[3]);
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = pv[i] * lv[j] + (i == j ? d : 0.f);
    *out = r;
    return out;
}

D3DXMATRIX* WINAPI D3DXMatrixReflect(D3DXMATRIX* out, const D3DXPLANE* plane) {
    D3DXPLANE p;
    // Each point moves by twice its signed distance along the normal, and that distance is right
    // just for a unit normal. For the plane y = 1, that is (0, 1, 0, -1), the point y = 3 becomes
    // -3 + 2 = -1.
    D3DXPlaneNormalize(&p, plane);
    *out = D3DXMATRIX(1 - 2 * p.a * p.a, -2 * p.b * p.a, -2 * p.c * p.a, 0, -2 * p.a * p.b, 1 - 2 * p.b * p.b,
                      -2 * p.c * p.b, 0, -2 * p.a * p.c, -2 * p.b * p.c, 1 - 2 * p.c * p.c, 0, -2 * p.a * p.d,
                      -2 * p.b * p.d, -2 * p.c * p.d, 1);
    return out;
}

// ------------------------------------------------------------------ quaternions

FLOAT D3DXQuaternionLength(const D3DXQUATERNION* q) { return std::sqrt(quaternionDot(*q, *q)); }
FLOAT D3DXQuaternionLengthSq(const D3DXQUATERNION* q) { return quaternionDot(*q, *q); }
FLOAT D3DXQuaternionDot(const D3DXQUATERNION* q1, const D3DXQUATERNION* q2) { return quaternionDot(*q1, *q2); }

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
    *out = D3DXQUATERNION(0, 0, 0, 1);
    return out;
}

// (0, 0, 0, -1) turns nothing either but answers false, as the components are compared.
BOOL D3DXQuaternionIsIdentity(const D3DXQUATERNION* q) { return *q == D3DXQUATERNION(0, 0, 0, 1); }

// Equals the inverse for a unit quaternion and skips the division that D3DXQuaternionInverse makes
// for other lengths.
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    *out = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w);
    return out;
}

// The axis is the quaternion's vector part as it stands, not normalised.
void WINAPI D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, FLOAT* angle) {
    // Either output may be null.
    if (axis) *axis = D3DXVECTOR3(q->x, q->y, q->z);
    // w is the cosine of half the angle, hence the factor 2. The clamp keeps rounding just past 1
    // from producing NaN.
    if (angle) *angle = 2.f * std::acos(std::clamp(q->w, -1.f, 1.f));
}

D3DXQUATERNION* WINAPI D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
    // The largest of w, x, y, z is found from the diagonal first, so the
    // division below is by the largest number available.
    const auto& a = m->m;
    // For a pure rotation the trace is 4w^2 - 1, so a positive trace means w is more than a half.
    // The matrix must carry no scale; D3DXMatrixDecompose divides it out before calling.
    float trace = a[0][0] + a[1][1] + a[2][2];
    D3DXQUATERNION q;
    if (trace > 0.f) {
        // s is four times w. The identity has trace 3, so s = 4 and w = 1. In each branch s is
        // four times the chosen component, and the others follow from sums or differences of
        // mirrored elements.
        float s = std::sqrt(trace + 1.f) * 2.f;
        q = D3DXQUATERNION((a[1][2] - a[2][1]) / s, (a[2][0] - a[0][2]) / s, (a[0][1] - a[1][0]) / s, s / 4.f);
    } else if (a[0][0] >= a[1][1] && a[0][0] >= a[2][2]) {
        // Here s is four times x. A half turn about x has the diagonal 1, -1, -1 and w = 0, which
        // the first branch would divide by; this one gets s = 4 and x = 1.
        float s = std::sqrt(1.f + a[0][0] - a[1][1] - a[2][2]) * 2.f;
        q = D3DXQUATERNION(s / 4.f, (a[0][1] + a[1][0]) / s, (a[0][2] + a[2][0]) / s, (a[1][2] - a[2][1]) / s);
    } else if (a[1][1] >= a[2][2]) {
        float s = std::sqrt(1.f + a[1][1] - a[0][0] - a[2][2]) * 2.f;
        q = D3DXQUATERNION((a[0][1] + a[1][0]) / s, s / 4.f, (a[1][2] + a[2][1]) / s, (a[2][0] - a[0][2]) / s);
    } else {
        float s = std::sqrt(1.f + a[2][2] - a[0][0] - a[1][1]) * 2.f;
        q = D3DXQUATERNION((a[0][2] + a[2][0]) / s, (a[1][2] + a[2][1]) / s, s / 4.f, (a[0][1] - a[1][0]) / s);
    }
    *out = q;
    return out;
}

D3DXQUATERNION* WINAPI D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, FLOAT angle) {
    // The axis may have any length except zero; with it normalised the result is a unit
    // quaternion.
    D3DXVECTOR3 v = normalized(*axis);
    float s = std::sin(angle / 2.f);
    *out = D3DXQUATERNION(v.x * s, v.y * s, v.z * s, std::cos(angle / 2.f));
    return out;
}

D3DXQUATERNION* WINAPI D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, FLOAT yaw, FLOAT pitch, FLOAT roll) {
    // Roll, then pitch, then yaw, as the matrix of the same name.
    D3DXQUATERNION r(0, 0, std::sin(roll / 2), std::cos(roll / 2));
    // Each of the three holds half angles about one axis. hamilton applies its right operand
    // first, so roll is innermost and yaw outermost.
    D3DXQUATERNION p(std::sin(pitch / 2), 0, 0, std::cos(pitch / 2));
    D3DXQUATERNION y(0, std::sin(yaw / 2), 0, std::cos(yaw / 2));
    *out = hamilton(y, hamilton(p, r));
    return out;
}

D3DXQUATERNION* WINAPI D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2) {
    *out = hamilton(*q2, *q1);
    return out;
}

// All four components count towards the length. A zero quaternion stays zero instead of turning
// into the identity.
D3DXQUATERNION* WINAPI D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    float length = D3DXQuaternionLength(q);
    *out = length == 0.f ? D3DXQUATERNION(0, 0, 0, 0) : *q / length;
    return out;
}

D3DXQUATERNION* WINAPI D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    *out = quaternionInverse(*q);
    return out;
}

D3DXQUATERNION* WINAPI D3DXQuaternionLn(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    *out = quaternionLn(*q);
    return out;
}

D3DXQUATERNION* WINAPI D3DXQuaternionExp(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    *out = quaternionExp(*q);
    return out;
}

D3DXQUATERNION* WINAPI D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                           FLOAT t) {
    *out = slerp(*q1, *q2, t);
    return out;
}

// The outer parameter 2t(1 - t) is 0 at both ends, so the curve passes through q1 and c, and it
// peaks at 0.5 midway, where a and b pull hardest. The values for a, b and c are the three outputs
// of D3DXQuaternionSquadSetup, in that order.
D3DXQUATERNION* WINAPI D3DXQuaternionSquad(D3DXQUATERNION* out, const D3DXQUATERNION* q1, const D3DXQUATERNION* a,
                                           const D3DXQUATERNION* b, const D3DXQUATERNION* c, FLOAT t) {
    *out = slerp(slerp(*q1, *c, t), slerp(*a, *b, t), 2.f * t * (1.f - t));
    return out;
}

// The inner control points of a spline through q1 and q2 (Shoemake's):
// a_i = q_i exp(-(ln(q_i^-1 q_i+1) + ln(q_i^-1 q_i-1)) / 4), each
// neighbour first taken on the side nearer its predecessor.
void WINAPI D3DXQuaternionSquadSetup(D3DXQUATERNION* outA, D3DXQUATERNION* outB, D3DXQUATERNION* outC,
                                     const D3DXQUATERNION* q0, const D3DXQUATERNION* q1, const D3DXQUATERNION* q2,
                                     const D3DXQUATERNION* q3) {
    // Compares the squared lengths of the sum and the difference; the sum is shorter exactly when
    // the dot product is negative, and then -q, the same rotation, is the closer one.
    auto nearer = [](const D3DXQUATERNION& from, const D3DXQUATERNION& q) {
        return quaternionDot(from + q, from + q) < quaternionDot(from - q, from - q) ? -q : q;
    };
    D3DXQUATERNION p1 = *q1;
    D3DXQUATERNION p0 = nearer(p1, *q0);
    D3DXQUATERNION p2 = nearer(p1, *q2);
    // Measured against p2, which may itself have been negated, rather than against *q2, so the
    // whole chain p0 to p3 stays on consistent sides.
    D3DXQUATERNION p3 = nearer(p2, *q3);
    auto control = [](const D3DXQUATERNION& before, const D3DXQUATERNION& q, const D3DXQUATERNION& after) {
        D3DXQUATERNION inverse = quaternionInverse(q);
        // Both logarithms are taken relative to q. For rotations evenly spaced about one axis they
        // are opposite and cancel, so the control point is q itself. The formula assumes unit
        // quaternions.
        D3DXQUATERNION sum = quaternionLn(hamilton(inverse, after)) + quaternionLn(hamilton(inverse, before));
        return hamilton(q, quaternionExp(sum * -0.25f));
    };
    // Both control points are computed before any output is stored, so the outputs may overlay the
    // inputs. outC returns the possibly negated q2 and must be used as the segment's end in place
    // of q2.
    D3DXQUATERNION a = control(p0, p1, p2), b = control(p1, p2, p3);
    *outA = a;
    *outB = b;
    *outC = p2;
}

D3DXQUATERNION* WINAPI D3DXQuaternionBaryCentric(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                                 const D3DXQUATERNION* q2, const D3DXQUATERNION* q3, FLOAT f, FLOAT g) {
    float sum = f + g;
    // Guards the g / sum below. f = g = 0 asks for q1 itself, and opposite values that cancel give
    // q1 too.
    if (sum == 0.f) {
        *out = *q1;
        return out;
    }
    *out = slerp(slerp(*q1, *q2, sum), slerp(*q1, *q3, sum), g / sum);
    return out;
}

// ------------------------------------------------------------------ planes

FLOAT D3DXPlaneDot(const D3DXPLANE* p, const D3DXVECTOR4* v) {
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d * v->w;
}
// Takes the point with w = 1. For a normalised plane this is the signed distance, positive on the
// side the normal points to.
FLOAT D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) {
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}
// Ignores d, as for a vector with w = 0: it measures a direction against the normal, not a
// position.
FLOAT D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v) { return p->a * v->x + p->b * v->y + p->c * v->z; }

D3DXPLANE* D3DXPlaneScale(D3DXPLANE* out, const D3DXPLANE* p, FLOAT s) {
    *out = *p * s;
    return out;
}

D3DXPLANE* WINAPI D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
    // The length comes from the normal alone, but d is divided by it as well, so the plane itself
    // does not move: (0, 2, 0, -4) becomes (0, 1, 0, -2), still y = 2.
    float length = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
    *out = length == 0.f ? D3DXPLANE(0, 0, 0, 0) : *p / length;
    return out;
}

D3DXVECTOR3* WINAPI D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* v1,
                                           const D3DXVECTOR3* v2) {
    D3DXVECTOR3 direction = *v2 - *v1;
    float along = D3DXPlaneDotNormal(p, &direction);
    // A line parallel to the plane, even one lying in it, has no single crossing point: null is
    // returned and out is left as it was.
    if (along == 0.f) return nullptr;
    // t is not limited to 0..1, so v1 and v2 define an endless line. For the plane y = 0 and
    // points at heights 4 and 2, along is -2 and t is 2, a hit beyond v2. The plane need not be
    // normalised, since its scale cancels in the division.
    float t = -D3DXPlaneDotCoord(p, v1) / along;
    *out = *v1 + direction * t;
    return out;
}

// d is chosen so that the given point satisfies the plane equation. The normal is stored as
// passed, so the plane is normalised just when the normal is.
D3DXPLANE* WINAPI D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal) {
    *out = D3DXPLANE(normal->x, normal->y, normal->z, -dot(*point, *normal));
    return out;
}

// Normal (v2 - v1) x (v3 - v1), normalised: clockwise points, as the
// viewer sees them, face the viewer in a left-handed frame.
D3DXPLANE* WINAPI D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                                      const D3DXVECTOR3* v3) {
    // The points (0, 0, 0), (0, 1, 0), (1, 0, 0) give the normal (0, 0, -1), towards a viewer who
    // looks along +z. Points on one line have a zero cross product and give a plane with all
    // components zero.
    D3DXVECTOR3 normal = normalized(cross(*v2 - *v1, *v3 - *v1));
    D3DXVECTOR3 point = *v1;
    return D3DXPlaneFromPointNormal(out, &point, &normal);
}

D3DXPLANE* WINAPI D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m) {
    // The plane is multiplied as a plain row of four numbers, so m must be the inverse transpose
    // of the matrix that moves the points. For a pure rotation the two are the same. The result is
    // not normalised again.
    D3DXVECTOR4 r = transform4(p->a, p->b, p->c, p->d, *m);
    *out = D3DXPLANE(r.x, r.y, r.z, r.w);
    return out;
}

D3DXPLANE* WINAPI D3DXPlaneTransformArray(D3DXPLANE* out, UINT outStride, const D3DXPLANE* p, UINT pStride,
                                          const D3DXMATRIX* m, UINT n) {
    return eachOf(out, outStride, p, pStride, n,
                  [m](D3DXPLANE* o, const D3DXPLANE* i) { D3DXPlaneTransform(o, i, m); });
}

// ------------------------------------------------------------------ colours

D3DXCOLOR* D3DXColorNegative(D3DXCOLOR* out, const D3DXCOLOR* c) {
    *out = D3DXCOLOR(1 - c->r, 1 - c->g, 1 - c->b, c->a);
    return out;
}

// Alpha is added along with the colour and nothing is clamped here; sums above 1 survive until the
// conversion to DWORD saturates them.
D3DXCOLOR* D3DXColorAdd(D3DXCOLOR* out, const D3DXCOLOR* c1, const D3DXCOLOR* c2) {
    *out = *c1 + *c2;
    return out;
}

D3DXCOLOR* D3DXColorSubtract(D3DXCOLOR* out, const D3DXCOLOR* c1, const D3DXCOLOR* c2) {
    *out = *c1 - *c2;
    return out;
}

D3DXCOLOR* D3DXColorScale(D3DXCOLOR* out, const D3DXCOLOR* c, FLOAT s) {
    *out = *c * s;
    return out;
}

D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* out, const D3DXCOLOR* c1, const D3DXCOLOR* c2) {
    *out = D3DXCOLOR(c1->r * c2->r, c1->g * c2->g, c1->b * c2->b, c1->a * c2->a);
    return out;
}

// Interpolates alpha too, unlike the two adjustments below, which pass it through.
D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* c1, const D3DXCOLOR* c2, FLOAT s) {
    *out = *c1 + (*c2 - *c1) * s;
    return out;
}

// Towards (s < 1) or away from (s > 1) the colour's grey of the same
// luminance; alpha stays.
D3DXCOLOR* WINAPI D3DXColorAdjustSaturation(D3DXCOLOR* out, const D3DXCOLOR* c, FLOAT s) {
    // The three weights add up to 1, so a grey colour keeps its value whatever s is. With s = 0
    // all three channels become this grey, and s = 1 returns the input.
    float grey = c->r * 0.2125f + c->g * 0.7154f + c->b * 0.0721f;
    *out = D3DXCOLOR(grey + s * (c->r - grey), grey + s * (c->g - grey), grey + s * (c->b - grey), c->a);
    return out;
}

// Towards (contrast < 1) or away from (> 1) mid grey; alpha stays.
D3DXCOLOR* WINAPI D3DXColorAdjustContrast(D3DXCOLOR* out, const D3DXCOLOR* c, FLOAT contrast) {
    *out = D3DXCOLOR(0.5f + contrast * (c->r - 0.5f), 0.5f + contrast * (c->g - 0.5f), 0.5f + contrast * (c->b - 0.5f),
                     c->a);
    return out;
}

// ------------------------------------------------------------------ misc

FLOAT WINAPI D3DXFresnelTerm(FLOAT cosTheta, FLOAT refractionIndex) {
    // The reflectance of unpolarised light at a boundary between two clear materials. For an index
    // of at least 1 the value under the root is not negative. Looking straight on at an index of
    // 1.5, g is 1.5, a is 2.5, d is 0.5 and tail is 1, which gives 0.04; at a grazing angle the
    // result rises to 1.
    float c = cosTheta, g = std::sqrt(refractionIndex * refractionIndex + c * c - 1.f);
    float a = g + c, d = g - c;
    float tail = (c * a - 1.f) / (c * d + 1.f);
    return 0.5f * (d * d) / (a * a) * (1.f + tail * tail);
}

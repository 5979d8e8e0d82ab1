#include "lens.h"

#include <array>
#include <cmath>
#include <numbers>
#include <random>

namespace lensref {

std::vector<LensSample> lensSamples(int count, float radius, uint32_t seed) {
    std::vector<LensSample> samples;
    if (count <= 0) return samples;
    int rows = static_cast<int>(std::sqrt(static_cast<double>(count)));
    while (count % rows != 0) --rows;
    const int columns = count / rows;

    // mt19937's sequence is fixed by the standard; the distributions are
    // not, so the jitter is taken from its raw words: 24 bits a value, which
    // a float holds exactly, in [0, 1).
    std::mt19937 random(seed);
    auto unit = [&random] { return static_cast<float>(random() >> 8) * (1.0f / 16777216.0f); };

    samples.reserve(static_cast<size_t>(count));
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            float u = (static_cast<float>(column) + unit()) / static_cast<float>(columns);
            float v = (static_cast<float>(row) + unit()) / static_cast<float>(rows);
            LensSample s = concentricDisc(u, v);
            samples.push_back({s.x * radius, s.y * radius});
        }
    return samples;
}

LensSample concentricDisc(float u, float v) {
    const float a = 2.0f * u - 1.0f;
    const float b = 2.0f * v - 1.0f;
    if (a == 0.0f && b == 0.0f) return {};
    constexpr float quarterPi = std::numbers::pi_v<float> / 4.0f;
    float r, phi;
    if (std::fabs(a) > std::fabs(b)) {
        r = a;
        phi = quarterPi * (b / a);
    } else {
        r = b;
        phi = 2.0f * quarterPi - quarterPi * (a / b);
    }
    return {r * std::cos(phi), r * std::sin(phi)};
}

D3DXMATRIX lensShear(LensSample s, float focus) {
    D3DXMATRIX shear;
    D3DXMatrixIdentity(&shear);
    // Row vectors: x' = x + z * (s.x / focus) + 1 * (-s.x).
    shear.m[2][0] = s.x / focus;
    shear.m[3][0] = -s.x;
    shear.m[2][1] = s.y / focus;
    shear.m[3][1] = -s.y;
    return shear;
}

namespace {

const std::array<double, 256>& linearTable() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int i = 0; i < 256; ++i) {
            double c = i / 255.0;
            t[static_cast<size_t>(i)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

} // namespace

double srgbToLinear(uint8_t value) { return linearTable()[value]; }

uint8_t linearToSrgb(double linear) {
    if (!(linear > 0.0)) return 0; // NaN too
    if (linear >= 1.0) return 255;
    double c = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(c * 255.0));
}

LinearAverage::LinearAverage(size_t numPixels) : m_sums(numPixels * 3, 0.0) {}

void LinearAverage::add(const uint8_t* bgra, size_t rowPixels, size_t pitch, size_t rows) {
    const std::array<double, 256>& linear = linearTable();
    double* sum = m_sums.data();
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t* p = bgra + y * pitch;
        for (size_t x = 0; x < rowPixels; ++x, p += 4, sum += 3) {
            sum[0] += linear[p[0]];
            sum[1] += linear[p[1]];
            sum[2] += linear[p[2]];
        }
    }
    ++m_count;
}

std::vector<uint8_t> LinearAverage::result() const {
    const size_t numPixels = m_sums.size() / 3;
    std::vector<uint8_t> out(numPixels * 4, 255);
    if (m_count == 0) return out;
    // Sums of up to 2^29 copies of one table value are exact in a double,
    // so the mean of identical pictures is that value again, byte for byte.
    const double n = m_count;
    for (size_t i = 0; i < numPixels; ++i)
        for (size_t c = 0; c < 3; ++c) out[i * 4 + c] = linearToSrgb(m_sums[i * 3 + c] / n);
    return out;
}

} // namespace lensref

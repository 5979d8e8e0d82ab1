// The box filter behind every mip chain the library builds. Each level is
// made from the one above it. On an axis of n source pixels and m =
// max(1, floor(n / 2)) destination pixels, destination pixel x is the mean
// over the source span [x * n / m, (x + 1) * n / m), partial pixels at its
// ends weighted by how much of them it covers. Odd sizes thus keep their
// last row and column, and each level keeps the mean brightness of the
// one above.
#include "d3dx9/image.h"

#include <algorithm>

namespace port::d3dx9 {

namespace {

struct Tap {
    unsigned index;
    float weight;
};

// For each of `to` destination pixels, the source pixels under it with
// their coverage, normalised to sum to 1.
std::vector<std::vector<Tap>> boxTaps(unsigned from, unsigned to) {
    std::vector<std::vector<Tap>> taps(to);
    const double scale = double(from) / double(to);
    for (unsigned d = 0; d < to; ++d) {
        double begin = d * scale, end = (d + 1) * scale;
        for (unsigned s = unsigned(begin); s < from && s < end; ++s) {
            double covered = std::min(end, double(s + 1)) - std::max(begin, double(s));
            if (covered > 1e-9) taps[d].push_back({s, float(covered / scale)});
        }
    }
    return taps;
}

} // namespace

unsigned fullMipCount(unsigned width, unsigned height) {
    unsigned size = std::max(width, height), levels = 1;
    while (size > 1) {
        size /= 2;
        ++levels;
    }
    return levels;
}

namespace {

// Both sides even: each pixel is the rounded mean of a 2 x 2 block, the
// same result as the weighted path below, in integers.
Image halveEven(const Image& source) {
    Image next;
    next.width = source.width / 2;
    next.height = source.height / 2;
    next.hasAlpha = source.hasAlpha;
    next.bgra.resize(size_t(next.width) * next.height * 4);
    const size_t stride = size_t(source.width) * 4;
    for (unsigned y = 0; y < next.height; ++y) {
        const uint8_t* upper = source.bgra.data() + size_t(2 * y) * stride;
        const uint8_t* lower = upper + stride;
        uint8_t* out = next.bgra.data() + size_t(y) * next.width * 4;
        for (unsigned x = 0; x < next.width * 4; x += 4, upper += 8, lower += 8) {
            for (int c = 0; c < 4; ++c)
                out[x + c] = uint8_t((upper[c] + upper[c + 4] + lower[c] + lower[c + 4] + 2) >> 2);
        }
    }
    return next;
}

} // namespace

Image boxDownsample(const Image& source) {
    if (source.width % 2 == 0 && source.height % 2 == 0) return halveEven(source);
    Image next;
    next.width = std::max(1u, source.width / 2);
    next.height = std::max(1u, source.height / 2);
    next.hasAlpha = source.hasAlpha;

    // Horizontal pass into floats, then vertical into bytes.
    const auto columns = boxTaps(source.width, next.width);
    const auto rows = boxTaps(source.height, next.height);
    std::vector<float> wide(size_t(next.width) * source.height * 4);
    for (unsigned y = 0; y < source.height; ++y) {
        const uint8_t* in = source.bgra.data() + size_t(y) * source.width * 4;
        float* out = wide.data() + size_t(y) * next.width * 4;
        for (unsigned x = 0; x < next.width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (const Tap& tap : columns[x]) {
                const uint8_t* p = in + size_t(tap.index) * 4;
                for (int c = 0; c < 4; ++c) sum[c] += tap.weight * p[c];
            }
            for (int c = 0; c < 4; ++c) out[x * 4 + c] = sum[c];
        }
    }
    next.bgra.resize(size_t(next.width) * next.height * 4);
    for (unsigned y = 0; y < next.height; ++y) {
        uint8_t* out = next.bgra.data() + size_t(y) * next.width * 4;
        for (unsigned x = 0; x < next.width * 4; ++x) {
            float sum = 0;
            for (const Tap& tap : rows[y]) sum += tap.weight * wide[size_t(tap.index) * next.width * 4 + x];
            out[x] = uint8_t(std::clamp(sum + 0.5f, 0.0f, 255.0f));
        }
    }
    return next;
}

} // namespace port::d3dx9

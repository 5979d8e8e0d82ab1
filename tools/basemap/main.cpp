// dof-basemap: the marble base map the bunnies are textured with.
//
// Classic marble: a sine of x whose phase is pushed around by turbulence
// (a sum of octaves of |gradient noise|), so the veins wander and branch.
// Everything is periodic in the 256-texel tile (the noise lattice wraps and
// the sine makes whole turns across it), because the effect maps the texture
// over the model with wrapping coordinates and seams would show as lines.
// The noise hashes its lattice points with integer arithmetic only, so the
// same bytes come out on every machine and the committed file is
// reproducible.
//
//   dof-basemap <output.bmp>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kSize = 256;

uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

double fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// Gradient noise on a lattice of `period` cells per axis, wrapping, so the
// field tiles. Sixteen fixed gradient directions keep the result exact.
double gradientNoise(double x, double y, int period, uint32_t seed) {
    const int xi = int(std::floor(x)), yi = int(std::floor(y));
    const double fx = x - xi, fy = y - yi;
    auto corner = [&](int cx, int cy, double dx, double dy) {
        const uint32_t wx = uint32_t(((cx % period) + period) % period);
        const uint32_t wy = uint32_t(((cy % period) + period) % period);
        const double a = double(hash(wx, wy, seed) & 15u) * (2.0 * M_PI / 16.0);
        return std::cos(a) * dx + std::sin(a) * dy;
    };
    const double n00 = corner(xi, yi, fx, fy);
    const double n10 = corner(xi + 1, yi, fx - 1, fy);
    const double n01 = corner(xi, yi + 1, fx, fy - 1);
    const double n11 = corner(xi + 1, yi + 1, fx - 1, fy - 1);
    const double u = fade(fx), v = fade(fy);
    const double top = n00 + (n10 - n00) * u;
    const double bottom = n01 + (n11 - n01) * u;
    return top + (bottom - top) * v; // roughly -0.7 .. 0.7
}

// Octaves of |noise|: the creased, billowy field that makes marble veins.
double turbulence(double u, double v, int octaves, uint32_t seed) {
    double sum = 0.0, amplitude = 1.0, total = 0.0;
    int period = 4;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * std::fabs(gradientNoise(u * period, v * period, period, seed + uint32_t(o)));
        total += amplitude;
        amplitude *= 0.5;
        period *= 2;
    }
    return sum / total;
}

double smoothstep(double a, double b, double x) {
    const double t = std::fmin(1.0, std::fmax(0.0, (x - a) / (b - a)));
    return t * t * (3 - 2 * t);
}

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// One texel, u and v in [0, 1) across the tile.
Rgb marble(double u, double v) {
    // Veins: a sine that turns twice across the tile along a diagonal
    // (whole turns in both u and v keep the tile seamless), bent by turbulence.
    const double t = turbulence(u, v, 5, 11u);
    const double phase = 2.0 * M_PI * (2.0 * u + 1.0 * v) + 6.0 * t;
    const double vein = std::pow(1.0 - std::fabs(std::sin(phase)), 8.0); // thin dark lines
    // A second, fainter family of veins at another angle.
    const double t2 = turbulence(u, v, 4, 97u);
    const double vein2 = std::pow(1.0 - std::fabs(std::sin(2.0 * M_PI * (-1.0 * u + 2.0 * v) + 5.0 * t2)), 14.0);
    // Cloudy body colour.
    const double cloud = turbulence(u, v, 4, 301u);

    const Rgb cream{0.93, 0.89, 0.82};
    const Rgb warm{0.84, 0.77, 0.66};
    const Rgb veinColour{0.38, 0.34, 0.32};
    Rgb c = mix(cream, warm, smoothstep(0.1, 0.45, cloud));
    c = mix(c, veinColour, 0.85 * vein);
    c = mix(c, veinColour, 0.45 * vein2);
    return c;
}

uint8_t toByte(double x) {
    const double s = std::round(std::fmin(1.0, std::fmax(0.0, x)) * 255.0);
    return uint8_t(s);
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A plain Windows bitmap: BITMAPFILEHEADER, BITMAPINFOHEADER, then rows of
// B, G, R bottom-up. 256 texels of 3 bytes need no row padding.
std::vector<uint8_t> bmp24(const std::vector<Rgb>& texels) {
    const uint32_t rowBytes = kSize * 3;
    const uint32_t pixelBytes = rowBytes * kSize;
    const uint32_t offset = 14 + 40;
    std::vector<uint8_t> out;
    out.reserve(offset + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + pixelBytes); // bfSize
    put16(out, 0);                   // bfReserved1
    put16(out, 0);                   // bfReserved2
    put32(out, offset);              // bfOffBits
    put32(out, 40);                  // biSize
    put32(out, kSize);               // biWidth
    put32(out, kSize);               // biHeight: positive, rows bottom-up
    put16(out, 1);                   // biPlanes
    put16(out, 24);                  // biBitCount
    put32(out, 0);                   // biCompression: BI_RGB
    put32(out, pixelBytes);          // biSizeImage
    put32(out, 2835);                // biXPelsPerMeter: 72 dpi
    put32(out, 2835);                // biYPelsPerMeter
    put32(out, 0);                   // biClrUsed
    put32(out, 0);                   // biClrImportant
    for (int row = kSize - 1; row >= 0; --row)
        for (int x = 0; x < kSize; ++x) {
            const Rgb& c = texels[size_t(row) * kSize + size_t(x)];
            out.push_back(toByte(c.b));
            out.push_back(toByte(c.g));
            out.push_back(toByte(c.r));
        }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dof-basemap <output.bmp>\n");
        return 2;
    }
    std::vector<Rgb> texels(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            texels[size_t(y) * kSize + size_t(x)] = marble(double(x) / kSize, double(y) / kSize);

    const std::vector<uint8_t> file = bmp24(texels);
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::fprintf(stderr, "%s: cannot write: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "%s: write failed\n", argv[1]);
        return 1;
    }
    std::printf("%s: %d x %d, 24 bits\n", argv[1], kSize, kSize);
    return 0;
}

// dof-icon: the program's icon, a camera lens seen from the front.
//
// The picture is the demo's subject in one glance: a dark barrel with a
// focus ring, blue glass, and inside it a sharp bright spot ringed by a
// soft halo, the way an out-of-focus highlight spreads into a disc.
//
// It is drawn analytically at 4 x 4 samples per pixel, each sample given
// its colour, and every pixel takes the palette entry nearest the average
// of its samples. Pixels whose samples mostly fall outside the lens are
// transparent in the AND mask.
//
// The file is the classic icon resource layout: ICONDIR, one ICONDIRENTRY,
// then the image as a BITMAPINFOHEADER (height doubled for the two masks),
// the 16-entry palette, the 4-bit XOR mask and the 1-bit AND mask, both
// bottom-up with rows padded to 32 bits.
//
//   dof-icon <output.ico>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kSize = 32;
constexpr int kSamples = 4;

struct Rgb {
    double r, g, b;
};

// Our own palette, chosen for this picture rather than the VGA sixteen.
const std::array<Rgb, 16> kPalette = {{
    {0.00, 0.00, 0.00}, //  0 black
    {0.13, 0.13, 0.15}, //  1 barrel
    {0.26, 0.27, 0.30}, //  2 barrel edge
    {0.45, 0.47, 0.50}, //  3 focus ring
    {0.68, 0.70, 0.73}, //  4 ring highlight
    {1.00, 1.00, 1.00}, //  5 white
    {0.04, 0.07, 0.22}, //  6 deep glass
    {0.07, 0.16, 0.42}, //  7 glass
    {0.13, 0.30, 0.64}, //  8 bright glass
    {0.25, 0.50, 0.85}, //  9 sky glass
    {0.55, 0.78, 0.98}, // 10 halo
    {0.82, 0.93, 1.00}, // 11 pale halo
    {0.98, 0.74, 0.20}, // 12 amber focus mark
    {0.70, 0.45, 0.08}, // 13 dark amber
    {0.35, 0.12, 0.40}, // 14 coating violet
    {0.18, 0.06, 0.24}, // 15 dark coating
}};

Rgb mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Colour at a point of the icon (x, y in pixels from the top left), or
// nothing (alpha 0) outside the lens.
bool sample(double x, double y, Rgb& out) {
    const double cx = 16.0, cy = 16.0;
    const double dx = x - cx, dy = y - cy;
    const double r = std::sqrt(dx * dx + dy * dy);
    const double angle = std::atan2(dy, dx);
    if (r > 15.6) return false;

    if (r > 13.2) { // barrel, lit from the upper left
        const double light = 0.5 - 0.5 * std::cos(angle + 2.4);
        out = mix(kPalette[1], kPalette[2], light);
        return true;
    }
    if (r > 11.2) { // knurled focus ring with one amber index mark at the top
        const bool ridge = std::fmod(angle + M_PI + 10.0, M_PI / 12.0) < M_PI / 24.0;
        if (std::fabs(angle + M_PI / 2) < 0.16) {
            out = r > 12.2 ? kPalette[12] : kPalette[13];
            return true;
        }
        out = ridge ? kPalette[4] : kPalette[3];
        return true;
    }
    if (r > 10.3) {
        out = kPalette[0];
        return true;
    } // retaining ring

    // The glass: a violet coating at the rim deepening into blue.
    Rgb glass = mix(kPalette[8], kPalette[6], std::fmin(1.0, r / 10.3));
    if (r > 8.8) glass = mix(glass, kPalette[14], 0.6);
    // A defocused highlight: a soft disc around a sharp core, off centre.
    const double hx = x - 18.0, hy = y - 18.0;
    const double h = std::sqrt(hx * hx + hy * hy);
    if (h < 5.5) glass = mix(glass, kPalette[10], 0.75 * (1.0 - h / 5.5) + 0.25);
    if (h < 3.0) glass = mix(glass, kPalette[11], 1.0 - h / 3.0);
    if (h < 1.3) glass = kPalette[5];
    // Window reflection in the upper left of the glass.
    const double wx = x - 11.5, wy = y - 11.0;
    if (wx * wx + wy * wy * 2.2 < 6.0) glass = mix(glass, kPalette[5], 0.85);
    out = glass;
    return true;
}

int nearest(const Rgb& c) {
    int best = 0;
    double bestDistance = 1e9;
    for (int i = 0; i < 16; ++i) {
        const double dr = c.r - kPalette[i].r, dg = c.g - kPalette[i].g, db = c.b - kPalette[i].b;
        const double d = 0.30 * dr * dr + 0.59 * dg * dg + 0.11 * db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

uint8_t byteOf(double x) { return uint8_t(std::lround(std::fmin(1.0, std::fmax(0.0, x)) * 255.0)); }

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dof-icon <output.ico>\n");
        return 2;
    }

    // Palette index and opacity of every pixel, top row first.
    std::array<std::array<int, kSize>, kSize> index{};
    std::array<std::array<bool, kSize>, kSize> opaque{};
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            Rgb sum{0, 0, 0};
            int inside = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    Rgb c;
                    if (!sample(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples, c)) continue;
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                    ++inside;
                }
            opaque[y][x] = inside * 2 > kSamples * kSamples;
            index[y][x] = inside ? nearest({sum.r / inside, sum.g / inside, sum.b / inside}) : 0;
        }

    const uint32_t xorRow = kSize / 2;               // 4 bits a pixel: 16 bytes, already 32-bit aligned
    const uint32_t andRow = ((kSize + 31) / 32) * 4; // 1 bit a pixel, padded to 32 bits
    const uint32_t imageBytes = 40 + 16 * 4 + xorRow * kSize + andRow * kSize;

    std::vector<uint8_t> out;
    // ICONDIR
    put16(out, 0); // reserved
    put16(out, 1); // type: icon
    put16(out, 1); // one image
    // ICONDIRENTRY
    out.push_back(kSize); // width
    out.push_back(kSize); // height
    out.push_back(16);    // colours
    out.push_back(0);     // reserved
    put16(out, 1);        // planes
    put16(out, 4);        // bits per pixel
    put32(out, imageBytes);
    put32(out, 6 + 16); // offset of the image
    // BITMAPINFOHEADER: the height counts the XOR and the AND mask.
    put32(out, 40);
    put32(out, kSize);
    put32(out, kSize * 2);
    put16(out, 1);
    put16(out, 4);
    put32(out, 0);                         // BI_RGB
    put32(out, (xorRow + andRow) * kSize); // biSizeImage
    put32(out, 0);
    put32(out, 0);
    put32(out, 16); // biClrUsed
    put32(out, 0);
    // Palette as RGBQUADs: blue, green, red, reserved.
    for (const Rgb& c : kPalette) {
        out.push_back(byteOf(c.b));
        out.push_back(byteOf(c.g));
        out.push_back(byteOf(c.r));
        out.push_back(0);
    }
    // XOR mask, bottom-up, high nibble first. Transparent pixels hold 0
    // (black), which the AND mask's 1 leaves showing the screen unchanged.
    for (int y = kSize - 1; y >= 0; --y)
        for (int x = 0; x < kSize; x += 2) {
            const int a = opaque[y][x] ? index[y][x] : 0;
            const int b = opaque[y][x + 1] ? index[y][x + 1] : 0;
            out.push_back(uint8_t(a << 4 | b));
        }
    // AND mask, bottom-up, most significant bit first; 1 = transparent.
    for (int y = kSize - 1; y >= 0; --y)
        for (uint32_t byte = 0; byte < andRow; ++byte) {
            uint8_t bits = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = int(byte) * 8 + bit;
                if (x >= kSize || !opaque[y][x]) bits |= uint8_t(0x80 >> bit);
            }
            out.push_back(bits);
        }

    FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::fprintf(stderr, "%s: cannot write: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "%s: write failed\n", argv[1]);
        return 1;
    }
    std::printf("%s: %d x %d, 16 colours, %zu bytes\n", argv[1], kSize, kSize, out.size());
    return 0;
}

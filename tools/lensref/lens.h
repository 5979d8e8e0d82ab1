// The thin lens behind the reference picture: where on the lens disc each
// pinhole view looks from, how its view is sheared so that the focal plane
// stays put, and the linear-light average of the views.
#pragma once

#include <d3dx9.h>

#include <cstdint>
#include <vector>

namespace lensref {

// A point of the lens disc, in view-space units, the lens plane at the eye.
struct LensSample {
    float x = 0.0f;
    float y = 0.0f;
};

// `count` points stratified over the disc of radius `radius`: a jittered
// grid of rows x columns cells (rows the largest divisor of count not above
// its square root) carried onto the disc by the concentric map, which keeps
// the cells' areas equal. The jitter comes from `seed` alone, so the same
// arguments give the same points everywhere.
std::vector<LensSample> lensSamples(int count, float radius, uint32_t seed);

// The seed every picture uses.
inline constexpr uint32_t lensSeed = 0x1e45f0c5u;

// The square [0, 1)^2 onto the unit disc, equal areas to equal areas.
LensSample concentricDisc(float u, float v);

// The shear that follows the view matrix for a view from lens point `s`
// focused at view depth `focus`: x' = x + s.x (z / focus - 1), and so for y.
// A point at depth `focus` keeps its place on the screen; any other moves
// by |s| |1/focus - 1/z| in normalised units before the projection's scale.
D3DXMATRIX lensShear(LensSample s, float focus);

// sRGB to linear light and back: the display's curve (a straight foot up
// to 0.04045, then the 2.4 power). toSrgb rounds to the nearest byte, so
// every byte comes back unchanged through both.
double srgbToLinear(uint8_t value);
uint8_t linearToSrgb(double linear);

// The mean of many pictures of one size taken in linear light. Pixels are
// B, G, R, A bytes; alpha is not averaged (the result is opaque).
class LinearAverage {
public:
    explicit LinearAverage(size_t numPixels);
    void add(const uint8_t* bgra, size_t rowPixels, size_t pitch, size_t rows);
    int count() const { return m_count; }
    // B, G, R, 255 per pixel.
    std::vector<uint8_t> result() const;

private:
    std::vector<double> m_sums; // B, G, R per pixel
    int m_count = 0;
};

} // namespace lensref

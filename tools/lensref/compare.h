// How close a picture of the demo comes to the reference: PSNR and SSIM
// over the rows above the overlay, and the picture that shows where they
// differ.
#pragma once

#include "picture.h"

namespace lensref {

// The overlay's text starts below this row; only rows 0 .. 466 are compared.
inline constexpr unsigned comparedRows = 467;

struct Closeness {
    double psnr = 0.0; // dB over R, G and B; infinite for equal pictures
    double ssim = 0.0; // mean SSIM of R, G and B
};

// Both pictures must have the same size and at least `rows` rows.
// SSIM is the usual one: an 11 x 11 Gaussian window of sigma 1.5, the
// constants (0.01 * 255)^2 and (0.03 * 255)^2, every window wholly inside
// the compared rows.
Closeness compare(const Picture& a, const Picture& b, unsigned rows = comparedRows);

// a, b and |a - b| x 4 side by side; the difference is shown over the
// compared rows only, black below them.
Picture comparisonPicture(const Picture& a, const Picture& b, unsigned rows = comparedRows);

} // namespace lensref

// The lens radius under which the reference comes closest to a picture of
// the demo: how wide a lens today's effect imitates at a focal plane.
#pragma once

#include "compare.h"
#include "reference.h"

namespace lensref {

struct Fit {
    float aperture = 0.0f;
    Closeness closeness;
    Picture reference; // at that aperture
};

// Searches the radius that gives the highest PSNR against `demo`, with the
// other settings as given: doubling steps (by sqrt 2) from 0.005 up while
// the figure still rises or has not long fallen, then a golden-section
// search between the neighbours of the best step.
Fit fitAperture(const Picture& demo, ReferenceSettings settings);

} // namespace lensref

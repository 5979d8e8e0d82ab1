#include "fit.h"

#include <cmath>
#include <map>

namespace lensref {

Fit fitAperture(const Picture& demo, ReferenceSettings settings) {
    // Each radius is rendered once; the search may ask for one again.
    std::map<float, Fit> tried;
    auto score = [&](float aperture) -> const Fit& {
        auto found = tried.find(aperture);
        if (found != tried.end()) return found->second;
        settings.aperture = aperture;
        Fit fit;
        fit.aperture = aperture;
        fit.reference = renderReference(settings);
        if (!fit.reference.bgra.empty()) fit.closeness = compare(demo, fit.reference);
        else fit.closeness.psnr = -INFINITY;
        return tried.emplace(aperture, std::move(fit)).first->second;
    };

    // A blur that the effect caps at a few pixels sits anywhere from a few
    // hundredths (focused near, where depth moves fast) to a few units.
    const double first = 0.005, step = std::sqrt(2.0);
    int best = 0, sinceBest = 0;
    double bestPsnr = -INFINITY;
    for (int k = 0; k <= 22 && sinceBest < 3; ++k) {
        const double psnr = score(float(first * std::pow(step, k))).closeness.psnr;
        if (psnr > bestPsnr) {
            bestPsnr = psnr;
            best = k;
            sinceBest = 0;
        } else {
            ++sinceBest;
        }
    }

    // Golden section over log radius between the best step's neighbours.
    const double phi = (std::sqrt(5.0) - 1.0) / 2.0;
    double lo = std::log(first) + (best - 1) * std::log(step), hi = std::log(first) + (best + 1) * std::log(step);
    double a = hi - phi * (hi - lo), b = lo + phi * (hi - lo);
    for (int i = 0; i < 8; ++i) {
        if (score(float(std::exp(a))).closeness.psnr >= score(float(std::exp(b))).closeness.psnr) {
            hi = b;
            b = a;
            a = hi - phi * (hi - lo);
        } else {
            lo = a;
            a = b;
            b = lo + phi * (hi - lo);
        }
    }

    const Fit* winner = nullptr;
    for (const auto& [aperture, fit] : tried)
        if (!winner || fit.closeness.psnr > winner->closeness.psnr) winner = &fit;
    return std::move(tried.at(winner->aperture));
}

} // namespace lensref

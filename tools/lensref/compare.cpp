/*
 * Scores two pictures against each other over their top rows and builds a side-by-side view of
 * where they differ. The PSNR comes straight from the squared byte differences. The SSIM is worked
 * out one colour channel at a time from Gaussian-weighted local means, and the three results are
 * averaged. Alpha takes no part in either figure. Pixels are reached by index from the first
 * picture's width, so both pictures must share one layout.
 */
#include "compare.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace lensref {
namespace {

constexpr int windowRadius = 5;

// Dividing by the sum makes the weights add up to 1, which the variance formula in channelSsim
// relies on.
std::vector<double> gaussianWindow() {
    std::vector<double> w(2 * windowRadius + 1);
    double sum = 0.0;
    for (int i = -windowRadius; i <= windowRadius; ++i)
        sum += w[size_t(i + windowRadius)] = std::exp(-(i * i) / (2.0 * 1.5 * 1.5));
    for (double& v : w) v /= sum;
    return w;
}

// The window-weighted mean of `plane` (width x rows) at every position
// where the whole window fits: (width - 10) x (rows - 10) values.
std::vector<double> windowMeans(const std::vector<double>& plane, int width, int rows, const std::vector<double>& w) {
    const int outWidth = width - 2 * windowRadius, outRows = rows - 2 * windowRadius;
    // The 2D Gaussian is separable, so a pass along the rows and one down the columns replace 121
    // products per window with 22. This first pass keeps every row, since the second reads rows y
    // to y + 10.
    std::vector<double> across(size_t(outWidth) * size_t(rows));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < outWidth; ++x) {
            double s = 0.0;
            for (int k = 0; k <= 2 * windowRadius; ++k)
                s += w[size_t(k)] * plane[size_t(y) * size_t(width) + size_t(x + k)];
            across[size_t(y) * size_t(outWidth) + size_t(x)] = s;
        }
    std::vector<double> out(size_t(outWidth) * size_t(outRows));
    for (int y = 0; y < outRows; ++y)
        for (int x = 0; x < outWidth; ++x) {
            double s = 0.0;
            for (int k = 0; k <= 2 * windowRadius; ++k)
                s += w[size_t(k)] * across[size_t(y + k) * size_t(outWidth) + size_t(x)];
            out[size_t(y) * size_t(outWidth) + size_t(x)] = s;
        }
    return out;
}

// Variances and covariance come from means of products, as E[xy] - E[x]E[y], so five filtered
// planes suffice. At 512 x 467 that gives 502 x 457 windows.
double channelSsim(const Picture& a, const Picture& b, int channel, int rows, const std::vector<double>& w) {
    const int width = int(a.width);
    const size_t n = size_t(width) * size_t(rows);
    std::vector<double> x(n), y(n), xx(n), yy(n), xy(n);
    for (size_t i = 0; i < n; ++i) {
        x[i] = a.bgra[i * 4 + size_t(channel)];
        y[i] = b.bgra[i * 4 + size_t(channel)];
        xx[i] = x[i] * x[i];
        yy[i] = y[i] * y[i];
        xy[i] = x[i] * y[i];
    }
    const std::vector<double> mx = windowMeans(x, width, rows, w), my = windowMeans(y, width, rows, w);
    const std::vector<double> mxx = windowMeans(xx, width, rows, w), myy = windowMeans(yy, width, rows, w);
    const std::vector<double> mxy = windowMeans(xy, width, rows, w);
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    double sum = 0.0;
    for (size_t i = 0; i < mx.size(); ++i) {
        const double vx = mxx[i] - mx[i] * mx[i], vy = myy[i] - my[i] * my[i], cxy = mxy[i] - mx[i] * my[i];
        // c1 and c2 keep the quotient defined where both windows are black or flat; identical
        // windows score 1.
        sum += ((2 * mx[i] * my[i] + c1) * (2 * cxy + c2)) / ((mx[i] * mx[i] + my[i] * my[i] + c1) * (vx + vy + c2));
    }
    return mx.empty() ? 1.0 : sum / double(mx.size());
}

} // namespace

Closeness compare(const Picture& a, const Picture& b, unsigned rows) {
    Closeness result;
    const size_t n = size_t(a.width) * rows;
    double squares = 0.0;
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 3; ++c) {
            const double d = double(a.bgra[i * 4 + c]) - double(b.bgra[i * 4 + c]);
            squares += d * d;
        }
    const double mse = n ? squares / double(n * 3) : 0.0;
    // Equal pictures would divide by zero here, hence the infinity. An error of 1 in every channel
    // gives an mse of 1, about 48.13 dB.
    result.psnr = mse == 0.0 ? std::numeric_limits<double>::infinity() : 10.0 * std::log10(255.0 * 255.0 / mse);

    const std::vector<double> w = gaussianWindow();
    double ssim = 0.0;
    for (int c = 0; c < 3; ++c) ssim += channelSsim(a, b, c, int(rows), w);
    result.ssim = ssim / 3.0;
    return result;
}

Picture comparisonPicture(const Picture& a, const Picture& b, unsigned rows) {
    Picture out;
    out.width = a.width * 3;
    out.height = a.height;
    out.bgra.assign(size_t(out.width) * out.height * 4, 0);
    for (unsigned y = 0; y < a.height; ++y)
        for (unsigned x = 0; x < a.width; ++x) {
            const uint8_t* pa = a.pixel(x, y);
            const uint8_t* pb = b.pixel(x, y);
            uint8_t* left = out.pixel(x, y);
            uint8_t* middle = out.pixel(x + a.width, y);
            uint8_t* right = out.pixel(x + 2 * a.width, y);
            for (int c = 0; c < 3; ++c) {
                left[c] = pa[c];
                middle[c] = pb[c];
                // Subtracting as int keeps the sign, and the cap stops the byte from wrapping: a
                // difference of 63 shows as 252, 64 or more as 255.
                right[c] = y < rows ? uint8_t(std::min(255, 4 * std::abs(int(pa[c]) - int(pb[c])))) : 0;
            }
            left[3] = middle[3] = right[3] = 255;
        }
    return out;
}

} // namespace lensref

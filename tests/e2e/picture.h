// A screenshot of the program decoded for comparison (stb_image, which
// Debian's libstb carries).
#pragma once

#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

// An RGB picture, row 0 at the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    bool load(const std::string& path) {
        int channels = 0;
        unsigned char* data = stbi_load(path.c_str(), &width, &height, &channels, 3);
        if (!data) return false;
        rgb.assign(data, data + size_t(width) * height * 3);
        stbi_image_free(data);
        return true;
    }
    float luminance(int x, int y) const {
        const unsigned char* p = &rgb[(size_t(y) * width + x) * 3];
        return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
    }
    // Largest channel difference from `other` over rows [top, bottom);
    // 256 when the pictures do not have the same size.
    int maxDifference(const Picture& other, int top, int bottom) const {
        if (width != other.width || height != other.height) return 256;
        int worst = 0;
        for (size_t i = size_t(top) * width * 3; i < size_t(bottom) * width * 3; ++i)
            worst = std::max(worst, std::abs(int(rgb[i]) - int(other.rgb[i])));
        return worst;
    }
};

// A headless GL 4.5 core context (EGL, surfaceless Mesa) and a tiny
// renderer that draws one full-screen triangle with a pass's generated
// shaders into a float target and reads pixels back. It feeds uniforms and
// samplers exactly as the reflection describes them, the way the effect
// runtime does, so pixel tests check the compiler's output and its
// reflection together without depending on the device.
#pragma once

#include "fx/fx.h"

#include <array>
#include <string>
#include <vector>

namespace fxtest {

using Rgba = std::array<float, 4>;

// A texture for a sampler binding: w x h RGBA float texels, rows from the top.
struct TextureData {
    int width = 1, height = 1;
    std::vector<float> texels;
};

class GlHarness {
public:
    static GlHarness* get(); // null when no GL 4.5 context can be made here
    ~GlHarness();

    // Compiles and links; on failure returns false with the driver's log.
    bool build(const std::string& vs, const std::string& fs, std::string& log);

    // Draws `pass` with parameter values `values` into a w x h target and
    // reads it. `textures` are indexed by parameter. Returns false with a
    // message when GL refuses.
    bool draw(const fx::Effect& effect, const fx::Pass& pass, const fx::ParameterValues& values,
              const std::vector<TextureData>& textures, int width, int height, std::vector<Rgba>& pixels,
              std::string& message);

private:
    GlHarness() = default;
    bool init();
    void* m_display = nullptr;
    void* m_context = nullptr;
    unsigned m_vao = 0, m_vbo = 0;
};

} // namespace fxtest

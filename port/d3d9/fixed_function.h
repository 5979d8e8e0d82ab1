// Fixed-function emulation for programs drawn without an effect: positions
// through world x view x projection (or pre-transformed XYZRHW), the vertex
// colour (the material's diffuse, or opaque white, when the format has
// none), and texture stage 0's colour and alpha operations. One small GLSL
// program per combination, generated on first use and kept.
#pragma once

#include <d3d9.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "d3d9/device_core.h"

namespace port::d3d9 {

class ShaderProgram;

struct FixedFunctionKey {
    bool pretransformed = false; // XYZRHW
    bool hasDiffuse = false;
    int texCoordComponents = 0;  // of the set stage 0 reads; 0: none in the format
    int texCoordSet = 0;
    bool textureBound = false;
    DWORD colorOp = D3DTOP_MODULATE, colorArg1 = D3DTA_TEXTURE, colorArg2 = D3DTA_CURRENT;
    DWORD alphaOp = D3DTOP_SELECTARG1, alphaArg1 = D3DTA_TEXTURE, alphaArg2 = D3DTA_CURRENT;

    uint64_t packed() const;
};

// Per-draw values the generated programs read.
struct FixedFunctionUniforms {
    std::array<float, 16> worldViewProjection{}; // row-major, Direct3D's row-vector convention
    std::array<float, 4> screenToClip{};         // XYZRHW: clip = xy * [0,1] + [2,3]
    std::array<float, 4> diffuse{};              // when the format has no colour
    std::array<float, 4> textureFactor{};
};

class FixedFunctionCache {
public:
    FixedFunctionCache();
    ~FixedFunctionCache();
    // The program for `key`, with `uniforms` uploaded where they changed.
    // Null (logged once) if the driver rejected the generated code.
    ShaderProgram* program(const std::shared_ptr<DeviceCore>& core, const FixedFunctionKey& key,
                           const FixedFunctionUniforms& uniforms);
    void clear();

    // The generated sources, for tests and for reading.
    static std::string vertexSource(const FixedFunctionKey& key);
    static std::string fragmentSource(const FixedFunctionKey& key);

private:
    struct Entry;
    std::unordered_map<uint64_t, std::unique_ptr<Entry>> m_entries;
};

} // namespace port::d3d9

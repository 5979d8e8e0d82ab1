// Fixed-function emulation for programs drawn without an effect: positions
// through world x view x projection (or pre-transformed XYZRHW), per-vertex
// lighting as Direct3D 9 computes it (up to eight directional, point and
// spot lights in view space, the global ambient, the material's emissive,
// ambient, diffuse and specular colours or the vertex colours the colour
// sources name), or without lighting the vertex colours (opaque white and
// black when the format has none), then texture stage 0's colour and alpha
// operations and the specular sum. One small GLSL program per
// combination, generated on first use and kept.
#pragma once

#include <d3d9.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <map>
#include <utility>

#include "d3d9/device_core.h"

namespace port::d3d9 {

class ShaderProgram;

// Where a lit vertex takes a material colour from (D3DMATERIALCOLORSOURCE,
// already resolved against D3DRS_COLORVERTEX and the vertex's colours).
enum class ColorSource : uint8_t { Material = 0, Diffuse = 1, Specular = 2 };

enum class LightKind : uint8_t { None = 0, Point = 1, Spot = 2, Directional = 3 };

struct FixedFunctionKey {
    bool pretransformed = false; // XYZRHW
    bool hasDiffuse = false;
    bool hasSpecular = false;
    bool hasNormal = false;
    bool lighting = false;
    bool specularEnable = false;
    bool localViewer = true;
    bool normalizeNormals = false;
    ColorSource diffuseSource = ColorSource::Material, ambientSource = ColorSource::Material,
                specularSource = ColorSource::Material, emissiveSource = ColorSource::Material;
    std::array<LightKind, 8> lights{}; // the enabled lights, in index order
    int texCoordComponents = 0;        // of the set stage 0 reads; 0: none in the format
    int texCoordSet = 0;
    bool textureBound = false;
    DWORD colorOp = D3DTOP_MODULATE, colorArg1 = D3DTA_TEXTURE, colorArg2 = D3DTA_CURRENT;
    DWORD alphaOp = D3DTOP_SELECTARG1, alphaArg1 = D3DTA_TEXTURE, alphaArg2 = D3DTA_CURRENT;

    std::pair<uint64_t, uint64_t> packed() const;
};

// One light as the programs read it, in view space.
struct FixedFunctionLight {
    std::array<float, 4> diffuse{}, specular{}, ambient{};
    std::array<float, 4> position{};    // w: range
    std::array<float, 4> direction{};   // towards where the light shines; w: falloff
    std::array<float, 4> attenuation{}; // 0, 1, 2; w unused
    std::array<float, 4> spot{};        // cos(theta / 2), cos(phi / 2)
};

// Per-draw values the generated programs read.
struct FixedFunctionUniforms {
    std::array<float, 16> worldViewProjection{}; // row-major, Direct3D's row-vector convention
    std::array<float, 4> screenToClip{};         // XYZRHW: clip = xy * [0,1] + [2,3]
    std::array<float, 4> diffuse{};              // when the format has no colour
    std::array<float, 4> textureFactor{};
    // Lighting (when the key lights).
    std::array<float, 16> worldView{};
    std::array<float, 16> normalMatrix{}; // inverse transpose of worldView
    std::array<float, 4> materialDiffuse{}, materialAmbient{}, materialSpecular{}, materialEmissive{};
    std::array<float, 4> globalAmbient{}; // w: the material's specular power
    std::array<FixedFunctionLight, 8> lights{};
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
    std::map<std::pair<uint64_t, uint64_t>, std::unique_ptr<Entry>> m_entries;
};

} // namespace port::d3d9

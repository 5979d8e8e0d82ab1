// Lights: SetLight, LightEnable and what the fixed-function emulation
// reads of them at draw time. Lights are given in world space; the view
// matrix of the draw takes them into view space, where the lighting runs.
#include <cmath>
#include <cstring>

#include "d3d9/device.h"
#include "d3d9/log.h"
#include "d3d9/state_block.h"
#include "d3d9/vertex_declaration.h"

namespace port::d3d9 {
namespace {

// A light LightEnable makes at an index never set: white, directional,
// shining down +z.
D3DLIGHT9 defaultLight() {
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.f, 1.f, 1.f, 0.f};
    light.Direction = {0.f, 0.f, 1.f};
    return light;
}

std::array<float, 4> rgba(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b, c.a}; }

std::array<float, 3> transformPoint(const D3DVECTOR& v, const D3DMATRIX& m) {
    return {v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41, v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42,
            v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43};
}

std::array<float, 3> transformDirection(const D3DVECTOR& v, const D3DMATRIX& m) {
    return {v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
            v.x * m._13 + v.y * m._23 + v.z * m._33};
}

D3DMATRIX product(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// The inverse transpose of the upper 3 x 3, in a 4 x 4 (zero when singular).
std::array<float, 16> normalMatrix(const D3DMATRIX& m) {
    double a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
    double co[9] = {e * i - f * h,    -(d * i - f * g), d * h - e * g,    -(b * i - c * h), a * i - c * g,
                    -(a * h - b * g), b * f - c * e,    -(a * f - c * d), a * e - b * d};
    double det = a * co[0] + b * co[1] + c * co[2];
    std::array<float, 16> r{};
    r[15] = 1.f;
    if (det == 0.0) return r;
    // The inverse is the cofactors transposed over det; its transpose the cofactors themselves.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) r[size_t(row * 4 + col)] = static_cast<float>(co[row * 3 + col] / det);
    return r;
}

ColorSource colorSource(DWORD state, bool colorVertex, const VertexInputs& inputs) {
    if (!colorVertex) return ColorSource::Material;
    if (state == D3DMCS_COLOR1 && inputs.diffuse) return ColorSource::Diffuse;
    if (state == D3DMCS_COLOR2 && inputs.specular) return ColorSource::Specular;
    return ColorSource::Material;
}

} // namespace

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
    if (!light) return logRejected("SetLight: null light"), D3DERR_INVALIDCALL;
    if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return logRejected("SetLight: light type %d", light->Type), D3DERR_INVALIDCALL;
    if (light->Type != D3DLIGHT_DIRECTIONAL && !(light->Range >= 0.f && light->Range <= std::sqrt(3.4e38f)))
        return logRejected("SetLight: range %g", static_cast<double>(light->Range)), D3DERR_INVALIDCALL;
    if (light->Type == D3DLIGHT_SPOT && !(light->Theta >= 0.f && light->Phi >= light->Theta && light->Phi <= 3.1416f))
        return logRejected("SetLight: spot cone %g..%g", static_cast<double>(light->Theta),
                           static_cast<double>(light->Phi)),
               D3DERR_INVALIDCALL;
    if (m_recording) return m_recording->setLight(index, *light), D3D_OK;
    m_lights[index].light = *light;
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
    if (!light) return logRejected("GetLight: null light"), D3DERR_INVALIDCALL;
    auto it = m_lights.find(index);
    if (it == m_lights.end()) return logRejected("GetLight: light %u was never set", index), D3DERR_INVALIDCALL;
    *light = it->second.light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    if (m_recording) return m_recording->setLightEnable(index, enable != FALSE), D3D_OK;
    auto [it, added] = m_lights.try_emplace(index);
    if (added) it->second.light = defaultLight();
    if (enable && !it->second.enabled) {
        int active = 0;
        for (const auto& [i, l] : m_lights) active += l.enabled ? 1 : 0;
        if (active >= kMaxActiveLights)
            return logRejected("LightEnable: %d lights are on already", kMaxActiveLights), D3DERR_INVALIDCALL;
    }
    it->second.enabled = enable != FALSE;
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    if (!enable) return logRejected("GetLightEnable: null pointer"), D3DERR_INVALIDCALL;
    auto it = m_lights.find(index);
    if (it == m_lights.end()) return logRejected("GetLightEnable: light %u was never set", index), D3DERR_INVALIDCALL;
    // Direct3D 9 answers 128 for a light that is on.
    *enable = it->second.enabled ? 128 : FALSE;
    return D3D_OK;
}

void Device::fixedFunctionLighting(FixedFunctionKey& key, FixedFunctionUniforms& u) {
    const auto& rs = m_renderStates;
    const VertexInputs& inputs = m_declaration->inputs();
    key.lighting = true;
    key.hasNormal = inputs.normal;
    key.localViewer = rs[D3DRS_LOCALVIEWER] != FALSE;
    key.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != FALSE;
    const bool colorVertex = rs[D3DRS_COLORVERTEX] != FALSE;
    key.diffuseSource = colorSource(rs[D3DRS_DIFFUSEMATERIALSOURCE], colorVertex, inputs);
    key.ambientSource = colorSource(rs[D3DRS_AMBIENTMATERIALSOURCE], colorVertex, inputs);
    key.specularSource = colorSource(rs[D3DRS_SPECULARMATERIALSOURCE], colorVertex, inputs);
    key.emissiveSource = colorSource(rs[D3DRS_EMISSIVEMATERIALSOURCE], colorVertex, inputs);

    D3DMATRIX worldView = product(m_world, m_view);
    std::memcpy(u.worldView.data(), worldView.m, sizeof worldView.m);
    u.normalMatrix = normalMatrix(worldView);
    u.materialDiffuse = rgba(m_material.Diffuse);
    u.materialAmbient = rgba(m_material.Ambient);
    u.materialSpecular = rgba(m_material.Specular);
    u.materialEmissive = rgba(m_material.Emissive);
    DWORD ambient = rs[D3DRS_AMBIENT];
    u.globalAmbient = {static_cast<float>((ambient >> 16) & 0xff) / 255.f,
                       static_cast<float>((ambient >> 8) & 0xff) / 255.f, static_cast<float>(ambient & 0xff) / 255.f,
                       m_material.Power};
    size_t slot = 0;
    for (const auto& [index, entry] : m_lights) {
        if (!entry.enabled || slot >= key.lights.size()) continue;
        const D3DLIGHT9& l = entry.light;
        key.lights[slot] = l.Type == D3DLIGHT_POINT  ? LightKind::Point
                           : l.Type == D3DLIGHT_SPOT ? LightKind::Spot
                                                     : LightKind::Directional;
        FixedFunctionLight& out = u.lights[slot];
        out.diffuse = rgba(l.Diffuse);
        out.specular = rgba(l.Specular);
        out.ambient = rgba(l.Ambient);
        auto p = transformPoint(l.Position, m_view);
        auto d = transformDirection(l.Direction, m_view);
        out.position = {p[0], p[1], p[2], l.Range};
        out.direction = {d[0], d[1], d[2], l.Falloff};
        out.attenuation = {l.Attenuation0, l.Attenuation1, l.Attenuation2, 0.f};
        out.spot = {std::cos(l.Theta / 2.f), std::cos(l.Phi / 2.f), 0.f, 0.f};
        ++slot;
    }
}

} // namespace port::d3d9

// The contract between the GLSL that the effect compiler generates and the
// device that runs it. Both sides include this file; nothing else links them.
//
// - Vertex inputs are bound by Direct3D semantic to fixed attribute
//   locations; the device feeds each element of the current vertex format
//   (FVF) to the location of its semantic.
// - Samplers use explicit bindings: `layout(binding = N)` with N the Direct3D
//   sampler stage, so SetTexture(N, ...) and SetSamplerState(N, ...) reach it.
// - Every generated vertex shader ends with
//       gl_Position.xy += port_PositionFixup.xy * gl_Position.w;
//   The device keeps that uniform at the half-pixel offset of the current
//   viewport, which gives Direct3D 9's pixel-centre convention (a vertex at
//   clip -1 lands on the left edge of pixel 0's centre) on GL's rasteriser.
//   Clip-space depth from 0 to 1 and row 0 at the top come from the device's
//   glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE); shaders need nothing for it.
#pragma once

namespace port::glsl {

inline constexpr const char* kVersionLine = "#version 450 core\n";

// Attribute locations by Direct3D vertex semantic (usage, index 0 unless noted).
inline constexpr int kPositionLocation = 0; // POSITION0 (also POSITIONT: XYZRHW)
inline constexpr int kNormalLocation = 1;   // NORMAL0
inline constexpr int kColorLocation = 2;    // COLOR0 (diffuse); COLOR1 (specular) is kColorLocation + 1
inline constexpr int kColorCount = 2;
inline constexpr int kTexCoordLocation = 4; // TEXCOORD0..7 are kTexCoordLocation + n
inline constexpr int kTexCoordCount = 8;
inline constexpr int kTangentLocation = 12;      // TANGENT0
inline constexpr int kBinormalLocation = 13;     // BINORMAL0
inline constexpr int kBlendWeightLocation = 14;  // BLENDWEIGHT0
inline constexpr int kBlendIndicesLocation = 15; // BLENDINDICES0
inline constexpr int kPointSizeLocation = -1;    // PSIZE: not fed as an attribute

// Per-draw uniform kept by the device (vec4: x, y used; z, w zero).
inline constexpr const char* kPositionFixupUniform = "port_PositionFixup";

// D3DCOLOR vertex elements (DIFFUSE, SPECULAR) reach the shader as vec4
// (r, g, b, a) in 0..1: the device feeds the BGRA bytes normalised and
// swizzled (GL_BGRA size), so shaders see Direct3D's component order.

} // namespace port::glsl

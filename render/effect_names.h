// What the program and dof.fx agree on: the four techniques, in the order a
// frame runs them, and the twelve parameters the program writes. Names are
// looked up by exact, case-sensitive match.
#pragma once

namespace technique {
inline constexpr const char* initialPass = "InitialPass";   // the lit scene, into backBufferHigh
inline constexpr const char* downsample = "Downsample";     // backBufferHigh reduced to 128 x 128
inline constexpr const char* depthOfField = "DepthOfField"; // sharp and reduced mixed by distance
inline constexpr const char* blendAll = "BlendAll";         // the blend targets onto the back buffer
} // namespace technique

namespace parameter {
// Per model instance.
inline constexpr const char* matWVP = "matWVP";                 // float4x4, transposed
inline constexpr const char* matWV = "matWV";                   // float4x4, the world matrix alone, transposed
inline constexpr const char* diffuseTexture = "diffuseTexture"; // texture, may be null
// Per frame.
inline constexpr const char* distances = "distances";             // float4 (near, focal, far, 1)
inline constexpr const char* cameraDirection = "cameraDirection"; // float4, normalised over all four
inline constexpr const char* cameraPosition = "cameraPosition";   // float4, world space, w = 1
inline constexpr const char* lightPosition = "lightPosition";     // float4, world space, w = 1
// The frame's render targets, read by the techniques after InitialPass.
inline constexpr const char* backBufferHigh = "backBufferHigh";
inline constexpr const char* backBufferLow = "backBufferLow";
inline constexpr const char* blend1 = "blend1";
inline constexpr const char* blend2 = "blend2";
inline constexpr const char* blend3 = "blend3";
} // namespace parameter

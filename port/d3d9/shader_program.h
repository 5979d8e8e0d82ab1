// GLSL programs that the effect runtime and the font hand to the device in
// place of its fixed-function emulation.
#pragma once

#include <d3d9.h>

#include <memory>
#include <string>

#include "d3d9/device_core.h"
#include "d3d9/gl_objects.h"

namespace port::d3d9 {

// A linked GLSL program (vertex + fragment, GLSL 4.50) that the device
// draws with instead of its fixed-function emulation. Owned by the
// caller; destroy it before the device goes away.
class ShaderProgram {
public:
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    int uniformLocation(const char* name) const; // -1 when absent or optimised out
    // Uniform uploads (glProgramUniform*, no bind needed). Floats: rows == 1 gives
    // float/vecN (columns = N); rows > 1 gives GLSL mat<rows>x<columns> from
    // row-major data, untransposed. Ints/bools: rows == 1, columns = N.
    void setFloats(int location, int rows, int columns, unsigned count, const float* data);
    void setInts(int location, int columns, unsigned count, const int* data);

    // ------------------------------------------------------------ device side
    GLuint glName() const { return m_program.get(); }
    // Fresh after every uniform upload, for the draw-reuse key: the program
    // and the values it draws with.
    ContentId version() const { return m_version; }
    // Uniforms were uploaded by other means than the setters above.
    void uniformsChanged();
    // Keeps port_PositionFixup at (x, y, 0, 0); uploads only a change.
    void setPositionFixup(float x, float y);

private:
    friend std::unique_ptr<ShaderProgram> buildShaderProgram(std::shared_ptr<DeviceCore> core,
                                                             const std::string& vertexGlsl,
                                                             const std::string& fragmentGlsl, std::string* log);
    ShaderProgram(std::shared_ptr<DeviceCore> core, GlProgram program);

    std::shared_ptr<DeviceCore> m_core; // keeps the context alive for the program's deletion
    GlProgram m_program;
    int m_fixupLocation = -1;
    float m_fixup[2] = {0.f, 0.f};
    bool m_fixupKnown = false;
    ContentId m_version = 0;
};

// The device's own way in (fixed-function programs): no IDirect3DDevice9 needed.
std::unique_ptr<ShaderProgram> buildShaderProgram(std::shared_ptr<DeviceCore> core, const std::string& vertexGlsl,
                                                  const std::string& fragmentGlsl, std::string* log);

// Compiles and links; null with the GL info log (both stages) in `log` on failure.
std::unique_ptr<ShaderProgram> createShaderProgram(IDirect3DDevice9* device, const std::string& vertexGlsl,
                                                   const std::string& fragmentGlsl, std::string* log);
// The program later draws use (null: fixed-function emulation). Cached: binding the same one is free.
void setShaderProgram(IDirect3DDevice9* device, ShaderProgram* program);
ShaderProgram* currentShaderProgram(IDirect3DDevice9* device);

} // namespace port::d3d9

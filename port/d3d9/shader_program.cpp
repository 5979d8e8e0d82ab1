#include "d3d9/shader_program.h"

namespace port::d3d9 {

ShaderProgram::~ShaderProgram() = default;
int ShaderProgram::uniformLocation(const char*) const { return -1; }
void ShaderProgram::setFloats(int, int, int, unsigned, const float*) {}
void ShaderProgram::setInts(int, int, unsigned, const int*) {}

std::unique_ptr<ShaderProgram> createShaderProgram(IDirect3DDevice9*, const std::string&, const std::string&,
                                                   std::string* log) {
    if (log) *log = "port: shader programs are not available yet";
    return nullptr;
}
void setShaderProgram(IDirect3DDevice9*, ShaderProgram*) {}
ShaderProgram* currentShaderProgram(IDirect3DDevice9*) { return nullptr; }

} // namespace port::d3d9

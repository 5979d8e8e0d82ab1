// The fuzz target: any bytes as an effect file. compile() must return, with
// or without an effect, and never crash, hang or leak. Includes resolve in
// memory to a second copy of the input, so #include paths are exercised too.
#include "fx/fx.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class SelfIncludes final : public fx::IncludeOpener {
public:
    explicit SelfIncludes(std::string text) : m_text(std::move(text)) {}
    bool open(const std::string& name, const std::string&, std::string& resolved, std::string& contents) override {
        if (name.empty() || name.size() > 64) return false;
        resolved = name;
        contents = m_text;
        return true;
    }

private:
    std::string m_text;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) return 0;
    std::string src(reinterpret_cast<const char*>(data), size);
    SelfIncludes includes(src.substr(0, 256));
    fx::CompileOptions options;
    options.fileName = "fuzz.fx";
    options.includes = &includes;
    fx::CompileResult r = fx::compile(src, options);
    (void)r;
    return 0;
}

// Options of the port itself, parsed by the process entry (port/main.cpp)
// before WinMain runs. The program written against the Windows interfaces
// never sees them; the port's pieces read them through port::options().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace port {

// A step of device start-up that --fail makes fail as a driver could.
enum class FailStep {
    None,
    Direct3D,           // Direct3DCreate9 returns null
    DisplayMode,        // GetAdapterDisplayMode fails
    DepthFormat,        // CheckDeviceFormat answers D3DERR_NOTAVAILABLE
    DepthFormatInvalid, // CheckDeviceFormat answers D3DERR_INVALIDCALL
    Caps,               // GetDeviceCaps fails
    Device,             // CreateDevice fails
};

struct Options {
    bool help = false;                            // --help: print optionsHelp() and exit 0
    bool headless = false;                        // --headless: EGL without a display
    unsigned frames = 0;                          // --frames N: WM_CLOSE after the N-th Present (0: never)
    std::string screenshot;                       // --screenshot FILE.png: last presented frame, at exit
    std::optional<uint32_t> clock;                // --clock MS: fixed GetTickCount
    std::vector<uint32_t> keys;                   // --keys LIST: virtual-key codes typed before the first frame
    FailStep fail = FailStep::None;               // --fail STEP
    std::optional<uint32_t> pixelShaderVersion;   // --caps ps=X.Y (as a D3DPS_VERSION token)
    std::optional<uint32_t> vertexShaderVersion;  // --caps vs=X.Y (as a D3DVS_VERSION token)
    std::optional<uint32_t> vertexProcessingCaps; // --caps vpc=N
    bool noStateCache = false;                    // --no-state-cache: every state reaches GL on every draw
    bool noDrawReuse = false;                     // --no-draw-reuse: every draw is drawn, none replaced by a copy
};

// The process-wide options; defaults until the entry point fills them.
Options& options();

// Parses the port's options from argv[1..]. Arguments that are not port
// options are left in `rest` (in order) for the program's command line.
// Returns false with a one-line message in `error` for a bad option or value.
bool parseOptions(int argc, const char* const* argv, Options& out, std::vector<std::string>& rest, std::string& error);

// The text --help prints.
const char* optionsHelp();

} // namespace port

/*
 * Turns the command line into the port's settings and sets aside the arguments meant for the
 * program. parseOptions walks argv once from left to right, splits an option into name and value,
 * and hands the value to a small parser for numbers, key lists, versions or file names. These
 * helpers answer true or false; the list parsers word their own errors, while for the others the
 * caller does. Results go straight into the caller's Options as they are read, so a failed parse
 * can leave it partly changed. The process-wide instance is separate: parseOptions fills whichever
 * object it is given.
 */
#include "common/options.h"

#include <d3d9.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <string_view>

namespace port {
namespace {

// A typed key name and the virtual-key code it stands for.
struct KeyName {
    // Must be lower case, because parseKeys lowers the typed name before the lookup.
    const char* name;
    uint32_t vk;
};

constexpr KeyName kNamedKeys[] = {
    {"left", VK_LEFT}, {"right", VK_RIGHT},   {"up", VK_UP},
    {"down", VK_DOWN}, {"escape", VK_ESCAPE}, {"space", VK_SPACE},
};

// Enough for any scripted run; a larger count is a typo, not a test.
constexpr uint32_t kMaxKeyRepeat = 100000;

struct FailName {
    const char* name;
    FailStep step;
};

// Matched exactly, case included. FailStep::None has no entry, so it cannot be asked for by name.
// The names are repeated by hand in the --fail error and in optionsHelp, which must change
// together with this table.
constexpr FailName kFailSteps[] = {
    {"direct3d", FailStep::Direct3D},
    {"display-mode", FailStep::DisplayMode},
    {"depth-format", FailStep::DepthFormat},
    {"depth-format-invalid", FailStep::DepthFormatInvalid},
    {"caps", FailStep::Caps},
    {"device", FailStep::Device},
};

// Reads decimal, or hexadecimal after 0x, and accepts only if the whole text is used: "0x1F" gives
// 31, while an empty text, a sign, a space or a number beyond 32 bits is refused. For "12x" the
// result is false although value already holds 12, so callers must not use value after a failure.
bool parseUnsigned(std::string_view text, uint32_t& value) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char above 127 can be.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Expects a name already in lower case; vk is written only when the key is found.
bool keyCode(const std::string& name, uint32_t& vk) {
    for (const KeyName& key : kNamedKeys) {
        if (name == key.name) {
            vk = key.vk;
            return true;
        }
    }
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
        // Virtual-key codes of letters are their upper-case ASCII codes, so "c" becomes 'A' + 2 =
        // 'C'. Digits, below, are their own character codes.
        vk = static_cast<uint32_t>('A' + (name[0] - 'a'));
        return true;
    }
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') {
        vk = static_cast<uint32_t>(name[0]);
        return true;
    }
    // A lone "f" was already taken as a letter above, so at least one more character follows here.
    if (name.size() >= 2 && name[0] == 'f') {
        uint32_t n = 0;
        // The test on name[1] refuses "f01", and also "f0x5", which parseUnsigned would otherwise
        // read as 5. "f5" gives VK_F1 + 4.
        if (parseUnsigned(std::string_view(name).substr(1), n) && n >= 1 && n <= 12 && name[1] != '0') {
            vk = VK_F1 + (n - 1);
            return true;
        }
    }
    return false;
}

// "left*88,right,escape": comma-separated key names, each optionally *N.
bool parseKeys(std::string_view list, std::vector<uint32_t>& keys, std::string& error) {
    // A second --keys therefore replaces the first list instead of adding to it.
    keys.clear();
    if (list.empty()) {
        error = "--keys: empty key list";
        return false;
    }
    while (true) {
        size_t comma = list.find(',');
        // Without a comma the position is npos, and substr then takes all that remains; the same
        // holds for the star below.
        std::string_view item = list.substr(0, comma);
        uint32_t repeat = 1;
        size_t star = item.find('*');
        std::string_view name = item.substr(0, star);
        if (star != std::string_view::npos) {
            std::string_view count = item.substr(star + 1);
            // The limit applies to one item, not to the sum over the list.
            if (!parseUnsigned(count, repeat) || repeat == 0 || repeat > kMaxKeyRepeat) {
                error = "--keys: bad repeat count in '" + std::string(item) + "' (1 to " +
                        std::to_string(kMaxKeyRepeat) + ")";
                return false;
            }
        }
        uint32_t vk = 0;
        if (!keyCode(lower(name), vk)) {
            error = "--keys: unknown key '" + std::string(name) +
                    "' (left, right, up, down, escape, space, a-z, 0-9, f1-f12)";
            return false;
        }
        keys.insert(keys.end(), repeat, vk);
        if (comma == std::string_view::npos) break;
        // After a trailing comma, as in "left,", an empty item remains; the next pass refuses it
        // as an unknown key.
        list.remove_prefix(comma + 1);
    }
    return true;
}

// "3.0": a shader version major.minor, each 0..255.
bool parseVersion(std::string_view text, uint32_t& major, uint32_t& minor) {
    // Splits at the first dot, so "3.0" gives 3 and 0, while "3.0.1" fails on "0.1" and "3." on
    // its empty minor part. The bound of 255 keeps each number within its own byte of the version
    // token.
    size_t dot = text.find('.');
    if (dot == std::string_view::npos) return false;
    return parseUnsigned(text.substr(0, dot), major) && parseUnsigned(text.substr(dot + 1), minor) && major <= 255 &&
           minor <= 255;
}

// "ps=X.Y,vs=X.Y,vpc=N", any of them, in any order.
bool parseCaps(std::string_view list, Options& out, std::string& error) {
    if (list.empty()) {
        error = "--caps: empty list (ps=X.Y,vs=X.Y,vpc=N)";
        return false;
    }
    while (true) {
        size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        size_t eq = item.find('=');
        std::string_view key = item.substr(0, eq);
        // An item without an equals sign gets an empty value, which no branch below accepts.
        std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
        uint32_t major = 0, minor = 0, number = 0;
        // Keeps hexadecimal out of versions: parseUnsigned alone would accept "0x3.0". An empty
        // value passes this test but then fails in parseVersion for lack of a dot.
        bool isVersion = value.find_first_not_of("0123456789.") == std::string_view::npos;
        if (key == "ps" && isVersion && parseVersion(value, major, minor)) {
            // Stored as the token a caps structure carries: "3.0" becomes 0xFFFF0300.
            out.pixelShaderVersion = D3DPS_VERSION(major, minor);
        } else if (key == "vs" && isVersion && parseVersion(value, major, minor)) {
            out.vertexShaderVersion = D3DVS_VERSION(major, minor);
        } else if (key == "vpc" && parseUnsigned(value, number)) {
            out.vertexProcessingCaps = number;
        } else {
            error = "--caps: bad item '" + std::string(item) + "' (ps=X.Y, vs=X.Y, vpc=N)";
            return false;
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return true;
}

// The size test comes first so that the subtraction cannot wrap, and it refuses a bare ".png".
// Case is ignored: "A.PNG" passes.
bool endsWithPng(std::string_view path) { return path.size() > 4 && lower(path.substr(path.size() - 4)) == ".png"; }

} // namespace

Options& options() {
    // Built on the first call; later calls return the same object, which callers can also write
    // through.
    static Options current;
    return current;
}

// Does not reset out: options that are absent keep the values it came with, and a repeated
// single-valued option takes its last value.
bool parseOptions(int argc, const char* const* argv, Options& out, std::vector<std::string>& rest, std::string& error) {
    rest.clear();
    error.clear();
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i] ? argv[i] : "";
        // Must precede the option handling below, which would report it as an unknown option. The
        // separator itself is not passed on.
        if (arg == "--") {
            // Everything after belongs to the program, even if it looks like ours.
            for (++i; i < argc; ++i) rest.emplace_back(argv[i] ? argv[i] : "");
            break;
        }
        // Arguments with a single dash also go to the program.
        if (arg.size() < 2 || arg.substr(0, 2) != "--") {
            rest.emplace_back(arg);
            continue;
        }

        // "--name value" or "--name=value".
        std::string_view name = arg;
        // Optional, so that "--clock=" (an empty value, refused later) differs from "--clock"
        // (value in the next argument). Only the first equals sign splits: "--caps=ps=3.0" gives
        // "--caps" and "ps=3.0".
        std::optional<std::string_view> inlineValue;
        if (size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        auto flag = [&]() {
            if (inlineValue) {
                error = std::string(name) + " takes no value";
                return false;
            }
            return true;
        };
        std::string_view value;
        auto takeValue = [&]() {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < argc && argv[i + 1]) {
                // Advancing i keeps the main loop from reading the value again as an argument. The
                // next argument is taken whatever it looks like: "--screenshot --headless" takes
                // "--headless" as the file name and fails on its ending.
                value = argv[++i];
            } else {
                error = std::string(name) + ": missing value";
                return false;
            }
            return true;
        };

        if (name == "--help") {
            if (!flag()) return false;
            // Parsing goes on, so a bad option later on still makes the call fail.
            out.help = true;
        } else if (name == "--headless") {
            if (!flag()) return false;
            out.headless = true;
        } else if (name == "--no-state-cache") {
            if (!flag()) return false;
            out.noStateCache = true;
        } else if (name == "--no-draw-reuse") {
            if (!flag()) return false;
            out.noDrawReuse = true;
        } else if (name == "--frames") {
            if (!takeValue()) return false;
            uint32_t n = 0;
            // Zero is refused because Options::frames uses it for no limit.
            if (!parseUnsigned(value, n) || n == 0) {
                error = "--frames: expected a positive number of frames, got '" + std::string(value) + "'";
                return false;
            }
            out.frames = n;
        } else if (name == "--screenshot") {
            if (!takeValue()) return false;
            if (!endsWithPng(value)) {
                error = "--screenshot: expected a file name ending in .png, got '" + std::string(value) + "'";
                return false;
            }
            out.screenshot = std::string(value);
        } else if (name == "--clock") {
            if (!takeValue()) return false;
            uint32_t ms = 0;
            if (!parseUnsigned(value, ms)) {
                error = "--clock: expected milliseconds (0 to 4294967295), got '" + std::string(value) + "'";
                return false;
            }
            // Zero is a valid time here; the optional tells it apart from no fixed clock.
            out.clock = ms;
        } else if (name == "--keys") {
            if (!takeValue() || !parseKeys(value, out.keys, error)) return false;
        } else if (name == "--fail") {
            if (!takeValue()) return false;
            bool known = false;
            for (const FailName& step : kFailSteps) {
                if (value == step.name) {
                    out.fail = step.step;
                    known = true;
                }
            }
            if (!known) {
                error = "--fail: unknown step '" + std::string(value) +
                        "' (direct3d, display-mode, depth-format, depth-format-invalid, caps, device)";
                return false;
            }
        } else if (name == "--caps") {
            // Items add up over several --caps options, the later one winning for the same key.
            if (!takeValue() || !parseCaps(value, out, error)) return false;
        } else {
            // An unknown double-dash argument is an error rather than passed on; the program's own
            // must stand after "--".
            error = "unknown option '" + std::string(name) + "' (see --help)";
            return false;
        }
    }
    return true;
}

const char* optionsHelp() {
    return "Options of the port (the program itself never sees them):\n"
           "  --help                 this text\n"
           "  --headless             no window system: render on an EGL context without a display\n"
           "  --frames N             close the main window after the N-th Present (exit 0)\n"
           "  --screenshot FILE.png  at exit, write the last presented back buffer (512 x 512)\n"
           "  --clock MS             GetTickCount returns MS for the whole run\n"
           "  --keys LIST            keys typed before the first frame, e.g. left*88,right,escape\n"
           "                         (left, right, up, down, escape, space, a-z, 0-9, f1-f12; *N repeats)\n"
           "  --fail STEP            make one device step fail: direct3d, display-mode, depth-format,\n"
           "                         depth-format-invalid, caps, device\n"
           "  --caps ps=X.Y,vs=X.Y,vpc=N\n"
           "                         report these shader versions and vertex-processing caps\n"
           "  --no-state-cache       send every state to GL on every draw (for comparison)\n"
           "  --no-draw-reuse        draw every draw, even one that repeats what another target holds\n"
           "                         (otherwise it becomes a copy of that target; for comparison)\n"
           "  --                     everything after goes to the program's command line\n";
}

} // namespace port

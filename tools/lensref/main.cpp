// dof-lensref [--clock MS] [--focus F] [--aperture A] [--samples N]
//             --out FILE.png [--compare DEMO.png [--fit]]
//
// The demo's scene as a thin lens would show it: the program's own
// InitialPass drawn from N points of a lens disc of radius A, each view
// sheared so that the plane at depth F stays in place, averaged in linear
// light. Run from content/, like the demo. --compare prints how close a
// screenshot of the demo comes to it and writes FILE-compare.png; --fit
// searches the aperture under which it comes closest.
//
// Exit status 0 on success, 2 for a bad command line or an unreadable
// file, 1 when a picture cannot be written or the scene cannot be read back.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/live_objects.h"
#include "compare.h"
#include "fit.h"
#include "reference.h"

namespace {

const char* const usage =
    "usage: dof-lensref [--clock MS] [--focus F] [--aperture A] [--samples N] --out FILE.png\n"
    "                   [--compare DEMO.png [--fit]]\n"
    "\n"
    "Renders the demo's scene (./dof.fx, ./data/) as a thin lens shows it and writes it as a PNG.\n"
    "  --clock MS          tick count of the camera (default 0)\n"
    "  --focus F           depth of the plane in focus, 3 to 40 (default 25)\n"
    "  --aperture A        lens radius in scene units (default: the effect's float lensRadius)\n"
    "  --samples N         views over the lens, 1 to 65536 (default 256)\n"
    "  --out FILE.png      the reference picture\n"
    "  --compare DEMO.png  print PSNR and SSIM of DEMO.png against the reference (rows 0 to 466)\n"
    "                      and write FILE-compare.png: demo, reference, difference x 4\n"
    "  --fit               instead of --aperture: search the aperture with the best PSNR against\n"
    "                      DEMO.png, print it with its figures and write its pictures\n";

struct Arguments {
    lensref::ReferenceSettings settings;
    bool apertureGiven = false;
    bool fit = false;
    std::string out;
    std::string compare;
};

int fail(int status, const std::string& line) {
    std::fprintf(stderr, "dof-lensref: %s\n", line.c_str());
    return status;
}

bool parseUnsigned(const char* text, unsigned long long limit, unsigned long long* value) {
    if (!*text || *text == '-' || *text == '+' || std::isspace(static_cast<unsigned char>(*text))) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || *end || v > limit) return false;
    *value = v;
    return true;
}

bool parseFloat(const char* text, float* value) {
    if (!*text || std::isspace(static_cast<unsigned char>(*text))) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (errno || *end || !std::isfinite(v)) return false;
    *value = static_cast<float>(v);
    return std::isfinite(*value);
}

// Returns 0 to go on, or the exit status (with its line written).
int parseArguments(int argc, char** argv, Arguments* args) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help") {
            std::fputs(usage, stdout);
            return -1;
        }
        if (option == "--fit") {
            args->fit = true;
            continue;
        }
        if (option != "--clock" && option != "--focus" && option != "--aperture" && option != "--samples" &&
            option != "--out" && option != "--compare")
            return fail(2, "unknown option '" + option + "' (see --help)");
        if (i + 1 >= argc) return fail(2, option + " needs a value");
        const char* value = argv[++i];
        unsigned long long number = 0;
        if (option == "--clock") {
            if (!parseUnsigned(value, 0xFFFFFFFFull, &number))
                return fail(2, "--clock: '" + std::string(value) + "' is not a tick count (0 to 4294967295)");
            args->settings.clock = static_cast<uint32_t>(number);
        } else if (option == "--focus") {
            float f = 0.0f;
            if (!parseFloat(value, &f) || f < 3.0f || f > 40.0f)
                return fail(2, "--focus: '" + std::string(value) + "' is not a depth from 3 to 40");
            args->settings.focus = f;
        } else if (option == "--aperture") {
            float a = 0.0f;
            if (!parseFloat(value, &a) || a < 0.0f)
                return fail(2, "--aperture: '" + std::string(value) + "' is not a radius of 0 or more");
            args->settings.aperture = a;
            args->apertureGiven = true;
        } else if (option == "--samples") {
            if (!parseUnsigned(value, 65536, &number) || number == 0)
                return fail(2, "--samples: '" + std::string(value) + "' is not a count from 1 to 65536");
            args->settings.samples = static_cast<int>(number);
        } else if (option == "--out") {
            // As the demo's --screenshot: the name says what is written.
            const std::string name = value;
            if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".png") != 0)
                return fail(2, "--out: expected a file name ending in .png, got '" + name + "'");
            args->out = name;
        } else {
            if (!*value) return fail(2, "--compare needs a file name");
            args->compare = value;
        }
    }
    if (args->out.empty()) return fail(2, "--out FILE.png is required (see --help)");
    if (args->fit && args->compare.empty()) return fail(2, "--fit needs --compare DEMO.png");
    if (args->fit && args->apertureGiven) return fail(2, "--fit searches the aperture: leave --aperture out");
    return 0;
}

// FILE.png -> FILE-compare.png
std::string comparisonPath(const std::string& out) { return out.substr(0, out.size() - 4) + "-compare.png"; }

bool readable(const char* path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return false;
    std::ifstream in(path, std::ios::binary);
    return static_cast<bool>(in);
}

} // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (int status = parseArguments(argc, argv, &args)) return status < 0 ? 0 : status;

    std::error_code error;
    if (std::filesystem::is_directory(args.out, error)) return fail(2, "--out '" + args.out + "': is a directory");
    lensref::Picture demo;
    if (!args.compare.empty()) {
        std::string reason;
        if (!lensref::readPicture(args.compare, &demo, &reason))
            return fail(2, "--compare '" + args.compare + "': " + reason);
        if (demo.width != 512 || demo.height != 512)
            return fail(2, "--compare '" + args.compare + "': " + std::to_string(demo.width) + " x " +
                               std::to_string(demo.height) + ", not the demo's 512 x 512");
    }
    // The demo would only say that its effect is missing; the usual cause
    // is the working directory.
    for (const char* input : {"./dof.fx", "./data/beethoven.obj"})
        if (!readable(input))
            return fail(2, std::string("cannot read ") + input + " (run it from the demo's content/)");

    lensref::startProgram();
    if (!args.apertureGiven && !args.fit) {
        std::optional<float> radius = lensref::effectLensRadius();
        if (!radius) {
            lensref::stopProgram();
            return fail(2, "--aperture is needed: dof.fx declares no float lensRadius");
        }
        if (*radius < 0.0f) {
            lensref::stopProgram();
            return fail(2, "dof.fx's lensRadius is negative: give --aperture");
        }
        args.settings.aperture = *radius;
    }

    lensref::Picture reference;
    lensref::Closeness closeness;
    if (args.fit) {
        lensref::Fit fit = lensref::fitAperture(demo, args.settings);
        args.settings.aperture = fit.aperture;
        reference = std::move(fit.reference);
        closeness = fit.closeness;
    } else {
        reference = lensref::renderReference(args.settings);
        if (!args.compare.empty() && !reference.bgra.empty()) closeness = lensref::compare(demo, reference);
    }
    lensref::stopProgram();
    // As the demo's own entry does: anything not given back is named.
    port::reportLiveObjects(stderr);
    if (reference.bgra.empty()) return fail(1, "the scene target could not be read back");

    std::string reason;
    if (!lensref::writePicture(args.out, reference, &reason))
        return fail(1, "cannot write '" + args.out + "': " + reason);
    if (args.compare.empty()) return 0;

    if (args.fit) std::printf("aperture %.4g  ", static_cast<double>(args.settings.aperture));
    std::printf("PSNR %.2f dB  SSIM %.4f\n", closeness.psnr, closeness.ssim);
    const std::string comparison = comparisonPath(args.out);
    if (!lensref::writePicture(comparison, lensref::comparisonPicture(demo, reference), &reason))
        return fail(1, "cannot write '" + comparison + "': " + reason);
    return 0;
}

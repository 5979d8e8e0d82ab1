// The process entry of every program written against WinMain: the port's
// own options first, then the program with the rest of the command line.

#include <windows.h>

#include <signal.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/live_objects.h"
#include "common/options.h"
#include "d3d9/screenshot.h"
#include "win32/process_entry.h"

namespace {

// Once per process: after WinMain returns, or from atexit when the program
// leaves through exit() (its fatal-error path does).
void reportLiveObjectsOnce() {
    static bool reported = false;
    if (reported) return;
    reported = true;
    port::reportLiveObjects(stderr);
}

void onTerminationSignal(int) { port::win32::requestCloseFromSignal(); }

// Windows hands WinMain the command line after the program name as one
// string; arguments with spaces keep their quotes so it splits back the same.
std::string joinCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty()) line += ' ';
        bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
        if (quote) line += '"';
        line += arg;
        if (quote) line += '"';
    }
    return line;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> rest;
    std::string error;
    port::Options& options = port::options();
    if (!port::parseOptions(argc, argv, options, rest, error)) {
        std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "program", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(port::optionsHelp(), stdout);
        return 0;
    }

    std::atexit(reportLiveObjectsOnce);

    // The first SIGINT, SIGTERM or SIGHUP (the terminal closed) asks the
    // program to close; a second one, should its teardown hang, ends the
    // process the default way.
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);

    std::string commandLine = joinCommandLine(rest);
    int status = WinMain(port::win32::moduleInstance(), nullptr, commandLine.data(), SW_SHOWDEFAULT);
    // A run asked for a screenshot has not succeeded without it.
    if (!port::d3d9::writePendingScreenshot() && status == 0) status = 1;
    reportLiveObjectsOnce();
    return status;
}

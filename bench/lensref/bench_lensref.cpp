// How long a lens reference takes, headless on this machine's device:
//   View           one pinhole view (the demo's InitialPass of six copies
//                  into the scene target, read back, added in linear light);
//   DemoFrame      one whole renderFrame of the demo, in the same run, for
//                  the ratio;
//   Reference/N    a whole reference of N views (a frame of the demo first,
//                  the views, the average written back to sRGB);
//   Average        one 512 x 512 view added in linear light, the CPU's
//                  share of View;
//   Compare        PSNR and SSIM of two 512 x 512 pictures;
//   ToolProcess    build/bin/dof-lensref with its defaults (256 views) from
//                  exec to exit, start-up and the PNG included.
//   build/bin/bench_lensref
#include "compare.h"
#include "reference.h"

#include "app/globals.h"
#include "program_in_process.h"
#include "render/frame.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/options.h"

extern char** environ;

namespace {

// The program's working directory: a copy of content/, made once and
// removed at exit.
const std::string& contentCopy() {
    static const std::string dir = makeContentCopy();
    if (dir.empty()) std::abort();
    return dir;
}

void start() {
    if (chdir(contentCopy().c_str()) != 0) std::abort();
    port::options().clock = 0;
    lensref::startProgram();
    renderFrame(); // the first frame compiles and uploads what the rest reuse
}

void View(benchmark::State& state) {
    start();
    {
        lensref::LinearAverage average(512 * 512);
        lensref::SceneViews views;
        const std::vector<lensref::LensSample> samples = lensref::lensSamples(256, 0.5f, lensref::lensSeed);
        size_t i = 0;
        for (auto _ : state) views.add(0, 25.0f, samples[i++ % samples.size()], average);
    }
    lensref::stopProgram();
}
BENCHMARK(View)->Iterations(256)->Unit(benchmark::kMillisecond);

void DemoFrame(benchmark::State& state) {
    start();
    for (auto _ : state) renderFrame();
    lensref::stopProgram();
}
BENCHMARK(DemoFrame)->Iterations(256)->Unit(benchmark::kMillisecond);

void Reference(benchmark::State& state) {
    start();
    for (auto _ : state) {
        lensref::Picture picture = lensref::renderReference({0, 25.0f, 0.5f, int(state.range(0))});
        benchmark::DoNotOptimize(picture.bgra.data());
    }
    lensref::stopProgram();
}
BENCHMARK(Reference)->Arg(64)->Arg(256)->Iterations(3)->Unit(benchmark::kMillisecond);

void Average(benchmark::State& state) {
    std::vector<uint8_t> view(512 * 512 * 4);
    for (size_t i = 0; i < view.size(); ++i) view[i] = uint8_t(i * 13);
    lensref::LinearAverage average(512 * 512);
    for (auto _ : state) average.add(view.data(), 512, 512 * 4, 512);
    benchmark::DoNotOptimize(average.result().data());
}
BENCHMARK(Average)->Unit(benchmark::kMillisecond);

void Compare(benchmark::State& state) {
    lensref::Picture a, b;
    a.width = a.height = b.width = b.height = 512;
    a.bgra.resize(512 * 512 * 4);
    b.bgra.resize(512 * 512 * 4);
    for (size_t i = 0; i < a.bgra.size(); ++i) {
        a.bgra[i] = uint8_t(i * 7);
        b.bgra[i] = uint8_t(i * 7 + i / 4096);
    }
    for (auto _ : state) benchmark::DoNotOptimize(lensref::compare(a, b));
}
BENCHMARK(Compare)->Unit(benchmark::kMillisecond);

void ToolProcess(benchmark::State& state) {
    if (chdir(contentCopy().c_str()) != 0) std::abort();
    std::string program = std::string(DOF_BINARY_DIR) + "/bin/dof-lensref";
    std::vector<std::string> args = {program, "--aperture", "0.5", "--out", contentCopy() + "/reference.png"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start build/bin/dof-lensref");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("build/bin/dof-lensref failed");
            break;
        }
    }
}
BENCHMARK(ToolProcess)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

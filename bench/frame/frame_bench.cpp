// The demo's speed headless on this machine's device, at a fixed clock so
// every frame draws the same picture:
//   Frame            one renderFrame of the real program (milliseconds, with
//                    the median of the run's frames as a counter);
//   FrameWithoutDrawReuse
//                    the same with --no-draw-reuse: every draw drawn;
//   FrameDrawReuseRatio
//                    both, in alternating runs of frames, so that a busy
//                    machine weighs on both alike: the medians and their
//                    ratio (reuse / none);
//   FrameTrivialEffect
//                    the same program with bench/frame/trivial.fx as its
//                    dof.fx: the frame's floor, everything but the shading;
//   FrameTrivialRatio
//                    both, in alternating runs of frames: the medians and
//                    their ratio (dof.fx / trivial), the figure the effect's
//                    speed is judged by on two cores;
//   StartupInProcess initDirect3D through the first Present, in process;
//   StartupProcess   the real binary from exec to its exit after the first
//                    Present (loading, EGL, start-up, one frame, teardown):
//                    an upper bound on process start to first Present.
// Run it as it is and pinned to two cores, as users' machines may have:
//   build/bin/bench_frame
//   taskset -c 0,1 build/bin/bench_frame
#include "app/globals.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "app/window_proc.h"
#include "program_in_process.h"
#include "render/frame.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/options.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The program's working directory: a copy of content/, made once and
// removed at exit.
const std::string& contentCopy() {
    static const std::string dir = makeContentCopy();
    if (dir.empty()) std::abort();
    return dir;
}

// A copy of content/ whose dof.fx is bench/frame/trivial.fx, made once and
// removed at exit.
const std::string& trivialContentCopy() {
    static const std::string dir = [] {
        std::string made = makeContentCopy();
        if (made.empty()) std::abort();
        std::filesystem::copy_file(std::string(DOF_SOURCE_DIR) + "/bench/frame/trivial.fx", made + "/dof.fx",
                                   std::filesystem::copy_options::overwrite_existing);
        return made;
    }();
    return dir;
}

// Window and start-up as WinMain does them, headless at tick 0, in
// `content` (the program reads ./dof.fx and ./data/).
void startProgram(const std::string& content = contentCopy()) {
    static bool registered = false;
    if (chdir(content.c_str()) != 0) std::abort();
    if (!registered) {
        port::options().clock = 0;
        createProgramWindow();
        registered = true;
    }
    initDirect3D();
}

// Teardown, and the globals back to their initial values for the next start.
void stopProgram() {
    releaseAll();
    resetProgramGlobals();
}

// The frames of one start in `content`, the first left out (it compiles and
// uploads what the rest reuse), with their median as a counter.
void timeFrames(benchmark::State& state, const std::string& content) {
    startProgram(content);
    renderFrame();
    std::vector<double> frames;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        renderFrame();
        frames.push_back(milliseconds(Clock::now() - start));
    }
    state.counters["median_ms"] = median(frames);
    stopProgram();
}

// One run of frames from a fresh start in `content`, the first left out,
// added to `times`. The ratio benchmarks alternate such runs so that a busy
// machine weighs on both sides alike.
void timeRun(const std::string& content, std::vector<double>& times) {
    constexpr int kFramesPerRun = 60;
    startProgram(content);
    renderFrame();
    for (int i = 0; i < kFramesPerRun; ++i) {
        Clock::time_point start = Clock::now();
        renderFrame();
        times.push_back(milliseconds(Clock::now() - start));
    }
    stopProgram();
}

void Frame(benchmark::State& state) { timeFrames(state, contentCopy()); }
BENCHMARK(Frame)->Iterations(1000)->Unit(benchmark::kMillisecond);

void FrameWithoutDrawReuse(benchmark::State& state) {
    port::options().noDrawReuse = true;
    timeFrames(state, contentCopy());
    port::options().noDrawReuse = false;
}
BENCHMARK(FrameWithoutDrawReuse)->Iterations(1000)->Unit(benchmark::kMillisecond);

// Each iteration: a run of frames with reuse, then one without (one device
// at a time).
void FrameDrawReuseRatio(benchmark::State& state) {
    std::vector<double> reused, drawn;
    for (auto _ : state) {
        for (bool reuse : {true, false}) {
            port::options().noDrawReuse = !reuse;
            timeRun(contentCopy(), reuse ? reused : drawn);
        }
    }
    port::options().noDrawReuse = false;
    const double withReuse = median(reused), without = median(drawn);
    state.counters["reuse_median_ms"] = withReuse;
    state.counters["no_reuse_median_ms"] = without;
    state.counters["ratio"] = without > 0 ? withReuse / without : 0;
}
BENCHMARK(FrameDrawReuseRatio)->Iterations(8)->Unit(benchmark::kMillisecond);

void FrameTrivialEffect(benchmark::State& state) { timeFrames(state, trivialContentCopy()); }
BENCHMARK(FrameTrivialEffect)->Iterations(1000)->Unit(benchmark::kMillisecond);

// Each iteration: a run of frames with content/dof.fx, then one with the
// trivial effect.
void FrameTrivialRatio(benchmark::State& state) {
    std::vector<double> real, trivial;
    for (auto _ : state) {
        timeRun(contentCopy(), real);
        timeRun(trivialContentCopy(), trivial);
    }
    const double effectMedian = median(real), trivialMedian = median(trivial);
    state.counters["effect_median_ms"] = effectMedian;
    state.counters["trivial_median_ms"] = trivialMedian;
    state.counters["ratio"] = trivialMedian > 0 ? effectMedian / trivialMedian : 0;
}
BENCHMARK(FrameTrivialRatio)->Iterations(8)->Unit(benchmark::kMillisecond);

void StartupInProcess(benchmark::State& state) {
    std::vector<double> runs, starts, firstFrames;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        startProgram();
        Clock::time_point started = Clock::now();
        renderFrame();
        Clock::time_point presented = Clock::now();
        runs.push_back(milliseconds(presented - start));
        starts.push_back(milliseconds(started - start));
        firstFrames.push_back(milliseconds(presented - started));
        state.PauseTiming();
        stopProgram();
        state.ResumeTiming();
    }
    // initDirect3D and the first frame apart: the first frame is where the
    // device builds its shader programs for the first draws.
    state.counters["median_ms"] = median(runs);
    state.counters["initDirect3D_ms"] = median(starts);
    state.counters["first_frame_ms"] = median(firstFrames);
}
BENCHMARK(StartupInProcess)->Iterations(10)->Unit(benchmark::kMillisecond);

void StartupProcess(benchmark::State& state) {
    if (chdir(contentCopy().c_str()) != 0) std::abort();
    std::string program = std::string(DOF_BINARY_DIR) + "/bin/dof";
    std::vector<std::string> args = {program, "--headless", "--clock", "0", "--frames", "1"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<double> runs;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start build/bin/dof");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        runs.push_back(milliseconds(Clock::now() - start));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("build/bin/dof failed");
            break;
        }
    }
    state.counters["median_ms"] = median(runs);
}
BENCHMARK(StartupProcess)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

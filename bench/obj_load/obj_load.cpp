// How fast ObjModel::load reads an OBJ file, and how much memory it needs at
// its peak, beside tinyobjloader on the same files.
//
// Two inputs are generated into a temporary directory: a sphere grid of
// 1,001,000 positions and normals and 1,000,000 quads in the "v//vn" form
// (2,000,000 triangles, about 123 MB), and a 5,000-triangle model. Time and
// MB/s come from Google Benchmark; the peak resident memory of each loader is
// measured in a process started for that one load (this program, run again
// with --fresh-load), so no loader's leftovers count against another.
// arrays_MB is what the model's own arrays take. Times are wall-clock: on a
// machine with several processors, load reads a large file on several
// threads.
//
// The program loads its model once, into memory the process has never
// used, which repeated loads do not show: the *First benchmarks time one
// load in a fresh process per iteration, the others repeated loads in this
// one. FirstLoadsByTurns compares the two readers' first loads taken by
// turns, the figure to compare them by on a shared machine. A first load's
// time ends when the loader holds its model: the program keeps its model
// until it exits, so freeing it is no part of starting up, and is timed on
// its own (free_ms). A repeated load's time includes the freeing.
#include "model/obj_model.h"

#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Input {
    std::string path;
    uint64_t bytes = 0;
};

// rings + 1 rings of `around` points, quads wrapping around each ring.
Input writeSphere(const std::string& path, int rings, int around) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    static char buffer[1 << 20];
    std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
    const double pi = 3.14159265358979323846;
    for (int kind = 0; kind < 2; ++kind) {
        for (int i = 0; i <= rings; ++i) {
            double lat = pi * (i + 0.5) / (rings + 1) - pi / 2;
            for (int j = 0; j < around; ++j) {
                double lon = 2 * pi * j / around;
                double x = std::cos(lat) * std::cos(lon), y = std::sin(lat), z = std::cos(lat) * std::sin(lon);
                std::fprintf(f, kind == 0 ? "v %.6f %.6f %.6f\n" : "vn %.6f %.6f %.6f\n", x, y, z);
            }
        }
    }
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < around; ++j) {
            int a = i * around + j + 1, b = i * around + (j + 1) % around + 1;
            int c = b + around, d = a + around;
            std::fprintf(f, "f %d//%d %d//%d %d//%d %d//%d\n", a, a, b, b, c, c, d, d);
        }
    }
    std::fclose(f);
    return {path, std::filesystem::file_size(path)};
}

struct Inputs {
    std::string dir;
    Input large, small;
    Inputs() {
        char pattern[] = "/tmp/dof-bench-XXXXXX";
        dir = mkdtemp(pattern);
        large = writeSphere(dir + "/large.obj", 1000, 1000);
        small = writeSphere(dir + "/small.obj", 50, 50);
    }
    ~Inputs() { std::filesystem::remove_all(dir); }
};

const Inputs& inputs() {
    static Inputs in;
    return in;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A loader reads the file at path into a model and then frees it. arraysMB,
// when given, receives the size of the model's arrays; loaded, when given,
// the moment the model was complete, before any of it was freed.
using Loader = bool (*)(const std::string& path, double* arraysMB, Clock::time_point* loaded);

bool loadDof(const std::string& path, double* arraysMB, Clock::time_point* loaded) {
    ObjModel m;
    if (m.load(path.c_str()) != 0) return false;
    if (loaded) *loaded = Clock::now();
    if (arraysMB) {
        size_t bytes = m.positions.size() * sizeof(Vec3) + m.triangles.size() * sizeof(ObjTriangle);
        if (m.normals) bytes += m.normals->size() * sizeof(Vec3);
        if (m.faceNormals) bytes += m.faceNormals->size() * sizeof(Vec3);
        for (const ObjGroup* g = m.groups.get(); g; g = g->next.get())
            bytes += g->triangleIndices.size() * sizeof(int32_t);
        *arraysMB = static_cast<double>(bytes) / 1e6;
    }
    benchmark::DoNotOptimize(m.triangles.data());
    return true;
}

bool loadTiny(const std::string& path, double*, Clock::time_point* loaded) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), nullptr, true);
    if (loaded) *loaded = Clock::now();
    benchmark::DoNotOptimize(attrib.vertices.data());
    return ok && !shapes.empty();
}

long statusKB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

// One load in a process started for it alone: the loader's time until it
// held its model and then until it had freed it (load is negative when the
// load failed), and its resident memory in MB (10^6 bytes): peakMB the
// high-water mark of the load, baseMB what the process held before it (the
// peak includes it). A forked child would inherit this process's heap, its
// allocator's thresholds raised by the loads it ran: tinyobjloader's first
// load took 535 ms in a child forked after some, and 575 ms after none.
struct FreshLoad {
    double load = -1, free = 0, peakMB = 0, baseMB = 0, arraysMB = 0;
};

constexpr char kFreshLoadFlag[] = "--fresh-load";

// The options the benchmark reads with, passed on to the fresh processes.
ObjReadOptions g_options;

void useOptions(unsigned threads, bool hugePages) {
    g_options = {.threads = threads, .hugePages = hugePages};
    setObjReadOptions(g_options);
}

// In the fresh process: argv holds the flag, the loader ("dof" or "tiny"),
// the threads, the huge pages flag and the path; the result goes to
// standard output as it lies in memory.
int freshLoadMain(char** argv) {
    const bool dof = std::strcmp(argv[2], "dof") == 0;
    useOptions(static_cast<unsigned>(std::atoi(argv[3])), std::atoi(argv[4]) != 0);
    FreshLoad f;
    f.baseMB = static_cast<double>(statusKB("VmRSS:")) * 1024.0 / 1e6;
    std::ofstream("/proc/self/clear_refs") << "5"; // the high-water mark starts here
    const auto start = Clock::now();
    Clock::time_point loaded;
    const bool ok = (dof ? loadDof : loadTiny)(argv[5], &f.arraysMB, &loaded);
    const auto end = Clock::now();
    if (ok) {
        f.load = seconds(loaded - start);
        f.free = seconds(end - loaded);
    }
    f.peakMB = static_cast<double>(statusKB("VmHWM:")) * 1024.0 / 1e6;
    return write(STDOUT_FILENO, &f, sizeof f) == static_cast<ssize_t>(sizeof f) ? 0 : 1;
}

FreshLoad freshLoad(Loader loader, const std::string& path) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const std::string threads = std::to_string(g_options.threads), huge = g_options.hugePages ? "1" : "0";
    const char* args[] = {"bench_obj_load", kFreshLoadFlag, loader == loadDof ? "dof" : "tiny",
                          threads.c_str(),  huge.c_str(),   path.c_str(),
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, const_cast<char* const*>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    FreshLoad f;
    if (spawned == 0 && read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f = {};
    close(fds[0]);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    return f;
}

void run(benchmark::State& state, Loader loader, const Input& input) {
    const FreshLoad first = freshLoad(loader, input.path);
    for (auto _ : state) {
        if (!loader(input.path, nullptr, nullptr)) {
            state.SkipWithError("load failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.bytes));
    state.counters["peak_MB"] = first.peakMB;
    state.counters["base_MB"] = first.baseMB;
    state.counters["first_ms"] = first.load * 1e3;
    if (first.arraysMB > 0) state.counters["arrays_MB"] = first.arraysMB;
    state.counters["file_MB"] = static_cast<double>(input.bytes) / 1e6;
}

void runFirst(benchmark::State& state, Loader loader, const Input& input) {
    for (auto _ : state) {
        const FreshLoad f = freshLoad(loader, input.path);
        if (f.load < 0) {
            state.SkipWithError("load failed");
            return;
        }
        state.SetIterationTime(f.load);
        state.counters["free_ms"] = f.free * 1e3;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.bytes));
}

// Keeps this thread busy for the given time.
void spin(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    volatile uint64_t x = 1;
    while (std::chrono::steady_clock::now() < end)
        for (int k = 0; k < 1000; ++k) x = x * 6364136223846793005u + 1;
}

// The reader's first loads and tinyobjloader's by turns, ten of each, each
// in a fresh process, the two readers taking turns at going first. The
// *First benchmarks run one reader's ten loads after the other's, a minute
// apart, and on a shared machine its speed moves by more than a fifth in a
// minute; by turns, both meet the same machine. At busy times a processor
// of this virtual machine also ran a load slower when it had just been
// idle or busy for a second or more (after a second and a half of
// arithmetic the reader's load took 15 to 25 % longer than right after
// another of its own): before each load it is kept busy for the same half
// second, so that neither reader starts where the other left it. The time
// is the reader's median load, tiny_ms tinyobjloader's, and times_faster
// the median over the ten pairs of tinyobjloader's time over the reader's;
// free_ms and tiny_free_ms are the median times each then took to free its
// model, and with_free_times_faster the median ratio of load and free
// together.
void BM_FirstLoadsByTurns(benchmark::State& state) {
    constexpr int kTurns = 10;
    useOptions(static_cast<unsigned>(state.range(0)), state.range(1) != 0);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    for (auto _ : state) {
        std::vector<double> dof, tiny, dofFree, tinyFree, ratio, withFreeRatio;
        for (int k = 0; k < kTurns; ++k) {
            auto load = [](Loader loader) {
                spin(std::chrono::milliseconds(500));
                return freshLoad(loader, inputs().large.path);
            };
            FreshLoad d, t;
            if (k % 2 == 0) {
                d = load(loadDof);
                t = load(loadTiny);
            } else {
                t = load(loadTiny);
                d = load(loadDof);
            }
            if (d.load <= 0 || t.load <= 0) {
                state.SkipWithError("load failed");
                useOptions(0, false);
                return;
            }
            dof.push_back(d.load);
            tiny.push_back(t.load);
            dofFree.push_back(d.free);
            tinyFree.push_back(t.free);
            ratio.push_back(t.load / d.load);
            withFreeRatio.push_back((t.load + t.free) / (d.load + d.free));
        }
        state.SetIterationTime(median(dof));
        state.counters["tiny_ms"] = median(tiny) * 1e3;
        state.counters["times_faster"] = median(ratio);
        state.counters["free_ms"] = median(dofFree) * 1e3;
        state.counters["tiny_free_ms"] = median(tinyFree) * 1e3;
        state.counters["with_free_times_faster"] = median(withFreeRatio);
    }
    useOptions(0, false);
}

// threads:0 lets load use every processor, threads:2 two of them, as on a
// small machine, and threads:1 reads on one thread; hugePages:1 asks the
// kernel for huge pages for the arrays.
void BM_ObjModelLarge(benchmark::State& s) {
    useOptions(static_cast<unsigned>(s.range(0)), s.range(1) != 0);
    run(s, loadDof, inputs().large);
    useOptions(0, false);
}
void BM_TinyObjLarge(benchmark::State& s) { run(s, loadTiny, inputs().large); }
void BM_ObjModelLargeFirst(benchmark::State& s) {
    useOptions(static_cast<unsigned>(s.range(0)), s.range(1) != 0);
    runFirst(s, loadDof, inputs().large);
    useOptions(0, false);
}
void BM_TinyObjLargeFirst(benchmark::State& s) { runFirst(s, loadTiny, inputs().large); }
void BM_ObjModelSmall(benchmark::State& s) { run(s, loadDof, inputs().small); }
void BM_TinyObjSmall(benchmark::State& s) { run(s, loadTiny, inputs().small); }

// Wall-clock time: a load that uses several threads is as fast as it ends.
BENCHMARK(BM_ObjModelLarge)
    ->ArgNames({"threads", "hugePages"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({2, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_TinyObjLarge)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
// Ten fresh processes each, one load in each; first loads vary more than
// repeated ones, so the median is the figure.
BENCHMARK(BM_ObjModelLargeFirst)
    ->ArgNames({"threads", "hugePages"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly()
    ->UseManualTime();
BENCHMARK(BM_TinyObjLargeFirst)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly()
    ->UseManualTime();
BENCHMARK(BM_FirstLoadsByTurns)
    ->ArgNames({"threads", "hugePages"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
BENCHMARK(BM_ObjModelSmall)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TinyObjSmall)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], kFreshLoadFlag) == 0) return freshLoadMain(argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

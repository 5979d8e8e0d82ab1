// How fast ObjModel::load reads an OBJ file, and how much memory it needs at
// its peak, beside tinyobjloader on the same files.
//
// Two inputs are generated into a temporary directory: a sphere grid of
// 1,001,000 positions and normals and 1,000,000 quads in the "v//vn" form
// (2,000,000 triangles, about 123 MB), and a 5,000-triangle model. Time and
// MB/s come from Google Benchmark; the peak resident memory of each loader is
// measured in a fresh child process, so no loader's leftovers count against
// another. arrays_MB is what the model's own arrays take. Times are
// wall-clock: on a machine with several processors, load reads a large file
// on several threads.
//
// The program loads its model once, into memory the process has never
// used, which repeated loads do not show: the *First benchmarks time one
// load in a fresh child process per iteration, the others repeated loads
// in this one. FirstLoadsByTurns compares the two readers' first loads
// taken by turns, the figure to compare them by on a shared machine.
#include "model/obj_model.h"

#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>

#include <malloc.h>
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

bool loadDof(const std::string& path, double* arraysMB) {
    ObjModel m;
    if (m.load(path.c_str()) != 0) return false;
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

bool loadTiny(const std::string& path, double*) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), nullptr, true);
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

// Peak resident memory of one load in a child process, in MB (10^6 bytes):
// peak_MB is the high-water mark during the load, base_MB what the process
// held before it (the peak includes it).
struct Peak {
    double peakMB = 0, baseMB = 0, arraysMB = 0, firstMs = 0;
};

Peak measurePeak(bool (*loader)(const std::string&, double*), const std::string& path) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        malloc_trim(0); // what earlier runs left in the heap is not this load's
        Peak p;
        p.baseMB = static_cast<double>(statusKB("VmRSS:")) * 1024.0 / 1e6;
        std::ofstream("/proc/self/clear_refs") << "5"; // the high-water mark starts here
        auto start = std::chrono::steady_clock::now();
        loader(path, &p.arraysMB);
        p.firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        p.peakMB = static_cast<double>(statusKB("VmHWM:")) * 1024.0 / 1e6;
        ssize_t w = write(fds[1], &p, sizeof p);
        _exit(w == static_cast<ssize_t>(sizeof p) ? 0 : 1);
    }
    close(fds[1]);
    Peak p;
    ssize_t r = read(fds[0], &p, sizeof p);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return r == static_cast<ssize_t>(sizeof p) ? p : Peak{};
}

void run(benchmark::State& state, bool (*loader)(const std::string&, double*), const Input& input) {
    // Measured first, while this process holds nothing of earlier runs.
    Peak p = measurePeak(loader, input.path);
    for (auto _ : state) {
        if (!loader(input.path, nullptr)) {
            state.SkipWithError("load failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.bytes));
    state.counters["peak_MB"] = p.peakMB;
    state.counters["base_MB"] = p.baseMB;
    state.counters["first_ms"] = p.firstMs;
    if (p.arraysMB > 0) state.counters["arrays_MB"] = p.arraysMB;
    state.counters["file_MB"] = static_cast<double>(input.bytes) / 1e6;
}

// One load in a fresh child process: its wall-clock time, or a negative one
// when the load failed.
double firstLoadSeconds(bool (*loader)(const std::string&, double*), const std::string& path) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        malloc_trim(0);
        auto start = std::chrono::steady_clock::now();
        bool ok = loader(path, nullptr);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) s = -1;
        ssize_t w = write(fds[1], &s, sizeof s);
        _exit(w == static_cast<ssize_t>(sizeof s) ? 0 : 1);
    }
    close(fds[1]);
    double s = -1;
    if (read(fds[0], &s, sizeof s) != static_cast<ssize_t>(sizeof s)) s = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return s;
}

void runFirst(benchmark::State& state, bool (*loader)(const std::string&, double*), const Input& input) {
    for (auto _ : state) {
        const double s = firstLoadSeconds(loader, input.path);
        if (s < 0) {
            state.SkipWithError("load failed");
            return;
        }
        state.SetIterationTime(s);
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
// is the reader's median, tiny_ms tinyobjloader's, and times_faster the
// median over the ten pairs of tinyobjloader's time over the reader's.
void BM_FirstLoadsByTurns(benchmark::State& state) {
    constexpr int kTurns = 10;
    setObjReadOptions({.threads = static_cast<unsigned>(state.range(0)), .hugePages = state.range(1) != 0});
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    for (auto _ : state) {
        std::vector<double> dof, tiny, ratio;
        for (int k = 0; k < kTurns; ++k) {
            auto load = [](bool (*loader)(const std::string&, double*)) {
                spin(std::chrono::milliseconds(500));
                return firstLoadSeconds(loader, inputs().large.path);
            };
            double d, t;
            if (k % 2 == 0) {
                d = load(loadDof);
                t = load(loadTiny);
            } else {
                t = load(loadTiny);
                d = load(loadDof);
            }
            if (d <= 0 || t <= 0) {
                state.SkipWithError("load failed");
                setObjReadOptions({});
                return;
            }
            dof.push_back(d);
            tiny.push_back(t);
            ratio.push_back(t / d);
        }
        state.SetIterationTime(median(dof));
        state.counters["tiny_ms"] = median(tiny) * 1e3;
        state.counters["times_faster"] = median(ratio);
    }
    setObjReadOptions({});
}

// threads:0 lets load use every processor, threads:2 two of them, as on a
// small machine, and threads:1 reads on one thread; hugePages:1 asks the
// kernel for huge pages for the arrays.
void BM_ObjModelLarge(benchmark::State& s) {
    setObjReadOptions({.threads = static_cast<unsigned>(s.range(0)), .hugePages = s.range(1) != 0});
    run(s, loadDof, inputs().large);
    setObjReadOptions({});
}
void BM_TinyObjLarge(benchmark::State& s) { run(s, loadTiny, inputs().large); }
void BM_ObjModelLargeFirst(benchmark::State& s) {
    setObjReadOptions({.threads = static_cast<unsigned>(s.range(0)), .hugePages = s.range(1) != 0});
    runFirst(s, loadDof, inputs().large);
    setObjReadOptions({});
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

BENCHMARK_MAIN();

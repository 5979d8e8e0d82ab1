// Stands in for libFuzzer when the compiler is GCC: runs every file of the
// corpus directories given, then a bounded number of random mutations of
// them (byte flips, insertions of effect tokens, splices), for at most about
// ten seconds. A crash or sanitizer report fails the test as libFuzzer's would.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    std::vector<std::string> corpus;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(argv[i], ec)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream ss;
            ss << in.rdbuf();
            corpus.push_back(ss.str());
        }
    }
    if (corpus.empty()) corpus.push_back("float4 f() : COLOR { return 1; }");
    for (const std::string& s : corpus) LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());

    static const char* const pieces[] = {
        "{",
        "}",
        "(",
        ")",
        ";",
        "#define A(x) x##x A(",
        "#if 1\n",
        "#endif\n",
        "#include \"x\"\n",
        "float4x4",
        "mul(",
        "sampler_state {",
        "technique T { pass P {",
        "compile ps_3_0 ",
        "<",
        ">",
        "[",
        "]",
        ".xyzw",
        "\"",
        "/*",
        "\n#",
        "tex2D(s, ",
        "= {1,2,3}",
        "struct S { float a : COLOR; };",
        "0x",
        "1e99",
        "..",
    };
    std::mt19937 rng(12345);
    auto start = std::chrono::steady_clock::now();
    int runs = 0;
    while (runs < 20000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::string s = corpus[rng() % corpus.size()];
        int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
            switch (rng() % 4) {
            case 0:
                if (!s.empty() && at < s.size()) s[at] = char(rng() % 256);
                break;
            case 1: s.insert(at, pieces[rng() % (sizeof pieces / sizeof *pieces)]); break;
            case 2:
                if (!s.empty() && at < s.size()) s.erase(at, 1 + rng() % 16);
                break;
            default: {
                const std::string& o = corpus[rng() % corpus.size()];
                if (!o.empty()) {
                    size_t from = rng() % o.size();
                    s.insert(at, o.substr(from, 1 + rng() % 64));
                }
            }
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
        ++runs;
    }
    std::printf("%s: %zu corpus files, %d mutations, no failures\n", std::filesystem::path(argv[0]).filename().c_str(),
                corpus.size(), runs);
    return 0;
}

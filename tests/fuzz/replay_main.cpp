// Replays fuzz inputs through a fuzz target's entry, built with the normal compiler, so the test
// suite checks every corpus file (crashes found earlier included) without libFuzzer.
//   fuzz_replay_<name> --corpus DIR [--seeds DIR]...   every file of a corpus folder, and the
//                                                      .json files found anywhere under a seed folder
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::vector<fs::path> files;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const bool seeds = flag == "--seeds";
        if (!seeds && flag != "--corpus") {
            std::fprintf(stderr, "usage: %s --corpus DIR [--seeds DIR]...\n", argv[0]);
            return 2;
        }
        std::error_code ec;
        if (!fs::is_directory(argv[i + 1], ec)) {
            if (seeds) {
                std::fprintf(stderr, "no seed folder %s\n", argv[i + 1]);
                return 2;
            }
            continue;  // a target without a corpus yet
        }
        for (const auto& e : fs::recursive_directory_iterator(argv[i + 1]))
            if (e.is_regular_file() && (!seeds || e.path().extension() == ".json")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "%s\n", f.c_str());  // the last name printed is the one that failed
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("replayed %zu inputs\n", files.size());
    return 0;
}

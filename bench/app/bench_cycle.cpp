// Bot cycles of the real game, headless: each iteration starts the game built beside this
// benchmark (`craftstrike --headless --bot --cycles N --seed S`, in a scratch data folder) and
// reads the bot's summary line. Counters, over the five iterations (seeds 1 to 5):
//   worst_frame_ms   the longest main-thread frame of any run, level loads included (budget: 4 ms)
//   p99_frame_ms     the largest of the runs' 99th-percentile frames
//   frames           frames stepped in all
// The iteration time is the whole process, start-up and teardown included; the counters are the
// figures that matter. CS_BENCH_CYCLES sets N (default 1); CS_BENCH_GAME another game binary
// (the release build's, say):
//   CS_BENCH_GAME=build-release/craftstrike build-release/bench/bench_cycle
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

struct Summary {
    double worst = 0, p99 = 0;
    long frames = 0;
    int cycles = 0;
};

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the game once and parses "bot: cycles=... frames=... worst_frame_ms=... p99_frame_ms=...".
bool runCycle(const std::string& game, int cycles, int seed, Summary& out, std::string& error) {
    char dir[] = "/tmp/cs-bench-cycle-XXXXXX";
    if (!mkdtemp(dir)) {
        error = "no scratch folder";
        return false;
    }
    const std::string cmd = quoted(game) + " --headless --bot --cycles " + std::to_string(cycles) +
                            " --seed " + std::to_string(seed) + " --data-dir " + quoted(dir) + " --assets " +
                            quoted(CS_ASSETS_PATH) + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    bool found = false;
    if (p) {
        std::array<char, 4096> line{};
        while (std::fgets(line.data(), int(line.size()), p)) {
            Summary s;
            if (std::sscanf(line.data(),
                            "bot: cycles=%d won=%*d lost=%*d coins=%*d level=%*d frames=%ld "
                            "worst_frame_ms=%lf p99_frame_ms=%lf",
                            &s.cycles, &s.frames, &s.worst, &s.p99) == 4) {
                out = s;
                found = true;
            }
        }
        const int status = pclose(p);
        if (status != 0) {
            error = "the game exited with status " + std::to_string(status) + " (seed " +
                    std::to_string(seed) + ")";
            found = false;
        } else if (!found) {
            error = "the game printed no bot summary line (a build without the bot?)";
        }
    } else {
        error = "cannot start " + game;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return found;
}

void BM_BotCycle(benchmark::State& state) {
    const char* gameEnv = std::getenv("CS_BENCH_GAME");
    const std::string game = gameEnv && *gameEnv ? gameEnv : CS_GAME_PATH;
    const char* cyclesEnv = std::getenv("CS_BENCH_CYCLES");
    const int cycles = cyclesEnv && std::atoi(cyclesEnv) > 0 ? std::atoi(cyclesEnv) : 1;
    double worst = 0, p99 = 0;
    long frames = 0;
    int seed = 0;
    for (auto _ : state) {
        Summary s;
        std::string error;
        if (!runCycle(game, cycles, ++seed, s, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        worst = std::max(worst, s.worst);
        p99 = std::max(p99, s.p99);
        frames += s.frames;
    }
    state.counters["worst_frame_ms"] = worst;
    state.counters["p99_frame_ms"] = p99;
    state.counters["frames"] = double(frames);
    state.counters["cycles"] = cycles;
}
BENCHMARK(BM_BotCycle)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

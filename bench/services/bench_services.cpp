// StatsWrapper::Track on the main thread (target at most 20 us per call): the event is built and
// handed to the background writer, which stores it in the outbox in a temporary data folder while
// the benchmark runs. Without properties, with one numeric property, and with the two-pair form
// the ad facade sends.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "engine/core/engine.h"
#include "services/services_launch.h"
#include "services/stats_wrapper.h"

using namespace Korvel;

namespace {

struct Services {
    std::filesystem::path dir;
    std::unique_ptr<anvil::Engine> engine;
    Services() {
        dir = std::filesystem::temp_directory_path() /
              ("cs-bench-services-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        // Keys without a reachable collector would only add retries; events are stored as in an
        // offline game.
        std::ofstream(dir / "services.json") << R"({"delivery": {"maxStoredEvents": 50000}})";
        ServicesLaunch::Set({dir, dir / "services.json"});
        engine = std::make_unique<anvil::Engine>();
        engine->createObject("Services").addComponent<StatsWrapper>();
        engine->step(1.0f / 60);
    }
    ~Services() {
        engine.reset();
        StatsWrapper::Shutdown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void BM_Track(benchmark::State& state) {
    Services s;
    for (auto _ : state) StatsWrapper::Track(TrackId::GameStarted);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Track)->Unit(benchmark::kMicrosecond);

void BM_TrackLevel(benchmark::State& state) {
    Services s;
    int level = 0;
    for (auto _ : state) StatsWrapper::Track(TrackId::LevelStart, "level", ++level);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackLevel)->Unit(benchmark::kMicrosecond);

void BM_TrackTwoProperties(benchmark::State& state) {
    Services s;
    for (auto _ : state)
        StatsWrapper::Track(AdId::AdInterError,
                            StatsWrapper::Properties{{"code", "3"}, {"place", "Unnamed"}});
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackTwoProperties)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

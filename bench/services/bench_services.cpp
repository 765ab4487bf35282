// StatsWrapper::Track on the main thread (target at most 20 us per call): the event is built and
// handed to the background writer, which stores it in the outbox in a temporary data folder while
// the benchmark runs. Without properties, with one numeric property, and with the two-pair form
// the ad facade sends. BM_OutboxBurst tracks 100,000 events at once with the default bound of
// 50,000 and reports the outbox's rows and its size on disk (file and journal) at their peak and
// after the quit, and the frame times meanwhile.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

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

std::int64_t Rows(const std::filesystem::path& aFile) {
    sqlite3* db = nullptr;
    std::int64_t n = -1;
    if (sqlite3_open_v2(aFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 100);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM events", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

std::uintmax_t Bytes(const std::filesystem::path& aFile) {
    std::error_code ec;
    const std::uintmax_t n = std::filesystem::file_size(aFile, ec);
    return ec ? 0 : n;
}

void BM_OutboxBurst(benchmark::State& state) {
    for (auto _ : state) {
        Services s;
        const std::filesystem::path db = s.dir / "outbox.db", wal = s.dir / "outbox.db-wal";
        std::atomic<bool> done{false};
        std::atomic<std::int64_t> peakRows{0};
        std::atomic<std::uintmax_t> peakDb{0}, peakWal{0};
        std::thread watch([&] {
            // Rows are counted now and then only: a reader that never lets go keeps the journal
            // from starting over, which is the game's to measure, not the watcher's.
            for (int tick = 0; !done; ++tick) {
                if (tick % 20 == 0) peakRows = std::max<std::int64_t>(peakRows, Rows(db));
                peakDb = std::max(peakDb.load(), Bytes(db));
                peakWal = std::max(peakWal.load(), Bytes(wal));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        double worstFrame = 0, frames = 0, frameTotal = 0;
        for (int i = 0; i < 100000; ++i) {
            StatsWrapper::Track(TrackId::LevelStart, "level", i);
            if (i % 1000 == 999) {
                const auto t0 = std::chrono::steady_clock::now();
                s.engine->step(1.0f / 60);
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                worstFrame = std::max(worstFrame, ms);
                frameTotal += ms;
                ++frames;
            }
        }
        while (StatsWrapper::Delivery().stored < 100001)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A second of frames after the burst, while the keeper trims and gives the space back.
        for (int f = 0; f < 60; ++f) {
            const auto t0 = std::chrono::steady_clock::now();
            s.engine->step(1.0f / 60);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            worstFrame = std::max(worstFrame, ms);
            frameTotal += ms;
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        state.counters["rows_after_burst"] = double(Rows(db));
        state.counters["db_MB_after_burst"] = double(Bytes(db)) / 1e6;
        state.counters["wal_MB_after_burst"] = double(Bytes(wal)) / 1e6;
        done = true;
        watch.join();
        s.engine.reset();
        StatsWrapper::Shutdown();
        state.counters["peak_rows"] = double(peakRows);
        state.counters["peak_db_MB"] = double(peakDb) / 1e6;
        state.counters["peak_wal_MB"] = double(peakWal) / 1e6;
        state.counters["rows_after_quit"] = double(Rows(db));
        state.counters["db_MB_after_quit"] = double(Bytes(db)) / 1e6;
        state.counters["wal_MB_after_quit"] = double(Bytes(wal)) / 1e6;
        state.counters["frame_ms_mean"] = frameTotal / frames;
        state.counters["frame_ms_worst"] = worstFrame;
    }
}
BENCHMARK(BM_OutboxBurst)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

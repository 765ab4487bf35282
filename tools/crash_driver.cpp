// crash-driver: the writer side of the crash-safety harness (tools/crash_harness.py) for builds
// without the player bot. It saves through the game's own preferences store and tracks analytics
// events through the game's own services library, in the data folder it is given, and prints each
// step so the harness knows exactly what was written before it kills the program with SIGKILL:
//   start <n> <quarantined 0|1>   what the store loaded (record n; 0 when there was none)
//   saved <n>                     save() of record n returned
//   tracked <n> <monotonic ns>    the event of record n was handed to the analytics facade
// Record n holds crash.n = n, crash.s = "record n" and crash.f = n / 4, so a mix of two records
// shows. It runs until it is killed, or for COUNT records when a count is given.
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/content/preferences.h"
#include "engine/core/engine.h"
#include "services/services_launch.h"
#include "services/stats_wrapper.h"

namespace {
std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: crash-driver DATA_DIR [COUNT]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const long count = argc == 3 ? std::atol(argv[2]) : -1;
    anvil::PreferencesStore prefs(dir);
    std::int32_t n = prefs.getInt("crash.n", 0);
    std::printf("start %d %d\n", int(n), prefs.quarantinedFile().empty() ? 0 : 1);
    std::fflush(stdout);
    Korvel::ServicesLaunch::Set({dir, ""});
    anvil::Engine engine;
    anvil::GameObject& go = engine.createObject("Services");
    go.addComponent<Korvel::StatsWrapper>();
    engine.step(1.0f / 60);
    for (long i = 0; count < 0 || i < count; ++i) {
        ++n;
        prefs.setInt("crash.n", n);
        prefs.setString("crash.s", "record " + std::to_string(n));
        prefs.setFloat("crash.f", float(n) / 4);
        // A padding entry whose length varies, so records differ in size as real saves do.
        prefs.setString("crash.pad", std::string(std::size_t(n % 997), char('a' + n % 26)));
        prefs.save();
        std::printf("saved %d\n", int(n));
        Korvel::StatsWrapper::Track(Korvel::TrackId::LevelStart, Korvel::StatsWrapper::Properties{{"crash", std::to_string(n)}});
        std::printf("tracked %d %lld\n", int(n), static_cast<long long>(monotonicNs()));
        std::fflush(stdout);
        engine.step(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a game's pace, not a tight loop
    }
    return 0;
}

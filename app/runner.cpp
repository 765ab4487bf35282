// The headless loop and the program's run: setup, the chosen loop, exit status.
#include "app/runner.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/error_counter.h"
#include "app/game_setup.h"
#include "app/session.h"
#include "app/start_clock.h"
#include "app/window_runner.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/random.h"

namespace app {

RunParts::~RunParts() {
    if (counter) anvil::Log::removeSink(counter);
    std::error_code ec;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ec);
}

std::unique_ptr<RunParts> RunParts::create(const Options& given, int& status) {
    auto r = std::make_unique<RunParts>();
    Options& o = r->options;
    o = given;
    status = 0;
    if (o.headless && !o.screenshot.empty()) {
        std::fprintf(stderr, "craftstrike: --screenshot needs a window; it cannot be used with --headless\n");
        status = 2;
        return nullptr;
    }
    std::string error;
    r->session = Session::create(o, error);
    if (!r->session) {
        std::fprintf(stderr, "craftstrike: %s\n", error.c_str());
        status = 2;
        return nullptr;
    }
    if (std::string bad = r->session->choosePick(); !bad.empty()) {
        std::fprintf(stderr, "craftstrike: %s\n", bad.c_str());
        status = 2;
        return nullptr;
    }
    // A replay without --data-dir plays in a folder of its own, so it never touches the player's save.
    if (r->session->wantsScratchFolder() && !o.dataDirGiven) {
        char tmpl[] = "/tmp/craftstrike-run-XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::fprintf(stderr, "craftstrike: no scratch folder for the run; give --data-dir\n");
            status = 1;
            return nullptr;
        }
        r->scratch = tmpl;
        o.dataDir = tmpl;
    }
    anvil::Random::seed(*o.seed);
    // A headless run is how scripts and tests play the game, so a failure logged anywhere in it
    // must not end as success; the window game goes on as it does.
    r->counter = std::make_shared<ErrorCounter>();
    anvil::Log::addSink(r->counter);
    return r;
}

int RunParts::prepare(anvil::Engine& engine, GameSetup& setup) {
    if (int s = prepareGame(options, engine, setup,
                            [&](anvil::PreferencesStore& store) { session->beforeScene(store); }))
        return s;
    session->attach(engine);
    return 0;
}

int RunParts::closingStatus(int status) const {
    // Counted after teardown too: a destroy hook that throws is a failure of the run as well.
    if (const std::size_t failures = counter->failures(); options.headless && status == 0 && failures > 0) {
        const std::size_t errors = counter->errors, asserts = counter->asserts;
        std::string what;
        if (errors) what = std::to_string(errors) + (errors == 1 ? " error" : " errors");
        if (asserts)
            what += (what.empty() ? "" : " and ") + std::to_string(asserts) +
                    (asserts == 1 ? " assertion" : " assertions");
        std::fprintf(stderr, "craftstrike: %s logged during the headless run; exit status 1\n", what.c_str());
        return 1;
    }
    return status;
}

int run(const Options& given) {
    int status = 0;
    std::unique_ptr<RunParts> parts = RunParts::create(given, status);
    if (!parts) return status;
    const Options& o = parts->options;
    {
        // The store and the asset database outlive the engine: components may save or load as they go.
        GameSetup setup;
        anvil::Engine engine;
        engine.screen().setSize(o.width, o.height);
        auto prepare = [&]() -> int { return parts->prepare(engine, setup); };
        if (o.headless) {
            if (int s = prepare()) return s;
            status = runHeadless(o, engine, *parts->session);
        } else {
            status = runWindow(o, engine, *parts->session, prepare);  // prepares while the window opens
        }
    }
    return parts->closingStatus(status);
}

namespace {

// CPU time of the calling thread in milliseconds; negative where the platform has no such clock.
double threadCpuMs() {
#if defined(CLOCK_THREAD_CPUTIME_ID) && !defined(__EMSCRIPTEN__)
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return -1;
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
#else
    return -1;
#endif
}

}  // namespace

int runHeadless(const Options& o, anvil::Engine& engine, Session& session) {
    anvil::Log::info("craftstrike: headless run, seed " + std::to_string(anvil::Random::currentSeed()));
    using Clock = std::chrono::steady_clock;
    const bool playing = o.bot || session.replaying();
    long frame = 0;
    while (!engine.quitRequested() && (o.frames < 0 || frame < o.frames) && !session.finished(frame)) {
        const float dt = session.beforeFrame(engine, frame, o.frameTime);
        const Clock::time_point start = Clock::now();
        const double cpuStart = threadCpuMs();
        engine.step(dt);
        const double cpuEnd = threadCpuMs();
        if (frame == 0) logFirstFrame("headless");  // headless, a frame is presented once stepped
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        session.afterFrame(engine, frame, ms, cpuStart >= 0 && cpuEnd >= 0 ? cpuEnd - cpuStart : -1);
        ++frame;
        // Watching the content, the game runs at the pace of the person editing it.
        if (o.watch)
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(o.frameTime)));
        // Nobody plays: stop after ten seconds of game time rather than spin for ever.
        if (!playing && !o.watch && o.frames < 0 && frame >= 600) break;
    }
    anvil::Log::info("craftstrike: " + std::to_string(frame) + " frames");
    return session.finish(engine, frame);
}

}  // namespace app

// The headless loop and the program's run: setup, the chosen loop, exit status.
#include "app/runner.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <random>

#include "app/error_counter.h"
#include "app/game_setup.h"
#include "app/start_clock.h"
#include "app/window_runner.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/random.h"

namespace app {


int run(const Options& o) {
    if (o.headless && !o.screenshot.empty()) {
        std::fprintf(stderr, "craftstrike: --screenshot needs a window; it cannot be used with --headless\n");
        return 2;
    }
    // Without --seed every run plays differently; the seed is logged so that run can be replayed.
    anvil::Random::seed(o.seed ? *o.seed : (std::uint64_t(std::random_device{}()) << 32) ^ std::random_device{}());
    // The store and the asset database outlive the engine: components may save or load as they go.
    // A headless run is how scripts and tests play the game, so a failure logged anywhere in it
    // must not end as success; the window game goes on as it does.
    auto counter = std::make_shared<ErrorCounter>();
    anvil::Log::addSink(counter);
    struct Remove {
        std::shared_ptr<ErrorCounter> sink;
        ~Remove() { anvil::Log::removeSink(sink); }
    } remove{counter};
    int status = 0;
    {
        GameSetup setup;
        anvil::Engine engine;
        engine.screen().setSize(o.width, o.height);
        if (int s = prepareGame(o, engine, setup)) return s;
        status = o.headless ? runHeadless(o, engine) : runWindow(o, engine);
    }
    // Counted after teardown too: a destroy hook that throws is a failure of the run as well.
    if (o.headless && status == 0 && counter->errors > 0) {
        std::fprintf(stderr, "craftstrike: %zu error%s logged during the headless run; exit status 1\n", counter->errors,
                     counter->errors == 1 ? " was" : "s were");
        return 1;
    }
    return status;
}

int runHeadless(const Options& o, anvil::Engine& engine) {
    anvil::Log::info("craftstrike: headless run, seed " + std::to_string(anvil::Random::currentSeed()));
    // Say so rather than pretend: the player bot has not landed in this program yet.
    if (o.bot || o.cycles >= 0)
        anvil::Log::warning("craftstrike: there is no bot in this build yet; --bot and --cycles are ignored");
    long frame = 0;
    while (!engine.quitRequested() && (o.frames < 0 || frame < o.frames)) {
        engine.step(o.frameTime);
        if (frame == 0) logFirstFrame("headless");  // headless, a frame is presented once stepped
        ++frame;
        if (o.frames < 0 && frame >= 600) break;  // nothing to play yet: stop after ten seconds of game time
    }
    anvil::Log::info("craftstrike: " + std::to_string(frame) + " frames");
    return 0;
}

}  // namespace app

#include "app/runner.h"

#include <cstdint>
#include <cstdio>
#include <random>

#include "app/game_setup.h"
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
    GameSetup setup;
    anvil::Engine engine;
    engine.screen().setSize(o.width, o.height);
    if (int status = prepareGame(o, engine, setup)) return status;
    return o.headless ? runHeadless(o, engine) : runWindow(o, engine);
}

int runHeadless(const Options& o, anvil::Engine& engine) {
    anvil::Log::info("craftstrike: headless run, seed " + std::to_string(anvil::Random::currentSeed()));
    // Say so rather than pretend: the player bot has not landed in this program yet.
    if (o.bot || o.cycles >= 0)
        anvil::Log::warning("craftstrike: there is no bot in this build yet; --bot and --cycles are ignored");
    long frame = 0;
    while (!engine.quitRequested() && (o.frames < 0 || frame < o.frames)) {
        engine.step(o.frameTime);
        ++frame;
        if (o.frames < 0 && frame >= 600) break;  // nothing to play yet: stop after ten seconds of game time
    }
    anvil::Log::info("craftstrike: " + std::to_string(frame) + " frames");
    return 0;
}

}  // namespace app

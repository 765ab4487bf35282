#include "app/runner.h"

#include <cstdio>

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
    if (o.seed) anvil::Random::seed(*o.seed);
    // The store and the asset database outlive the engine: components may save or load as they go.
    GameSetup setup;
    anvil::Engine engine;
    engine.screen().setSize(o.width, o.height);
    if (int status = prepareGame(o, engine, setup)) return status;
    return o.headless ? runHeadless(o, engine) : runWindow(o, engine);
}

int runHeadless(const Options& o, anvil::Engine& engine) {
    anvil::Log::info("craftstrike: headless run, seed " + std::to_string(anvil::Random::currentSeed()));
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

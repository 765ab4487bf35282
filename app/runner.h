// Runs the game with the given options; returns the process exit status. `run` prepares the
// engine and hands it to one of two loops that step the same anvil::Engine: the headless loop
// (no display, no GL, fixed virtual frame time) or the window loop (window_runner.h).
#pragma once

#include "app/options.h"

namespace anvil {
class Engine;
}

namespace app {
class Session;
int run(const Options& options);
// Frames as fast as they compute with the fixed virtual frame time.
int runHeadless(const Options& options, anvil::Engine& engine, Session& session);
}  // namespace app

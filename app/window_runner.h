// The windowed loop: an SDL2 window with the GL renderer in the engine's drawing slot, SDL input
// fed to the engine, real frame time, F3 overlay, F12 and --screenshot PNGs.
#pragma once

#include "app/options.h"

namespace anvil {
class Engine;
}

namespace app {
class Session;
// Returns the exit status: 0 after a clean quit, 1 when no window or GL context can be had or a
// requested screenshot cannot be written.
int runWindow(const Options& options, anvil::Engine& engine, Session& session);
}  // namespace app

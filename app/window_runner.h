// The windowed loop: an SDL2 window with the GL renderer in the engine's drawing slot, SDL input
// fed to the engine, real frame time, F3 overlay, F12 and --screenshot PNGs.
#pragma once

#include <functional>

#include "app/options.h"

namespace anvil {
class Engine;
}

namespace app {
class Session;
// `prepareGame` readies the engine (content, stores, the start scene; 0 or an exit status after
// printing what is wrong): it runs on a thread of its own while the window and its GL context
// open, and is joined before anything uses the engine or the run ends.
// Returns the exit status: 0 after a clean quit, 1 when no window or GL context can be had or a
// requested screenshot cannot be written, or what `prepareGame` returned when it failed.
int runWindow(const Options& options, anvil::Engine& engine, Session& session,
              const std::function<int()>& prepareGame);
}  // namespace app

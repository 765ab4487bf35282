// The windowed loop: an SDL2 window with the GL renderer in the engine's drawing slot, SDL input
// fed to the engine, real frame time, F3 overlay, F12 and --screenshot PNGs.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/options.h"

namespace anvil {
class Engine;
class Window;
}  // namespace anvil

namespace app {
class Session;
// `prepareGame` readies the engine (content, stores, the start scene; 0 or an exit status after
// printing what is wrong): it runs on a thread of its own while the window and its GL context
// open, and is joined before anything uses the engine or the run ends.
// Returns the exit status: 0 after a clean quit, 1 when no window or GL context can be had or a
// requested screenshot cannot be written, or what `prepareGame` returned when it failed.
//
// The loop itself is WindowLoop, one frame per call, so that a host that owns the loop (the
// browser calls the game once per frame) runs the same frames as runWindow does.
int runWindow(const Options& options, anvil::Engine& engine, Session& session,
              const std::function<int()>& prepareGame);

class WindowLoop {
public:
    WindowLoop(const Options& options, anvil::Engine& engine, Session& session);
    ~WindowLoop();
    WindowLoop(const WindowLoop&) = delete;
    WindowLoop& operator=(const WindowLoop&) = delete;

    // Opens the window and the renderer while `prepareGame` readies the engine beside them;
    // 0, or the exit status after printing what is wrong.
    int start(const std::function<int()>& prepareGame);
    // One frame: events, the engine's step, the screenshots, the swap. False once the run is over
    // (quit, --frames, the session's end, a --screenshot taken, a failure).
    bool frame();
    // Waits until the next frame is due: the target frame rate, or a while when minimised.
    void pace();
    // The closing lines and the exit status.
    int finish();
    anvil::Window* window() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Parts;
    const Options& o_;
    anvil::Engine& engine_;
    Session& session_;
    std::unique_ptr<Parts> parts_;
    std::vector<long> shotFrames_;  // the frames still to picture, ascending
    long frame_ = 0;
    int status_ = 0;
    int waitMs_ = 0;
    Clock::time_point last_, frameStart_;
};

}  // namespace app

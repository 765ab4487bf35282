// Runs the game with the given options; returns the process exit status. `run` prepares the
// engine and hands it to one of two loops that step the same anvil::Engine: the headless loop
// (no display, no GL, fixed virtual frame time) or the window loop (window_runner.h).
#pragma once

#include <filesystem>
#include <memory>

#include "app/options.h"

namespace anvil {
class Engine;
}

namespace app {
class Session;
class ErrorCounter;
struct GameSetup;

// What a run holds around the engine, whichever loop steps it: the options as the session
// settled them, the session, a scratch data folder, and the sink that counts logged errors.
struct RunParts {
    Options options;
    std::unique_ptr<Session> session;
    std::filesystem::path scratch;  // removed at the end when set
    std::shared_ptr<ErrorCounter> counter;
    ~RunParts();
    // Null with the exit status (after printing what is wrong) when the run cannot start.
    static std::unique_ptr<RunParts> create(const Options& given, int& status);
    // Readies the engine for the session (prepareGame, then the session attached); 0 or a status.
    int prepare(anvil::Engine& engine, GameSetup& setup);
    // The run's exit status given the loop's, once the engine is gone.
    int closingStatus(int status) const;
};

int run(const Options& options);
// Frames as fast as they compute with the fixed virtual frame time.
int runHeadless(const Options& options, anvil::Engine& engine, Session& session);
}  // namespace app

// What a run does around the frames of either loop: the bot, the recording of every input event
// and frame time, the replay of a recording, the frame timings and the closing lines (the bot's
// summary and the state hash). The headless and the window loop call it the same way:
//   float dt = session.beforeFrame(engine, frame, dt);  engine.step(dt);  session.afterFrame(...)
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bot.h"
#include "app/options.h"
#include "app/recording.h"
#include "engine/core/engine.h"

namespace anvil {
class Engine;
class PreferencesStore;
}  // namespace anvil

namespace app {

class Session {
public:
    // Reads --replay (the recording's seed, frame time, screen and crafting setting then replace
    // the options'); `error` says what is wrong with a damaged one.
    static std::unique_ptr<Session> create(Options& options, std::string& error);

    // Before the start scene loads: a replay puts its start record into the store, a recording
    // takes the store's.
    void beforeScene(anvil::PreferencesStore& store);
    void attach(anvil::Engine& engine);

    // Feeds the replay's events and the bot's for this frame; returns the frame time to step (a
    // replay's recorded one, or `dt`).
    float beforeFrame(anvil::Engine& engine, long frame, float dt);
    void afterFrame(anvil::Engine& engine, long frame, double frameMs);
    // With --bot-shots: the path of the picture to take of this frame (a screen that came up a
    // moment ago and has not been taken yet), or empty.
    std::string screenshotDue(anvil::Engine& engine);
    // The run has what it came for: the replay's end, the bot's cycles, or the bot is stuck.
    bool finished(long frame) const;
    // Prints the summary and the state hash, writes the recording; returns the exit status.
    int finish(anvil::Engine& engine, long frames);

    bool replaying() const { return replay_.has_value(); }
    bool prints() const { return bot_ || replay_ || !options_.record.empty(); }

private:
    explicit Session(const Options& options) : options_(options) {}
    Options options_;
    std::unique_ptr<Bot> bot_;
    std::optional<Recording> replay_;
    std::size_t replayNext_ = 0;
    Recording recording_;
    long currentFrame_ = 0;
    std::vector<float> frameMs_;
    double firstFrameMs_ = 0;
    double worstMs_ = -1;
    long worstFrame_ = 0;
    anvil::FramePhases worstPhases_, phaseWorst_;
    std::string shotScreen_;
    double shotSince_ = 0;
    std::vector<std::string> shotsTaken_;
};

}  // namespace app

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
#include "app/frame_times.h"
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

    // --level / --weapon checked against the content (the level list, the recipe book); empty when
    // fine (or not given), otherwise what is wrong, naming the flag and what it allows.
    std::string choosePick();

    // Before the start scene loads: a replay puts its start record into the store, a chosen level
    // and weapon go into it, a recording takes the store's.
    void beforeScene(anvil::PreferencesStore& store);
    void attach(anvil::Engine& engine);

    // Feeds the replay's events and the bot's for this frame; returns the frame time to step (a
    // replay's recorded one, or `dt`).
    float beforeFrame(anvil::Engine& engine, long frame, float dt);
    // `frameMs`: the frame's real time; `cpuMs`: the CPU time the frame's thread spent in it (negative
    // where the platform cannot tell), which tells the game's own work from waiting for a core.
    void afterFrame(anvil::Engine& engine, long frame, double frameMs, double cpuMs = -1);
    // With --bot-shots: the path of the picture to take of this frame (a screen that came up a
    // moment ago and has not been taken yet), or empty.
    std::string screenshotDue(anvil::Engine& engine);
    // The run has what it came for: the replay's end, the bot's cycles, or the bot is stuck.
    bool finished(long frame) const;
    // Prints the summary and the state hash, writes the recording; returns the exit status.
    int finish(anvil::Engine& engine, long frames);

    bool replaying() const { return replay_.has_value(); }
    // A replay, or a run sent into a chosen level: without --data-dir it plays in a scratch folder,
    // so the player's own save is never touched.
    bool wantsScratchFolder() const {
        return replaying() || !options_.level.empty() || !options_.weapon.empty();
    }
    bool prints() const { return bot_ || replay_ || !options_.record.empty(); }

private:
    explicit Session(const Options& options) : options_(options) {}
    void keepPickedLevel();
    Options options_;
    std::unique_ptr<Bot> bot_;
    std::unique_ptr<Bot> watcher_;  // recording without the bot: only tells the screens apart
    std::optional<Recording> replay_;
    int pickedLevel_ = -1;            // level index of --level (0 is the first), -1 none
    std::int32_t pickedWeapon_ = -1;  // recipe id of --weapon, -1 none
    std::size_t replayNext_ = 0;
    Recording recording_;
    long currentFrame_ = 0;
    FrameTimes frameMs_;
    FrameTimes updateMs_, drawMs_;  // bot: the frame's slots without the drawing, and the drawing
    double firstFrameMs_ = 0;
    double worstMs_ = -1;
    long worstFrame_ = 0;
    double worstFrameCpuMs_ = -1;  // the CPU time of the worst frame
    double mostCpuMs_ = -1;        // the frame that used the most CPU time
    long mostCpuFrame_ = 0;
    anvil::FramePhases worstPhases_, phaseWorst_, mostCpuPhases_;
    std::string shotScreen_;
    std::string notedScreen_;  // the screen last noted in the recording
    double shotSince_ = 0;
    std::vector<std::string> shotsTaken_;
};

}  // namespace app

// Command-line options of the craftstrike program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct Options {
    bool help = false;
    bool version = false;
    bool headless = false;
    bool bot = false;
    std::string botSkill = "expert";  // --bot-skill: expert (the default) or player
    bool botSkillGiven = false;
    bool skipCrafting = false;  // no crafting station: every cycle goes straight to the level
    long frames = -1;           // stop after this many frames (-1: run until quit)
    long cycles = -1;           // bot: stop after this many play cycles
    std::optional<std::uint64_t> seed;
    std::string dataDir;  // empty: $XDG_DATA_HOME/craftstrike
    bool dataDirGiven =
        false;           // --data-dir on the command line (a replay otherwise plays in a scratch folder)
    std::string record;  // write the run's recording here
    std::string replay;  // play this recording back
    std::string assets = "assets";
    std::string scene;            // empty: the start scene
    std::string servicesFile;     // empty: <data dir>/services.json
    float frameTime = 1.0f / 60;  // headless virtual frame time
    bool fixedFrameTime = false;  // --frame-time given: the window steps it too, without waiting
    std::string botShots;         // with --bot in a window: a PNG of each screen as it first comes up
    // --level N / --weapon ID|NAME: straight into level N (1 is the first of the level list) with
    // that weapon in hand, no station. Checked against the content when the run starts.
    std::string level;
    std::string weapon;
    int width = 414;
    int height = 896;
    bool fullscreen = false;
    bool mute = false;   // no sound this run
    bool watch = false;  // live content reload: watch --assets and apply what changes
    std::string screenshot;
    // --screenshot-frame N or N,M,...: the frames pictured, ascending (empty: frame 0). With more
    // than one, each picture is FILE with _N before its extension.
    std::vector<long> screenshotFrames;
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the arguments were fine
};

ParseResult parseOptions(const std::vector<std::string>& args);
std::string usage();
std::string versionText();
// $XDG_DATA_HOME/craftstrike, or ~/.local/share/craftstrike.
std::string defaultDataDir();

}  // namespace app

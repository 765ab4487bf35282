// Parsing and checking the craftstrike command line, and the usage text.
#include "app/options.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>

#include "app/recording.h"

namespace app {

namespace {
bool toLong(const std::string& s, long& out, long min) {
    long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < min) return false;
    out = v;
    return true;
}

// "N" or "N,M,...": frame numbers, each 0 or more, kept ascending without repeats.
bool toFrameList(const std::string& s, std::vector<long>& out) {
    std::vector<long> frames;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = s.find(',', start);
        long v = 0;
        if (!toLong(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start), v, 0))
            return false;
        frames.push_back(v);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    out = frames;
    return true;
}
}  // namespace

std::string usage() {
    return "usage: craftstrike [options]\n"
           "  --help                 show this help and exit\n"
           "  --version              show the version and exit\n"
           "  --headless             run without a window, frames as fast as they compute\n"
           "  --bot                  let the bot play (taps materials, starts, aims, fires, claims)\n"
           "  --bot-skill SKILL      expert (default: sees everything at once, aims true) or player (plays\n"
           "                         like a person: reaction time, aim error, at most 5 taps a second)\n"
           "  --skip-crafting        no crafting station: each cycle goes straight to the level\n"
           "  --frames N             stop after N frames\n"
           "  --cycles N             bot: stop after N play cycles\n"
           "  --frame-time S         virtual frame time in seconds, 0.0001 to 1 (headless default 1/60; in\n"
           "                         a window it replaces the real frame time and frames run as fast as\n"
           "                         they draw)\n"
           "  --bot-shots DIR        window with --bot: DIR/bot_<screen>.png as each screen first comes up\n"
           "  --level N              start in level N of the level list, no crafting station, in a scratch\n"
           "                         data folder unless --data-dir; headless with --bot: that level only\n"
           "  --weapon ID|NAME       the weapon in hand: a recipe id (1-8) or its name (\"Ice Beam\"), no\n"
           "                         crafting station, in a scratch data folder unless --data-dir; without\n"
           "                         --level the stored level (level 1 in a scratch folder)\n"
           "  --seed S               seed of the random source, to replay a run\n"
           "  --record FILE          write the seed and every input event of the run to FILE\n"
           "  --replay FILE          play a recording back (no bot; a scratch data folder unless "
           "--data-dir)\n"
           "  --data-dir D           folder of the save file (default $XDG_DATA_HOME/craftstrike)\n"
           "  --assets D             content folder (default assets)\n"
           "  --scene NAME           start in this scene instead of the start scene\n"
           "  --services FILE        analytics and remote-values settings (default <data "
           "dir>/services.json)\n"
           "  --width W --height H   window size in pixels (default 414 x 896)\n"
           "  --fullscreen           fullscreen window\n"
           "  --mute                 no sound (the headless game never plays any)\n"
           "  --watch                live content reload: a saved scene, template, material, sound bank,\n"
           "                         recipe or data file is checked and shown in the running game (F5 in\n"
           "                         a window turns it on and off); problems show in a panel and the log\n"
           "  --screenshot FILE      write a PNG of frame --screenshot-frame N (default 0), then exit\n"
           "  --screenshot-frame N[,M...]\n"
           "                         with several frames, one PNG each: FILE with _N before .png\n";
}

std::string versionText() {
    return "craftstrike 0.1.0";
}

std::string defaultDataDir() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/craftstrike";
    if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/share/craftstrike";
    return ".craftstrike";
}

ParseResult parseOptions(const std::vector<std::string>& args) {
    ParseResult r;
    Options& o = r.options;
    using Flag = std::function<bool()>;
    using Valued = std::function<bool(const std::string&)>;
    const std::map<std::string, Flag> flags = {
        {"--help", [&] { return o.help = true; }},
        {"-h", [&] { return o.help = true; }},
        {"--version", [&] { return o.version = true; }},
        {"--headless", [&] { return o.headless = true; }},
        {"--bot", [&] { return o.bot = true; }},
        {"--skip-crafting", [&] { return o.skipCrafting = true; }},
        {"--fullscreen", [&] { return o.fullscreen = true; }},
        {"--mute", [&] { return o.mute = true; }},
        {"--watch", [&] { return o.watch = true; }},
    };
    const std::map<std::string, Valued> valued = {
        {"--frames", [&](const std::string& v) { return toLong(v, o.frames, 0); }},
        {"--cycles", [&](const std::string& v) { return toLong(v, o.cycles, 1); }},
        {"--screenshot-frame", [&](const std::string& v) { return toFrameList(v, o.screenshotFrames); }},
        {"--width",
         [&](const std::string& v) {
             long w;
             return toLong(v, w, 64) && w <= 16384 && (o.width = int(w));
         }},
        {"--height",
         [&](const std::string& v) {
             long h;
             return toLong(v, h, 64) && h <= 16384 && (o.height = int(h));
         }},
        {"--seed",
         [&](const std::string& v) {
             std::uint64_t s = 0;
             auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), s);
             if (ec != std::errc() || p != v.data() + v.size()) return false;
             o.seed = s;
             return true;
         }},
        {"--frame-time",
         [&](const std::string& v) {
             char* end = nullptr;
             double t = std::strtod(v.c_str(), &end);
             // The recording reader's range: a run recorded with it replays.
             if (v.empty() || *end || !(t >= Recording::kMinFrameTime && t <= Recording::kMaxFrameTime))
                 return false;
             o.frameTime = float(t);
             o.fixedFrameTime = true;
             return true;
         }},
        {"--data-dir",
         [&](const std::string& v) {
             o.dataDir = v;
             o.dataDirGiven = true;
             return !v.empty();
         }},
        {"--bot-shots",
         [&](const std::string& v) {
             o.botShots = v;
             return !v.empty();
         }},
        {"--bot-skill",
         [&](const std::string& v) {
             o.botSkill = v;
             o.botSkillGiven = true;
             return v == "expert" || v == "player";
         }},
        {"--level",
         [&](const std::string& v) {
             o.level = v;
             return !v.empty();
         }},
        {"--weapon",
         [&](const std::string& v) {
             o.weapon = v;
             return !v.empty();
         }},
        {"--record",
         [&](const std::string& v) {
             o.record = v;
             return !v.empty();
         }},
        {"--replay",
         [&](const std::string& v) {
             o.replay = v;
             return !v.empty();
         }},
        {"--assets",
         [&](const std::string& v) {
             o.assets = v;
             return !v.empty();
         }},
        {"--scene",
         [&](const std::string& v) {
             o.scene = v;
             return !v.empty();
         }},
        {"--services",
         [&](const std::string& v) {
             o.servicesFile = v;
             return !v.empty();
         }},
        {"--screenshot",
         [&](const std::string& v) {
             o.screenshot = v;
             return !v.empty();
         }},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i], value;
        bool inlineValue = false;
        if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            inlineValue = true;
        }
        if (auto f = flags.find(a); f != flags.end() && !inlineValue) {
            f->second();
            continue;
        }
        auto v = valued.find(a);
        if (v == valued.end()) {
            r.error = "unknown option: " + args[i];
            return r;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                r.error = "option " + a + " needs a value";
                return r;
            }
            value = args[++i];
        }
        if (!v->second(value)) {
            r.error = "bad value for " + a + ": \"" + value + "\"";
            return r;
        }
    }
    if (!o.screenshotFrames.empty() && o.screenshot.empty())
        r.error = "--screenshot-frame needs --screenshot FILE";
    if (!o.replay.empty() && o.bot) r.error = "--replay plays the recording without the bot; drop --bot";
    if (!o.replay.empty() && !o.record.empty() && o.replay == o.record)
        r.error = "--record would overwrite the recording being replayed";
    if (!o.replay.empty() && (!o.level.empty() || !o.weapon.empty()))
        r.error = "--replay plays the recording's own level and weapon; drop --level and --weapon";
    if (!o.botShots.empty() && (!o.bot || o.headless)) r.error = "--bot-shots needs --bot in a window";
    if (o.botSkillGiven && !o.bot) r.error = "--bot-skill sets how the bot plays; it needs --bot";
    if (o.cycles >= 0 && !o.bot) r.error = "--cycles counts the bot's cycles; it needs --bot";
    // The bot sent into one level plays it once headless, unless told how many cycles.
    // With --watch it plays that level over and over, for a designer tuning it.
    if (r.error.empty() && o.bot && o.headless && o.cycles < 0 && !o.watch &&
        (!o.level.empty() || !o.weapon.empty()))
        o.cycles = 1;
    if (o.dataDir.empty()) o.dataDir = defaultDataDir();
    return r;
}

}  // namespace app

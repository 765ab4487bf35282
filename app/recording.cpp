// Writing and reading the recording text format (see recording.h and docs/bot.md).
#include "app/recording.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/core/float_chars.h"

namespace app {

namespace {

constexpr const char* kMagic = "craftstrike-recording";
// Far more than any run needs (a day of frames at 60 per second), small enough that a frame
// number can never overflow the loops that step to it.
constexpr long kMaxFrame = 60L * 60 * 60 * 24;
constexpr std::size_t kMaxFileBytes = 256u << 20;

std::string floatText(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    return buf;
}

const char* kindName(RecordedEvent::Kind k) {
    switch (k) {
        case RecordedEvent::Kind::Down:
            return "down";
        case RecordedEvent::Kind::Move:
            return "move";
        case RecordedEvent::Kind::Up:
            return "up";
    }
    return "down";
}

std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

bool toLong(const std::string& s, long& out, long min, long max) {
    long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < min || v > max) return false;
    out = v;
    return true;
}

bool toFloat(const std::string& s, float& out, float min, float max) {
    float v = 0;
    auto [p, ec] = anvil::floatFromChars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v) || v < min || v > max)
        return false;
    out = v;
    return true;
}

// A record value: an integer, or for the two lists integers separated by commas.
bool validRecordValue(const std::string& field, const std::string& value) {
    const bool list = field == "lockedWeapons" || field == "unlockedWeapons";
    if (value.empty() || value.size() > 4096) return false;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = value.find(',', start);
        if (comma != std::string::npos && !list) return false;
        std::string part =
            value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        long v;
        if (!toLong(part, v, INT32_MIN, INT32_MAX)) return false;
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

}  // namespace

const std::vector<std::string>& startRecordFields() {
    static const std::vector<std::string> fields = {
        "levelIndex",    "displayLevelIndex",      "coins",
        "weaponId",      "lockedWeaponInProgress", "progressOnLockedWeaponInProgress",
        "lockedWeapons", "unlockedWeapons"};
    return fields;
}

std::string writeRecording(const Recording& r) {
    std::ostringstream o;
    o << kMagic << ' ' << Recording::kVersion << '\n';
    o << "seed " << r.seed << '\n';
    o << "frame-time " << floatText(r.frameTime) << '\n';
    o << "screen " << r.width << ' ' << r.height << '\n';
    o << "skip-crafting " << (r.skipCrafting ? 1 : 0) << '\n';
    if (!r.startRecord.empty()) {
        o << "start-record";
        for (auto& [k, v] : r.startRecord) o << ' ' << k << '=' << v;
        o << '\n';
    }
    // Frame times and events merged in frame order; a frame's time comes before its events.
    auto ft = r.frameTimes.begin();
    for (const RecordedEvent& e : r.events) {
        for (; ft != r.frameTimes.end() && ft->first <= e.frame; ++ft)
            o << "dt " << ft->first << ' ' << floatText(ft->second) << '\n';
        o << kindName(e.kind) << ' ' << e.frame << ' ' << e.pointer << ' ' << floatText(e.x) << ' '
          << floatText(e.y) << '\n';
    }
    for (; ft != r.frameTimes.end(); ++ft) o << "dt " << ft->first << ' ' << floatText(ft->second) << '\n';
    o << "end " << r.endFrame << '\n';
    return o.str();
}

std::optional<Recording> parseRecording(const std::string& text, std::string& error) {
    Recording r;
    std::set<std::string> seen;  // header keywords, each at most once
    bool ended = false;
    long lastFrame = 0;
    long lineNo = 0;
    std::size_t pos = 0;
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(lineNo) + ": " + what;
        return std::nullopt;
    };
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find('\0') != std::string::npos) return fail("a NUL byte");
        std::vector<std::string> t = tokens(line);
        if (t.empty() || t[0][0] == '#') continue;
        const std::string& key = t[0];
        if (lineNo > 0 && seen.empty() && key != kMagic)
            return fail("not a recording (the first line must be \"" + std::string(kMagic) + " 1\")");
        if (ended) return fail("\"" + key + "\" after \"end\"");
        auto args = [&](std::size_t n) { return t.size() == n + 1; };
        auto once = [&]() { return seen.insert(key).second; };
        if (key == kMagic) {
            if (!once()) return fail("a second header");
            long v;
            if (!args(1) || !toLong(t[1], v, 0, 1000)) return fail("the header needs a version number");
            if (v != Recording::kVersion)
                return fail("recording version " + t[1] + " is not " + std::to_string(Recording::kVersion));
        } else if (key == "seed") {
            if (!once()) return fail("a second seed");
            std::uint64_t s = 0;
            const std::string& v = args(1) ? t[1] : std::string();
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), s);
            if (v.empty() || ec != std::errc() || p != v.data() + v.size()) return fail("bad seed");
            r.seed = s;
        } else if (key == "frame-time") {
            if (!once()) return fail("a second frame-time");
            if (!args(1) || !toFloat(t[1], r.frameTime, 1e-4f, 1.0f))
                return fail("bad frame-time (0.0001 to 1 s)");
        } else if (key == "screen") {
            if (!once()) return fail("a second screen");
            long w, h;
            if (!args(2) || !toLong(t[1], w, 64, 16384) || !toLong(t[2], h, 64, 16384))
                return fail("bad screen size (64 to 16384 pixels)");
            r.width = int(w);
            r.height = int(h);
        } else if (key == "skip-crafting") {
            if (!once()) return fail("a second skip-crafting");
            if (!args(1) || (t[1] != "0" && t[1] != "1")) return fail("skip-crafting is 0 or 1");
            r.skipCrafting = t[1] == "1";
        } else if (key == "start-record") {
            if (!once()) return fail("a second start-record");
            std::set<std::string> fields;
            for (std::size_t i = 1; i < t.size(); ++i) {
                auto eq = t[i].find('=');
                if (eq == std::string::npos)
                    return fail("start-record entry \"" + t[i] + "\" is not name=value");
                std::string name = t[i].substr(0, eq), value = t[i].substr(eq + 1);
                const auto& known = startRecordFields();
                if (std::find(known.begin(), known.end(), name) == known.end())
                    return fail("start-record has no field \"" + name + "\"");
                if (!fields.insert(name).second) return fail("start-record names \"" + name + "\" twice");
                if (!validRecordValue(name, value))
                    return fail("bad value for " + name + ": \"" + value + "\"");
                r.startRecord.emplace_back(name, value);
            }
        } else if (key == "dt" || key == "down" || key == "move" || key == "up" || key == "end") {
            if (!seen.count("seed")) return fail("\"" + key + "\" before the seed");
            long frame;
            if (t.size() < 2 || !toLong(t[1], frame, 0, kMaxFrame))
                return fail("bad frame number (0 to " + std::to_string(kMaxFrame) + ")");
            if (frame < lastFrame)
                return fail("frame " + t[1] + " comes after frame " + std::to_string(lastFrame));
            lastFrame = frame;
            if (key == "end") {
                if (!args(1)) return fail("\"end\" takes only the frame count");
                ended = true;
                r.endFrame = frame;
            } else if (key == "dt") {
                float dt;
                if (!args(2) || !toFloat(t[2], dt, 0.0f, 1.0f)) return fail("bad frame time (0 to 1 s)");
                if (!r.frameTimes.emplace(frame, dt).second) return fail("a second dt for frame " + t[1]);
            } else {
                RecordedEvent e;
                e.frame = frame;
                e.kind = key == "down"   ? RecordedEvent::Kind::Down
                         : key == "move" ? RecordedEvent::Kind::Move
                                         : RecordedEvent::Kind::Up;
                long id;
                if (!args(4) || !toLong(t[2], id, 0, Recording::kMaxPointer) ||
                    !toFloat(t[3], e.x, -1e6f, 1e6f) || !toFloat(t[4], e.y, -1e6f, 1e6f))
                    return fail("an event is \"" + key + " FRAME POINTER X Y\" (pointer 0 to " +
                                std::to_string(Recording::kMaxPointer) + ")");
                e.pointer = int(id);
                r.events.push_back(e);
            }
        } else {
            return fail("unknown entry \"" + key + "\"");
        }
    }
    if (seen.empty()) {
        error = "line 1: an empty file is not a recording";
        return std::nullopt;
    }
    if (!seen.count("seed")) return fail("the recording has no seed");
    if (!ended) return fail("the recording stops before its \"end\" line (cut short?)");
    // Events of the last frame are queued before it: the run steps at least one frame past them.
    if (!r.events.empty() && r.events.back().frame >= r.endFrame)
        return fail("an event at frame " + std::to_string(r.events.back().frame) +
                    " is not before the end frame " + std::to_string(r.endFrame));
    return r;
}

std::optional<Recording> readRecordingFile(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    std::string text;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, std::size_t(in.gcount()));
        if (text.size() > kMaxFileBytes) {
            error = path + ": larger than " + std::to_string(kMaxFileBytes >> 20) + " MB; not a recording";
            return std::nullopt;
        }
    }
    std::optional<Recording> r = parseRecording(text, error);
    if (!r) error = path + ", " + error;
    return r;
}

bool writeRecordingFile(const std::string& path, const Recording& recording, std::string& error) {
    // Written beside and renamed into place, so a run that dies while writing leaves no half file.
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << writeRecording(recording);
        out.flush();
        if (!out) {
            error = path + ": cannot be written";
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = path + ": cannot be written";
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace app

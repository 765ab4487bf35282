// Writing and reading the recording text format (see recording.h and docs/bot.md).
#include "app/recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "engine/core/float_chars.h"

namespace app {

namespace {

constexpr const char* kMagic = "craftstrike-recording";
constexpr long kMaxFrame = Recording::kMaxFrames;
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

std::string describeFileType(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return "is a folder";
    if (S_ISFIFO(st.st_mode)) return "is a FIFO (named pipe)";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device";
    if (S_ISSOCK(st.st_mode)) return "is a socket";
    if (S_ISLNK(st.st_mode)) return "is a link";
    return "is not a regular file";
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
    // Frame times, events and notes merged in frame order; a frame's time comes before its events,
    // a note after them (it says what the frame showed once stepped).
    auto ft = r.frameTimes.begin();
    auto note = r.notes.begin();
    // Everything that goes before the events of `frame`: its own time, and the times and notes of
    // the frames before it.
    auto before = [&](long frame) {
        while (true) {
            const bool dt = ft != r.frameTimes.end() && ft->first <= frame;
            const bool noted = note != r.notes.end() && note->first < frame;
            if (dt && (!noted || ft->first <= note->first)) {
                o << "dt " << ft->first << ' ' << floatText(ft->second) << '\n';
                ++ft;
            } else if (noted) {
                std::string text = note->second;
                std::replace(text.begin(), text.end(), '\n', ' ');
                o << "# frame " << note->first << ": " << text << '\n';
                ++note;
            } else {
                return;
            }
        }
    };
    for (const RecordedEvent& e : r.events) {
        before(e.frame);
        o << kindName(e.kind) << ' ' << e.frame << ' ' << e.pointer << ' ' << floatText(e.x) << ' '
          << floatText(e.y) << '\n';
    }
    before(LONG_MAX);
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
            if (!args(1) || !toFloat(t[1], r.frameTime, Recording::kMinFrameTime, Recording::kMaxFrameTime))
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

std::string notARegularFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "does not exist"
                               : std::string("cannot be looked at (") + std::strerror(errno) + ")";
    return describeFileType(st);
}

std::optional<Recording> readRecordingFile(const std::string& path, std::string& error) {
    if (std::string what = notARegularFile(path); !what.empty()) {
        error = path + ": " + what + (what == "does not exist" ? "" : ", not a recording file");
        return std::nullopt;
    }
    // Opened without blocking and checked again: a FIFO put in its place meanwhile never hangs us.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + (fd < 0 ? ": cannot be read (" + std::string(std::strerror(errno)) + ")"
                               : ": " + describeFileType(st) + ", not a recording file");
        if (fd >= 0) ::close(fd);
        return std::nullopt;
    }
    std::string text;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = path + ": cannot be read (" + std::string(std::strerror(errno)) + ")";
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(buf, std::size_t(n));
        if (text.size() > kMaxFileBytes) {
            error = path + ": larger than " + std::to_string(kMaxFileBytes >> 20) + " MB; not a recording";
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    std::optional<Recording> r = parseRecording(text, error);
    if (!r) error = path + ", " + error;
    return r;
}

std::string checkRecordTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return std::string("cannot be looked at (") + std::strerror(errno) + ")";
        // A new name: its folder must be there to write in.
        std::string folder =
            path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
        if (folder.empty()) folder = path.find('/') == 0 ? "/" : ".";
        if (std::string what = notARegularFile(folder); what != "is a folder")
            return "its folder " + folder + " " + (what.empty() ? "is a file" : what);
        return {};
    }
    if (S_ISLNK(st.st_mode)) return "is a link; --record writes only to a regular file or a new name";
    if (!S_ISREG(st.st_mode))
        return describeFileType(st) + "; --record writes only to a regular file or a new name";
    // A regular file is replaced only when it is a recording: its first line says so.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    char head[64] = {};
    ssize_t n = fd < 0 ? -1 : ::read(fd, head, sizeof head - 1);
    if (fd >= 0) ::close(fd);
    const std::string magic = std::string(kMagic) + " ";
    if (n < 0) return std::string("cannot be read (") + std::strerror(errno) + "); it is not replaced";
    if (std::string(head, std::size_t(n)).rfind(magic, 0) != 0)
        return "exists and is not a recording (its first line does not say so); it is not replaced";
    return {};
}

bool writeRecordingFile(const std::string& path, const Recording& recording, std::string& error) {
    // Written beside under a name of its own and renamed into place, so a run that dies while
    // writing leaves no half file and nothing at a guessed name is followed or truncated.
    std::string temp = path + ".part-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = path + ": cannot be written (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    const std::string text = writeRecording(recording);
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += std::size_t(n);
    }
    ok = ::fchmod(fd, 0644) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        error = path + ": cannot be written";
        ::unlink(temp.c_str());
        return false;
    }
    // What is at the path may have changed since the start of the run.
    if (std::string why = checkRecordTarget(path); !why.empty()) {
        error = path + ": " + why + " (the recording is left in " + temp + ")";
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = path + ": cannot be written (" + std::string(std::strerror(errno)) + ")";
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace app

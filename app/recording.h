// A recording of a run: the seed and settings that shape it, the progress record it started
// from, and every pointer event with the frame before which it was queued (plus the frame time of
// each frame that differs from the run's fixed one, as window frames do). Replaying it feeds the
// same events before the same frames, so the game plays the same. The text format is written and
// read here; docs/bot.md describes it. The reader refuses a damaged file with the line it fails
// on and never trusts a number it has not checked.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace app {

struct RecordedEvent {
    enum class Kind { Down, Move, Up };
    long frame = 0;  // queued before this frame (0 is the first frame stepped)
    Kind kind = Kind::Down;
    int pointer = 0;
    float x = 0, y = 0;  // screen pixels, origin at the bottom-left
};

struct Recording {
    static constexpr int kVersion = 1;
    static constexpr int kMaxPointer = 63;
    // One range of frame times for --frame-time and the reader: what is recorded replays.
    static constexpr float kMinFrameTime = 1e-4f;
    static constexpr float kMaxFrameTime = 1.0f;
    // An hour of frames at 60 per second (about half a minute to replay headless): a recording
    // cannot ask a replay for more, and a longer run keeps its first hour.
    static constexpr long kMaxFrames = 60L * 60 * 60;

    std::uint64_t seed = 0;
    float frameTime = 1.0f / 60;
    int width = 414, height = 896;
    bool skipCrafting = false;
    // The progress record the run started from: field name to value (a list is comma-separated).
    std::vector<std::pair<std::string, std::string>> startRecord;
    std::map<long, float> frameTimes;   // frames whose time differs from frameTime
    std::vector<RecordedEvent> events;  // in frame order
    long endFrame = 0;                  // frames the run stepped
    // What was on the screen from a frame on ("lobby", "in-game"), in frame order: written as
    // comment lines for whoever reads the file (to pick frames of a replay to picture); a replay
    // needs none of it and the reader skips them.
    std::vector<std::pair<long, std::string>> notes;

    // The frame time of a frame.
    float frameTimeOf(long frame) const {
        auto it = frameTimes.find(frame);
        return it == frameTimes.end() ? frameTime : it->second;
    }
};

// The names the start record may carry, in the order they are written.
const std::vector<std::string>& startRecordFields();

std::string writeRecording(const Recording& recording);
// Parses a recording; on failure returns nothing and sets `error` to "line N: what is wrong".
std::optional<Recording> parseRecording(const std::string& text, std::string& error);
// Reads and parses a file; errors name the file (and the line). Only a regular file is read:
// a folder, a FIFO or a device is refused at once with what it is.
std::optional<Recording> readRecordingFile(const std::string& path, std::string& error);
// Whether --record may write to `path`: empty when it may (a new name in a folder that exists, or
// a regular file that is a recording already); otherwise why not. Nothing else is ever replaced:
// not a link, a FIFO, a device or a file that is not a recording.
std::string checkRecordTarget(const std::string& path);
// Writes beside the path and renames into place, after checking the target again.
bool writeRecordingFile(const std::string& path, const Recording& recording, std::string& error);

// What a path is when it is not a regular file ("is a folder", "is a FIFO (named pipe)", "does
// not exist"); empty for a regular file. Links are followed.
std::string notARegularFile(const std::string& path);

}  // namespace app

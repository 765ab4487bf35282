// The recording format: what is written reads back the same, and a damaged file is refused with
// the line it fails on (and nothing half-read is handed out).
#include "app/recording.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using app::RecordedEvent;
using app::Recording;

namespace {

Recording sample() {
    Recording r;
    r.seed = 18446744073709551615ull;
    r.frameTime = 1.0f / 60;
    r.width = 500;
    r.height = 1000;
    r.skipCrafting = true;
    r.startRecord = {{"levelIndex", "2"}, {"coins", "-5"}, {"lockedWeapons", "5,6,7"}};
    r.frameTimes = {{0, 0.0123f}, {7, 0.1f}};
    r.events = {{3, RecordedEvent::Kind::Down, 0, 207.25f, 300.125f},
                {4, RecordedEvent::Kind::Move, 0, 1.0f / 3, -2.5f},
                {9, RecordedEvent::Kind::Up, 63, 0, 896}};
    r.endFrame = 10;
    return r;
}

}  // namespace

TEST(Recording, WhatIsWrittenReadsBackBitForBit) {
    const Recording r = sample();
    const std::string text = app::writeRecording(r);
    std::string error;
    auto back = app::parseRecording(text, error);
    ASSERT_TRUE(back) << error << "\n" << text;
    EXPECT_EQ(back->seed, r.seed);
    EXPECT_EQ(back->frameTime, r.frameTime);
    EXPECT_EQ(back->width, 500);
    EXPECT_EQ(back->height, 1000);
    EXPECT_TRUE(back->skipCrafting);
    EXPECT_EQ(back->startRecord, r.startRecord);
    EXPECT_EQ(back->frameTimes, r.frameTimes);
    ASSERT_EQ(back->events.size(), r.events.size());
    for (std::size_t i = 0; i < r.events.size(); ++i) {
        EXPECT_EQ(back->events[i].frame, r.events[i].frame);
        EXPECT_EQ(back->events[i].kind, r.events[i].kind);
        EXPECT_EQ(back->events[i].pointer, r.events[i].pointer);
        EXPECT_EQ(back->events[i].x, r.events[i].x);  // exact: a replay needs the very same pixel
        EXPECT_EQ(back->events[i].y, r.events[i].y);
    }
    EXPECT_EQ(back->endFrame, 10);
    EXPECT_EQ(back->frameTimeOf(7), 0.1f);
    EXPECT_EQ(back->frameTimeOf(8), r.frameTime);
    EXPECT_EQ(app::writeRecording(*back), text);
}

TEST(Recording, NotesAreCommentsInFrameOrderThatAReplaySkips) {
    Recording r = sample();
    r.notes = {{0, "station"}, {3, "lobby"}, {8, "in-game\nsecond line"}, {10, "debriefing"}};
    const std::string text = app::writeRecording(r);
    // A note follows the events of its frame and comes before those of later frames; a line break
    // in a note cannot start a line of its own.
    const auto at = [&](const std::string& start) { return text.find("\n" + start); };
    EXPECT_LT(at("dt 0 "), at("# frame 0: station"));
    EXPECT_LT(at("# frame 0: station"), at("down 3 0 207.25 300.125"));
    EXPECT_LT(at("down 3 0 207.25 300.125"), at("# frame 3: lobby"));
    EXPECT_LT(at("# frame 3: lobby"), at("move 4 0"));
    EXPECT_LT(at("# frame 8: in-game second line"), at("up 9 63 0 896"));
    EXPECT_LT(at("# frame 10: debriefing"), at("end 10"));
    EXPECT_NE(at("# frame 10: debriefing"), std::string::npos);
    std::string error;
    auto back = app::parseRecording(text, error);
    ASSERT_TRUE(back) << error << "\n" << text;
    EXPECT_TRUE(back->notes.empty());
    EXPECT_EQ(back->events.size(), r.events.size());
    r.notes.clear();
    EXPECT_EQ(app::writeRecording(*back), app::writeRecording(r));
}

TEST(Recording, CommentsBlankLinesAndWindowsLineEndsAreRead) {
    std::string error;
    auto r = app::parseRecording(
        "# a bug report\r\ncraftstrike-recording 1\r\n\r\nseed 5\r\n  down 0 1 2 3\r\nend 1\r\n", error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->seed, 5u);
    EXPECT_EQ(r->events.size(), 1u);
}

TEST(Recording, DamagedRecordingsAreRefusedWithTheirLine) {
    const std::string head = "craftstrike-recording 1\nseed 7\n";
    struct Case {
        std::string text, error;
    } cases[] = {
        {"", "line 1: an empty file is not a recording"},
        {"hello\n", "line 1: not a recording"},
        {"craftstrike-recording 2\nseed 1\nend 1\n", "line 1: recording version 2 is not 1"},
        {"craftstrike-recording 1\ndown 0 0 1 1\nend 1\n", "line 2: \"down\" before the seed"},
        {head + "seed 8\nend 1\n", "line 3: a second seed"},
        {head + "seed\n", "line 3: a second seed"},
        {"craftstrike-recording 1\nseed -1\nend 1\n", "line 2: bad seed"},
        {head + "frame-time 0\nend 1\n", "line 3: bad frame-time"},
        {head + "frame-time nan\nend 1\n", "line 3: bad frame-time"},
        {head + "screen 10 896\nend 1\n", "line 3: bad screen size"},
        {head + "skip-crafting yes\nend 1\n", "line 3: skip-crafting is 0 or 1"},
        {head + "start-record coins=1 coins=2\nend 1\n", "line 3: start-record names \"coins\" twice"},
        {head + "start-record gold=1\nend 1\n", "line 3: start-record has no field \"gold\""},
        {head + "start-record coins=1,2\nend 1\n", "line 3: bad value for coins"},
        {head + "start-record lockedWeapons=1,,2\nend 1\n", "line 3: bad value for lockedWeapons"},
        {head + "start-record coins=99999999999\nend 1\n", "line 3: bad value for coins"},
        {head + "down 5 0 1 1\ndown 4 0 1 1\nend 9\n", "line 4: frame 4 comes after frame 5"},
        {head + "down 1 64 1 1\nend 9\n", "line 3: an event is"},
        {head + "down 1 0 1\nend 9\n", "line 3: an event is"},
        {head + "down 1 0 1 inf\nend 9\n", "line 3: an event is"},
        {head + "down x 0 1 1\nend 9\n", "line 3: bad frame number"},
        {head + "down 999999999999 0 1 1\nend 9\n", "line 3: bad frame number"},
        {head + "dt 1 0.01\ndt 1 0.02\nend 9\n", "line 4: a second dt for frame 1"},
        {head + "dt 1 5\nend 9\n", "line 3: bad frame time"},
        {head + "jump 1\nend 9\n", "line 3: unknown entry \"jump\""},
        {head + "down 1 0 1 1\n", "line 3: the recording stops before its \"end\" line"},
        {head + "down 9 0 1 1\nend 9\n", "line 4: an event at frame 9 is not before the end frame 9"},
        {head + "end 9\ndown 9 0 1 1\n", "line 4: \"down\" after \"end\""},
        {head + "end 9 10\n", "line 3: \"end\" takes only the frame count"},
        {head + std::string("dow\0n 1 0 1 1\nend 9\n", 20), "line 3: a NUL byte"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto r = app::parseRecording(c.text, error);
        EXPECT_FALSE(r) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "for:\n" << c.text << "got: " << error;
    }
}

TEST(Recording, FilesAreWrittenWholeAndErrorsNameTheFile) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("craftstrike-rec-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "run.rec").string();
    std::string error;
    ASSERT_TRUE(app::writeRecordingFile(path, sample(), error)) << error;
    for (auto& e : std::filesystem::directory_iterator(dir))  // nothing left beside it
        EXPECT_EQ(e.path().filename(), "run.rec");
    auto back = app::readRecordingFile(path, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->events.size(), 3u);

    std::ofstream(path, std::ios::trunc) << "craftstrike-recording 1\nseed 1\ndown 0 0 1\n";
    EXPECT_FALSE(app::readRecordingFile(path, error));
    EXPECT_EQ(error, path + ", line 3: an event is \"down FRAME POINTER X Y\" (pointer 0 to 63)");
    EXPECT_FALSE(app::readRecordingFile((dir / "missing.rec").string(), error));
    EXPECT_EQ(error, (dir / "missing.rec").string() + ": does not exist");
    EXPECT_FALSE(app::writeRecordingFile((dir / "no" / "such" / "x.rec").string(), sample(), error));
    std::filesystem::remove_all(dir);
}

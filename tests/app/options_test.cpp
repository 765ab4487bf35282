// Tests of the command-line options: accepted forms, errors and usage.
#include "app/options.h"

#include <gtest/gtest.h>

using app::parseOptions;

TEST(Options, GoodArguments) {
    auto r = parseOptions({"--headless", "--frames", "10", "--seed=7", "--assets", "x", "--scene", "Level1",
                           "--data-dir", "/tmp/d", "--frame-time", "0.02"});
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.options.headless);
    EXPECT_EQ(r.options.frames, 10);
    EXPECT_EQ(*r.options.seed, 7u);
    EXPECT_EQ(r.options.assets, "x");
    EXPECT_EQ(r.options.scene, "Level1");
    EXPECT_EQ(r.options.dataDir, "/tmp/d");
    EXPECT_FLOAT_EQ(r.options.frameTime, 0.02f);
    EXPECT_FALSE(r.options.mute);
    EXPECT_TRUE(parseOptions({"--mute"}).options.mute);
    EXPECT_EQ(parseOptions({"--bot"}).options.botSkill, "expert");
    EXPECT_EQ(parseOptions({"--bot", "--bot-skill=player"}).options.botSkill, "player");
    // Several pictured frames come out ascending, each once.
    EXPECT_EQ(parseOptions({"--screenshot", "a.png", "--screenshot-frame", "900,30,900,0"})
                  .options.screenshotFrames,
              (std::vector<long>{0, 30, 900}));
    EXPECT_TRUE(parseOptions({"--screenshot", "a.png"}).options.screenshotFrames.empty());
}

TEST(Options, BadArgumentsSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--nope"}, "unknown option: --nope"},
        {{"--frames"}, "option --frames needs a value"},
        {{"--frames", "ten"}, "bad value for --frames: \"ten\""},
        {{"--frames", "-3"}, "bad value for --frames: \"-3\""},
        {{"--seed", "1x"}, "bad value for --seed: \"1x\""},
        {{"--width", "10"}, "bad value for --width: \"10\""},
        {{"--frame-time", "0"}, "bad value for --frame-time: \"0\""},
        {{"--bot", "--cycles", "0"}, "bad value for --cycles: \"0\""},
        {{"--headless=yes"}, "unknown option: --headless=yes"},
        {{"--mute=1"}, "unknown option: --mute=1"},
        {{"--screenshot-frame", "3"}, "--screenshot-frame needs --screenshot FILE"},
        {{"--screenshot", "a.png", "--screenshot-frame", "3,"}, "bad value for --screenshot-frame: \"3,\""},
        {{"--screenshot", "a.png", "--screenshot-frame", "3,-1"},
         "bad value for --screenshot-frame: \"3,-1\""},
        {{"--screenshot", "a.png", "--screenshot-frame", ",3"}, "bad value for --screenshot-frame: \",3\""},
        {{"--bot", "--bot-skill", "novice"}, "bad value for --bot-skill: \"novice\""},
        {{"--bot-skill", "player"}, "--bot-skill sets how the bot plays; it needs --bot"},
    };
    for (const Case& c : cases) EXPECT_EQ(parseOptions(c.args).error, c.error);
}

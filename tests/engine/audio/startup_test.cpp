// Sound started off the main thread: the bank rendered by workers and the device opened on a
// thread of its own, plays asked for before either is ready, and quitting before they are. The
// workers are held at their start (AudioModule::holdStartup), so each case is set up without
// waiting on real time; the engine is stepped with virtual frame times (the workers start at its
// second step, once a first frame is out) and finishStartup() is the point where the test waits
// for them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_fixture.h"
#include "engine/audio/audio_module.h"
#include "engine/core/engine.h"

using namespace anvil;
using namespace audiotest;

namespace {

SoundBank bank() {
    SoundBank b;
    b.sounds.push_back(sound("beep", {tone(Waveform::Sine, 440, 0.3f)}));
    SoundDesc hum = sound("hum", {tone(Waveform::Sine, 220, 0.2f)});
    hum.loop = true;
    b.sounds.push_back(hum);
    MusicDesc m;
    m.name = "tune";
    MusicTrack t;
    t.instrument = tone(Waveform::Triangle, 0, 0);
    t.notes = "C4 E4 G4 C5";
    m.tracks = {t};
    b.music.push_back(m);
    return b;
}

// SDL's audio driver for one test (its "dummy" driver plays to nowhere on its own thread).
struct AudioDriver {
    explicit AudioDriver(const char* name) { SDL_SetHint(SDL_HINT_AUDIODRIVER, name); }
    ~AudioDriver() { SDL_SetHint(SDL_HINT_AUDIODRIVER, nullptr); }
};

}  // namespace

TEST(AudioStartup, APlayAskedForBeforeTheBankIsRenderedIsHeardOnceItIs) {
    Engine engine;
    auto& audio = engine.addModule<AudioModule>();
    std::vector<AudioStartupEvent::Kind> told;
    audio.setStartupListener([&](const AudioStartupEvent& e) { told.push_back(e.kind); });
    audio.holdStartup(true);
    ContentErrors errors;
    ASSERT_TRUE(audio.loadBankInBackground(bank(), "b.json", errors));
    EXPECT_FALSE(audio.bankReady());
    EXPECT_EQ(audio.find("tune"), 2) << "names are known before the samples";

    const int beep = audio.find("beep");
    EXPECT_NE(audio.play(beep), 0u);
    EXPECT_EQ(audio.playCount(beep), 1u);
    engine.step(0.016f);
    EXPECT_EQ(peak(mix(audio, 0.05)), 0.0) << "nothing to hear yet";
    EXPECT_EQ(audio.waitingPlays(), 1);

    audio.holdStartup(false);
    audio.finishStartup();
    EXPECT_TRUE(audio.bankReady());
    EXPECT_EQ(audio.waitingPlays(), 0);
    EXPECT_EQ(told, std::vector<AudioStartupEvent::Kind>{AudioStartupEvent::Kind::BankRendered});
    EXPECT_NEAR(crossingHz(left(mix(audio, 0.1)), 500, 4000), 440, 15) << "the beep plays now";
    EXPECT_NE(audio.play(audio.find("tune")), 0u) << "and plays start at once from here on";
    EXPECT_EQ(audio.waitingPlays(), 0);
}

TEST(AudioStartup, WhatAWaitingPlayBecomesWhenSoundIsReady) {
    // A one-shot waits at most kLateLimit; a loop starts however long it waited; a stopped play
    // never starts. Times are engine seconds between the play and the bank being ready.
    struct Case {
        const char* sound;
        float waited;
        bool stopped;
        int voices;  // playing once ready
    };
    const Case cases[] = {
        {"beep", 0.1f, false, 1}, {"beep", 0.4f, false, 0}, {"hum", 0.4f, false, 1},
        {"tune", 2.0f, false, 1}, {"hum", 0.1f, true, 0},   {"beep", 0.0f, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sound) + " after " + std::to_string(c.waited) + " s" +
                     (c.stopped ? ", stopped" : ""));
        Engine engine;
        auto& audio = engine.addModule<AudioModule>();
        audio.holdStartup(true);
        ContentErrors errors;
        ASSERT_TRUE(audio.loadBankInBackground(bank(), "b.json", errors));
        engine.step(0.016f);
        const VoiceId voice = audio.play(audio.find(c.sound));
        ASSERT_NE(voice, 0u);
        if (c.stopped) audio.stop(voice);
        for (float t = 0; t + 0.05f <= c.waited + 1e-4f; t += 0.05f) engine.step(0.05f);
        audio.holdStartup(false);
        audio.finishStartup();
        mix(audio, 0.02);
        EXPECT_EQ(audio.mixer().activeVoices(), c.voices);
    }
}

TEST(AudioStartup, QuittingBeforeSoundIsReadyNeitherHangsNorLeaks) {
    // Held workers (the bank and the device both still to come), and a render cut short.
    for (int held = 0; held < 2; ++held) {
        for (int device = 0; device < 2; ++device) {
            SCOPED_TRACE(std::string(held ? "held" : "running") + (device ? ", device opening" : ""));
            AudioDriver driver("dummy");
            Engine engine;
            auto& audio = engine.addModule<AudioModule>();
            audio.holdStartup(held != 0);
            ContentErrors errors;
            ASSERT_TRUE(audio.loadBankInBackground(bank(), "b.json", errors));
            engine.step(0.016f);
            if (device) audio.openOutputInBackground();
            engine.step(0.016f);  // the first frame is out: the workers start here
            EXPECT_NE(audio.play(audio.find("tune")), 0u);
            EXPECT_TRUE(audio.starting() || !held);
        }  // the engine shuts down with its workers still at work: no hang, nothing left behind
    }
    // A module stopped by hand is usable after: it plays what it has (here, nothing yet).
    Engine engine;
    auto& audio = engine.addModule<AudioModule>();
    audio.holdStartup(true);
    ContentErrors errors;
    ASSERT_TRUE(audio.loadBankInBackground(bank(), "b.json", errors));
    audio.play(audio.find("beep"));
    audio.stopStartup();
    EXPECT_FALSE(audio.starting());
    EXPECT_EQ(audio.waitingPlays(), 0);
    EXPECT_EQ(peak(mix(audio, 0.05)), 0.0);
    ASSERT_TRUE(audio.loadBank(bank(), "b.json", errors)) << "a later load still works";
    EXPECT_NE(audio.play(audio.find("beep")), 0u);
    EXPECT_GT(rms(mix(audio, 0.1)), 0.01);
}

TEST(AudioStartup, TheDeviceOpensOnItsOwnThreadOnceTheFirstFrameIsOut) {
    // With SDL's dummy driver the device is real to SDL (its own callback thread reads the mixer);
    // an unknown driver is a device that cannot be had: told, and the game goes on silent.
    struct Case {
        const char* driver;
        bool opens;
    };
    for (const Case c : {Case{"dummy", true}, Case{"no-such-driver", false}}) {
        SCOPED_TRACE(c.driver);
        AudioDriver driver(c.driver);
        Engine engine;
        auto& audio = engine.addModule<AudioModule>();
        std::vector<AudioStartupEvent> told;
        audio.setStartupListener([&](const AudioStartupEvent& e) { told.push_back(e); });
        ContentErrors errors;
        ASSERT_TRUE(audio.loadBankInBackground(bank(), "b.json", errors));
        audio.openOutputInBackground();
        const VoiceId music = audio.play(audio.find("tune"));
        EXPECT_NE(music, 0u);
        engine.step(0.016f);  // the first frame
        audio.finishStartup();
        EXPECT_FALSE(audio.outputOpen())
            << "not before the first frame is out (the window's video starts first)";
        EXPECT_TRUE(audio.starting());
        EXPECT_EQ(audio.waitingPlays(), 1) << "the device is still to come";

        engine.step(0.016f);
        audio.finishStartup();
        EXPECT_FALSE(audio.starting());
        EXPECT_EQ(audio.outputOpen(), c.opens);
        EXPECT_EQ(audio.waitingPlays(), 0);
        ASSERT_EQ(told.size(), 2u);
        const AudioStartupEvent& device =
            told[0].kind == AudioStartupEvent::Kind::BankRendered ? told[1] : told[0];
        if (c.opens) {
            EXPECT_EQ(device.kind, AudioStartupEvent::Kind::OutputOpened);
            EXPECT_EQ(device.detail, "dummy");
            std::vector<float> out = mix(audio, 0.05);
            EXPECT_EQ(peak(out), 0.0) << "the device's thread is the mixer's reader, not this one";
        } else {
            EXPECT_EQ(device.kind, AudioStartupEvent::Kind::OutputFailed);
            EXPECT_NE(device.detail.find("audio"), std::string::npos) << device.detail;
        }
        EXPECT_NE(audio.play(audio.find("beep")), 0u);
        audio.stop(music);
        engine.step(0.016f);
    }
}

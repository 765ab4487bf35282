// Sound banks as content: the loader and the bank's own rules name the file, the sound and the
// field of a bad entry; the audio module renders a bank, plays by number without a device, honours
// mute, minimum intervals and pitch, and keeps its old sounds when a new bank is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio_fixture.h"
#include "engine/audio/audio_module.h"
#include "engine/content/asset_database.h"

using namespace anvil;
using namespace audiotest;
namespace fs = std::filesystem;

namespace {

// A bank that passes validation, for the tests to use as it is or to spoil in one place. Sounds
// are numbered before music, so "beep" is 0, "low" is 1 and "tune" is 2.
SoundBank twoSounds() {
    SoundBank b;
    b.sounds.push_back(sound("beep", {tone(Waveform::Sine, 440, 0.2f)}));
    b.sounds.push_back(sound("low", {tone(Waveform::Sine, 110, 0.2f)}));
    MusicDesc m;
    m.name = "tune";
    MusicTrack t;
    // Frequency and duration are left at 0, which validation accepts for the instrument of a
    // track.
    t.instrument = tone(Waveform::Triangle, 0, 0);
    t.notes = "C4 E4 G4 C5";
    m.tracks = {t};
    b.music.push_back(m);
    return b;
}

}  // namespace

TEST(SoundBank, BadEntriesNameTheFileTheSoundAndTheField) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*spoil)(SoundBank&);
        const char* object;
        const char* field;
        const char* message;
    };
    // Each case breaks one rule of an otherwise good bank. A release of 1 s does not fit a layer
    // of 0.2 s, for example, and a track of three entries does not divide evenly against one of
    // four.
    const Case cases[] = {
        {"negative attack", [](SoundBank& b) { b.sounds[0].layers[0].attack = -1; }, "beep",
         "sounds[0].layers[0].attack", "must be between 0 and 10, got -1"},
        {"release past the end", [](SoundBank& b) { b.sounds[1].layers[0].release = 1; }, "low",
         "sounds[1].layers[0].release", "longer than the layer's duration"},
        {"duplicate name", [](SoundBank& b) { b.sounds[1].name = "beep"; }, "beep", "sounds[1].name",
         "used twice"},
        {"no layers", [](SoundBank& b) { b.sounds[0].layers.clear(); }, "beep", "sounds[0].layers",
         "at least one layer"},
        {"not a number", [](SoundBank& b) { b.sounds[0].volume = std::nanf(""); }, "beep", "sounds[0].volume",
         "got nan"},
        {"instance limit", [](SoundBank& b) { b.sounds[0].maxInstances = 0; }, "beep",
         "sounds[0].maxInstances", "between 1 and 32"},
        {"bad note", [](SoundBank& b) { b.music[0].tracks[0].notes = "C4 X9 . ."; }, "tune",
         "music[0].tracks[0].notes", "unknown note \"X9\""},
        {"pattern that does not fit",
         [](SoundBank& b) {
             b.music[0].tracks.push_back(b.music[0].tracks[0]);
             b.music[0].tracks[1].notes = "C4 . .";
         },
         "tune", "music[0].tracks[1].notes", "does not divide"},
    };
    // Checked unspoiled first, so an error in a case below can be put down to its change.
    ContentErrors none;
    validateSoundBank(twoSounds(), "data/Bank.json", none);
    EXPECT_TRUE(none.empty()) << joinErrors(none);
    for (const Case& c : cases) {
        SoundBank b = twoSounds();
        c.spoil(b);
        ContentErrors errors;
        validateSoundBank(b, "data/Bank.json", errors);
        // Exactly one error: a single mistake must not set off others. The assertion also guards
        // the access to errors[0].
        ASSERT_EQ(errors.size(), 1u) << c.what << ": " << joinErrors(errors);
        EXPECT_EQ(errors[0].file, "data/Bank.json") << c.what;
        EXPECT_EQ(errors[0].objectPath, c.object) << c.what;
        EXPECT_EQ(errors[0].field, c.field) << c.what;
        EXPECT_NE(errors[0].message.find(c.message), std::string::npos)
            << c.what << ": " << errors[0].message;
    }
}

TEST(SoundBank, TheLoaderNamesAMistypedFieldOrValue) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const fs::path root = fs::temp_directory_path() / ("craftstrike-soundbank-" + std::to_string(::getpid()));
    fs::create_directories(root / "data");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the database reads it. It holds two mistakes in separate sounds, and both must be
    // reported by one load.
    std::ofstream(root / "data/Bank.json") << R"({"type": "SoundBank", "fields": {"sounds": [
        {"name": "beep", "layers": [{"waveform": "Sqare", "duration": 0.1}]},
        {"name": "boop", "layers": [{"duraton": 0.1}]}]}})";
    TypeRegistry registry;
    registerEngineAudioTypes(registry);
    AssetDatabase db(root, registry);
    ContentErrors errors;
    EXPECT_EQ(db.loadData<SoundBank>("data/Bank", errors), nullptr);
    const std::string text = joinErrors(errors);
    EXPECT_NE(text.find("data/Bank.json"), std::string::npos) << text;
    EXPECT_NE(text.find("sounds[0].layers[0].waveform"), std::string::npos) << text;
    EXPECT_NE(text.find("Sqare"), std::string::npos) << text;
    EXPECT_NE(text.find("duraton"), std::string::npos) << text;
    fs::remove_all(root);
}

TEST(AudioModule, PlaysByNumberIntoABufferWithoutADevice) {
    AudioModule audio;
    ContentErrors errors;
    ASSERT_TRUE(audio.loadBank(twoSounds(), "data/Bank.json", errors)) << joinErrors(errors);
    EXPECT_EQ(AudioModule::current(), &audio);
    EXPECT_FALSE(audio.outputOpen());
    // The two sounds and the one piece of music share a single numbering.
    EXPECT_EQ(audio.soundCount(), 3);
    EXPECT_EQ(audio.find("tune"), 2);
    EXPECT_TRUE(audio.buffer(2)->loop);
    EXPECT_EQ(audio.find("nothing"), -1);
    // 0 stands for no voice; a number outside the bank gives it instead of failing.
    EXPECT_EQ(audio.play(-1), 0u);
    EXPECT_EQ(audio.play(99), 0u);

    ASSERT_NE(audio.play(audio.find("beep")), 0u);
    EXPECT_EQ(audio.play(audio.find("beep")), 0u) << "again within its minimum interval: dropped";
    // Rendering is what makes time pass for the module: after 0.1 s the minimum interval is over
    // and "beep" may start again.
    std::vector<float> l = left(mix(audio, 0.1));
    // The first 500 samples are skipped. The helper divides by the whole range, so the buffer has
    // to reach its upper end or the pitch would read too low.
    EXPECT_NEAR(crossingHz(l, 500, 4000), 440, 15);
    EXPECT_NE(audio.play(audio.find("beep"), {.pitch = 2}), 0u) << "allowed again once time has passed";
    // 0.3 s outlasts the 0.2 s sound, so the tail of the buffer must be exactly zero.
    l = left(mix(audio, 0.3));
    EXPECT_NEAR(crossingHz(l, 500, 4000), 880, 25) << "pitch 2 is an octave up";
    EXPECT_EQ(peak(std::vector<float>(l.end() - 100, l.end())), 0.0) << "and both have ended";
}

TEST(AudioModule, MutedItStartsNothingAndFadesToSilence) {
    AudioModule audio;
    ContentErrors errors;
    ASSERT_TRUE(audio.loadBank(twoSounds(), "b.json", errors));
    const VoiceId tune = audio.play(audio.find("tune"));
    ASSERT_NE(tune, 0u);
    EXPECT_GT(rms(mix(audio, 0.2)), 0.01);
    audio.setMuted(true);
    // A sound asked for while muted is dropped and gets no voice, so it does not turn up later.
    EXPECT_EQ(audio.play(audio.find("beep")), 0u);
    std::vector<float> out = mix(audio, 0.2);
    // Just the last 2000 values, 1000 stereo frames, are checked, because the start of the buffer
    // still holds the fade.
    EXPECT_EQ(peak(std::vector<float>(out.end() - 2000, out.end())), 0.0);
    audio.setMuted(false);
    // Nothing is played again after unmuting, so what is heard must be the voice started before.
    out = mix(audio, 0.2);
    EXPECT_GT(rms(std::vector<float>(out.end() - 2000, out.end())), 0.01) << "the loop kept its place";
}

TEST(AudioModule, ARefusedBankKeepsTheSoundsItHad) {
    AudioModule audio;
    ContentErrors errors;
    ASSERT_TRUE(audio.loadBank(twoSounds(), "b.json", errors));
    SoundBank bad = twoSounds();
    bad.sounds[0].volume = -1;
    EXPECT_FALSE(audio.loadBank(bad, "b.json", errors));
    // The list is shared with the first load, so one entry also shows that the good bank added
    // none.
    EXPECT_EQ(errors.size(), 1u);
    // The old bank stays whole: its count is unchanged and "beep" still plays, although the
    // refused bank had a sound of that name.
    EXPECT_EQ(audio.soundCount(), 3);
    EXPECT_NE(audio.play(audio.find("beep")), 0u);
}

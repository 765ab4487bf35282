// The game's sound over the real bank (assets/data/SoundBank.json): every effect is there and
// short, a burst with a coin is heard and does not clip, nor do 32 effects at once; the stored and
// the command-line mute; a bad entry is a clear error; a button click taps. No device is opened:
// the mix is rendered into buffers.
#include "ui/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/audio/audio_module.h"
#include "engine/content/asset_database.h"
#include "engine/content/preferences.h"
#include "engine/content/validator.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "ui/register_types.h"
#include "ui/ui_button_trigger.h"

using namespace Korvel;
namespace fs = std::filesystem;

namespace {

// Plays the game's sounds into memory buffers and judges them by loudness and peak. SoundFixture
// installs the sound over an asset root with its own preferences folder, and the tests then play
// effects, pull samples with render and reduce them to Stats. Audio time moves on only as render
// asks for samples, while engine.step runs the game's frames, so the two clocks are independent.
// Tests that need a quiet mix stop the music first, because a normal install starts it.
struct Stats {
    double rms = 0, peak = 0;
};
Stats stats(const std::vector<float>& s) {
    Stats r;
    double sum = 0;
    for (float v : s) {
        sum += double(v) * v;
        r.peak = std::max(r.peak, double(std::abs(v)));
    }
    // An empty buffer counts as silence; dividing by its size would give NaN.
    r.rms = s.empty() ? 0 : std::sqrt(sum / double(s.size()));
    return r;
}

// An engine with the game's sound installed over an asset root, no device, its own prefs.
struct SoundFixture {
    // The process id keeps test programs running in parallel apart. Fixtures within one process
    // share the folder, so the constructor empties it first.
    fs::path data = fs::temp_directory_path() / ("craftstrike-sound-" + std::to_string(::getpid()));
    std::unique_ptr<anvil::PreferencesStore> prefs;
    anvil::TypeRegistry registry;
    std::unique_ptr<anvil::AssetDatabase> db;
    // Declared after the preferences, registry and database, so it is destroyed before them.
    anvil::Engine engine;
    bool installed = false;

    // How the bank renders: before Install returns (tests, tools), or in the background as the
    // window game does, with the render held at its start by the test or not.
    enum class Start { Now, BackgroundHeld, Background };
    explicit SoundFixture(int storedMute = -1, const fs::path& assets = "assets", bool mute = false,
                          Start start = Start::Now) {
        fs::remove_all(data);
        prefs = std::make_unique<anvil::PreferencesStore>(data);
        // The default of -1 writes nothing, leaving the key absent as on a first run. A 0 or 1 has
        // to be stored before Install, which takes the mute state from it.
        if (storedMute >= 0) prefs->setInt(Sound::kMutedKey, storedMute);
        anvil::registerEngineAudioTypes(registry);
        db = std::make_unique<anvil::AssetDatabase>(assets, registry);
        // The module is added and held before Install, so the background render cannot finish
        // before the test has looked at the waiting state.
        if (start == Start::BackgroundHeld) engine.addModule<anvil::AudioModule>().holdStartup(true);
        installed = Sound::Install(engine, *db,
                                   {.mute = mute, .openOutput = false, .inBackground = start != Start::Now});
    }
    ~SoundFixture() { fs::remove_all(data); }
    anvil::AudioModule& audio() { return *engine.module<anvil::AudioModule>(); }
    std::vector<float> render(double seconds) {
        // Two floats per frame, left and right. The frame count is cut to a whole number before
        // doubling, so the buffer never ends in half a frame; 100 frames take 200 floats.
        std::vector<float> out(std::size_t(seconds * anvil::kAudioSampleRate) * 2);
        audio().render(out.data(), int(out.size() / 2));
        return out;
    }
};

}  // namespace

TEST(Sound, TheRealBankHasEveryEffectShortAndAudible) {
    SoundFixture f;
    ASSERT_TRUE(f.installed);
    Sound::StopMusic(0);
    // Walks the enum up to Count, so a newly added effect is checked as well and fails here until
    // the bank has it.
    for (int i = 0; i < int(Sfx::Count); ++i) {
        const Sfx sfx = Sfx(i);
        const int id = f.audio().find(SfxName(sfx));
        ASSERT_GE(id, 0) << SfxName(sfx);
        const anvil::SampleBuffer& b = *f.audio().buffer(id);
        const Stats s = stats(b.samples);
        // A new looping effect has to be added to this list, or the loop check and the length
        // limit below both treat it as a one-shot.
        const bool loop =
            sfx == Sfx::RainbowBeam || sfx == Sfx::IceBeam || sfx == Sfx::FireBeam || sfx == Sfx::Music;
        EXPECT_EQ(b.loop, loop) << SfxName(sfx);
        if (!loop) {
            EXPECT_LT(b.seconds(), 2.5f) << SfxName(sfx) << " is a short effect";
        }
        EXPECT_GT(s.rms, 0.005) << SfxName(sfx);
        // These are the sound's own samples, before the mixer, so a little over 1.0 is accepted
        // here but not in the mixed tests.
        EXPECT_LT(s.peak, 1.1) << SfxName(sfx) << " is not far past full scale on its own";
    }
    const anvil::SampleBuffer& music = *f.audio().buffer(f.audio().find("music"));
    EXPECT_GT(music.seconds(), 15.0f) << "a loop long enough not to nag";
    EXPECT_EQ(f.audio().category(f.audio().find("tap")), anvil::SoundCategory::Interface);
}

TEST(Sound, ABurstAndACoinMixedAreHeardAndDoNotClip) {
    SoundFixture f;
    ASSERT_TRUE(f.installed);
    Sound::StopMusic(0);
    f.render(0.05);
    ASSERT_NE(Sound::Play(Sfx::Burst), 0u);
    ASSERT_NE(Sound::Play(Sfx::Coin), 0u);
    const Stats s = stats(f.render(0.8));
    EXPECT_GT(s.rms, 0.03) << "not silent";
    EXPECT_LT(s.peak, 1.0) << "no clipping";
    EXPECT_LE(s.peak, anvil::Mixer::kCeiling);
}

TEST(Sound, ThirtyTwoEffectsAtOnceDoNotClip) {
    SoundFixture f;
    ASSERT_TRUE(f.installed);  // the music plays along
    f.render(0.05);
    const Sfx loud[] = {Sfx::Burst, Sfx::Hit,     Sfx::FirestormShot, Sfx::TentacleRise,
                        Sfx::Coin,  Sfx::Shatter, Sfx::MergeMatch,    Sfx::FireBeam};
    int started = 0;
    // The attempt limit ends the loop if plays keep being refused, and the count check after it
    // then fails. The settings cycle at different lengths: i = 10 plays FirestormShot at pitch
    // 0.85 and pan 0.
    for (int i = 0; started < 32 && i < 400; ++i) {
        // Each sound's instance limit and minimum interval hold, so vary them across renders.
        if (Sound::Play(loud[i % 8],
                        {.volume = 1, .pitch = 0.8f + 0.05f * float(i % 9), .pan = float(i % 3) - 1}))
            ++started;
        // Moves audio time on after each round of eight, so that minimum intervals can run out
        // before the same effects come round again.
        if (i % 8 == 7) f.render(0.06);
    }
    EXPECT_EQ(started, 32);
    const Stats s = stats(f.render(0.5));
    EXPECT_GT(s.rms, 0.05);
    EXPECT_LT(s.peak, 1.0);
}

TEST(Sound, RenderedInTheBackgroundTheMusicAndAnEarlyTapStartOnceTheBankIsReady) {
    // Capturing starts before the fixture exists, so messages logged during installation are
    // included.
    anvil::ScopedLogCapture log;
    SoundFixture f(-1, "assets", false, SoundFixture::Start::BackgroundHeld);
    ASSERT_TRUE(f.installed);
    EXPECT_TRUE(Sound::Installed());
    EXPECT_FALSE(f.audio().bankReady());
    // A nonzero result means the play was accepted, though it can only wait while there is no
    // bank.
    EXPECT_NE(Sound::Play(Sfx::Tap), 0u);
    EXPECT_EQ(f.audio().waitingPlays(), 2) << "the music and the tap";
    f.engine.step(0.016f);
    EXPECT_EQ(stats(f.render(0.05)).peak, 0.0);
    // The hold is lifted before finishStartup, which leaves the bank ready without stepping
    // further frames.
    f.audio().holdStartup(false);
    f.audio().finishStartup();
    EXPECT_TRUE(f.audio().bankReady());
    // Kept to 0.02 s so that the tap is still sounding when the active voices are counted.
    const Stats s = stats(f.render(0.02));
    EXPECT_EQ(f.audio().mixer().activeVoices(), 2);
    EXPECT_GT(s.rms, 0.005) << "the tap";
    EXPECT_TRUE(log->contains(anvil::LogLevel::Info, "sound: the bank rendered in the background"));
}

TEST(Sound, MutedByTheStoredSettingTheBackgroundStartDoesNothingUntilUnmuted) {
    SoundFixture f(1, "assets", false, SoundFixture::Start::Background);
    ASSERT_TRUE(f.installed);
    // Gives a background start several frames in which it could wrongly begin.
    for (int i = 0; i < 5; ++i) f.engine.step(0.1f);
    EXPECT_FALSE(f.audio().bankReady()) << "nothing rendered for a muted player";
    EXPECT_EQ(Sound::Play(Sfx::Tap), 0u);
    Sound::SetMuted(false);
    f.audio().finishStartup();
    EXPECT_TRUE(f.audio().bankReady());
    EXPECT_GT(stats(f.render(2.0)).rms, 0.005) << "the music begins";
}

TEST(Sound, TheStoredSettingMutesAndUnmutingSavesAndStartsTheMusic) {
    SoundFixture f(1);
    ASSERT_TRUE(f.installed);
    EXPECT_TRUE(Sound::Muted());
    EXPECT_EQ(Sound::Play(Sfx::Burst), 0u);
    EXPECT_EQ(stats(f.render(0.3)).peak, 0.0) << "nothing plays, not even the music";
    Sound::SetMuted(false);
    EXPECT_FALSE(Sound::Muted());
    // A second store opened on the same folder reads what was written to disk, not what the live
    // store remembers. The fallback of -1 tells a missing key from a saved 0.
    EXPECT_EQ(anvil::PreferencesStore(f.data).getInt(Sound::kMutedKey, -1), 0) << "saved for the next run";
    EXPECT_GT(stats(f.render(2.0)).rms, 0.005) << "the music begins";
    Sound::SetMuted(true);
    EXPECT_EQ(anvil::PreferencesStore(f.data).getInt(Sound::kMutedKey, -1), 1);
    // Lets the sound die away after muting; only the buffer after this one must be exactly silent.
    f.render(0.2);
    EXPECT_EQ(stats(f.render(0.2)).peak, 0.0);
}

TEST(Sound, TheMuteFlagInstallsNothingAndCallsStaySilent) {
    SoundFixture f(-1, "assets", true);
    // Install reports success because muting by flag is not an error; Installed tells whether
    // there is any sound.
    EXPECT_TRUE(f.installed);
    EXPECT_FALSE(Sound::Installed());
    // With no module, the fixture's audio and render would dereference null, so this test must not
    // call them.
    EXPECT_EQ(f.engine.module<anvil::AudioModule>(), nullptr);
    EXPECT_EQ(Sound::Play(Sfx::Coin), 0u);
    SoundLoop hum;
    hum.Start(Sfx::IceBeam);
    EXPECT_FALSE(hum.Playing());
}

TEST(Sound, ABadBankEntryIsAClearErrorAndTheGameGoesOnSilent) {
    const fs::path root = fs::temp_directory_path() / ("craftstrike-badbank-" + std::to_string(::getpid()));
    fs::create_directories(root / "data");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // fixture reads it. Only the second sound is bad, hence index 1 in the expected message.
    std::ofstream(root / "data/SoundBank.json") << R"({"type": "SoundBank", "fields": {"sounds": [
        {"name": "tap", "layers": [{"duration": 0.1, "release": 0.02}]},
        {"name": "coin", "layers": [{"duration": 0.1, "cutoff": 5}]}]}})";
    anvil::ScopedLogCapture log;
    {
        // The inner scope ends the fixture before the asset root is deleted.
        SoundFixture f(-1, root);
        EXPECT_FALSE(f.installed);
        EXPECT_FALSE(Sound::Installed());
        // The tap entry is valid, but one bad entry rejects the whole bank.
        EXPECT_EQ(Sound::Play(Sfx::Tap), 0u);
    }
    EXPECT_TRUE(log->contains(anvil::LogLevel::Error,
                              "data/SoundBank.json: object \"coin\", field \"sounds[1].layers[0].cutoff\""))
        << (log->lines.empty() ? "" : log->lines.front().text);
    EXPECT_TRUE(log->contains(anvil::LogLevel::Error, "plays silent"));
    fs::remove_all(root);
}

TEST(Sound, AButtonClickTapsAndABeamHumsUntilStopped) {
    SoundFixture f;
    ASSERT_TRUE(f.installed);
    Sound::StopMusic(0);
    f.render(1.2);
    anvil::GameObject& button = f.engine.createObject("Button");
    auto& trigger = button.addComponent<UIButtonTrigger>();
    // Called directly with no listener attached, so the tap comes from the trigger itself.
    trigger.OnClick();
    EXPECT_GT(stats(f.render(0.1)).rms, 0.01) << "the tap";
    EXPECT_EQ(stats(f.render(0.2)).peak, 0.0) << "and it is short";

    {
        SoundLoop hum;
        hum.Start(Sfx::RainbowBeam);
        hum.Start(Sfx::RainbowBeam);  // every frame while held: one voice
        EXPECT_TRUE(hum.Playing());
        f.render(0.1);
        EXPECT_EQ(f.audio().mixer().activeVoices(), 1);
        EXPECT_GT(stats(f.render(3.0)).rms, 0.01) << "a loop outlasts its buffer";
    }
    // Leaves the loop 0.3 s to fade after hum is destroyed, before exact silence is required.
    f.render(0.3);
    EXPECT_EQ(stats(f.render(0.1)).peak, 0.0) << "the loop ended with its owner";
}

TEST(Sound, PlayingNeverDrawsFromTheGamesRandomSource) {
    // Pitch and volume jitter have their own generator, so a muted and a sounding run of the
    // same seed play the same game.
    SoundFixture f;
    ASSERT_TRUE(f.installed);
    anvil::Random::seed(42);
    const float quiet = anvil::Random::value();
    anvil::Random::seed(42);
    for (int i = 0; i < 20; ++i) {
        Sound::Play(Sfx::Hit);  // a jittered sound
        f.render(0.04);
    }
    // The first value after seeding must match the one drawn without sound; a single draw by any
    // of the 20 plays would shift the sequence.
    EXPECT_EQ(anvil::Random::value(), quiet);
}

TEST(Sound, TheValidatorNamesAnEffectTheGamePlaysButTheBankLacks) {
    anvil::TypeRegistry registry;
    registerGameUiTypes(registry);
    auto bank = std::make_shared<anvil::SoundBank>();
    anvil::SoundDesc tap;
    tap.name = "tap";
    tap.layers.emplace_back();
    bank->sounds.push_back(tap);
    anvil::ContentErrors errors;
    anvil::ContentChecks::global().run({{"data/SoundBank", bank}}, errors);
    // The bank holds one of the Count effects, so each of the others gives exactly one error.
    ASSERT_EQ(errors.size(), std::size_t(Sfx::Count) - 1) << anvil::joinErrors(errors);
    EXPECT_EQ(errors[0].text(),
              "data/SoundBank.json: field \"sounds\": no sound named \"whoosh\", which the game plays");
    errors.clear();
    // The same incomplete bank under another path passes, so the check goes by the asset's path.
    anvil::ContentChecks::global().run({{"data/OtherBank", bank}}, errors);
    EXPECT_TRUE(errors.empty()) << "only the game's own bank must have them all";
}

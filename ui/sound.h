// The game's sound: named effects from the sound bank (assets/data/SoundBank.json) played with
// one line at the call site, the music loop, and the player's mute setting. Built on the engine's
// AudioModule; every call is a silent no-op when sound is not installed (the headless game,
// --mute, tests that do not install it), so callers never check.
//
//   Korvel::Sound::Play(Korvel::Sfx::Burst);
//   Korvel::Sound::Play(Korvel::Sfx::Coin, {.pitch = 1.0f + 0.02f * coinIndex});
//   _beamHum.Start(Korvel::Sfx::IceBeam);   // a Korvel::SoundLoop member; Stop() or destruction ends it
//
// docs/audio.md lists which area calls which effect.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/audio_module.h"
#include "engine/core/math.h"

namespace anvil {
class AssetDatabase;
class Engine;
}  // namespace anvil

namespace Korvel {

// Each effect's entry in the bank has the name SfxName gives ("burst", "mergeMatch", ...).
enum class Sfx : std::uint8_t {
    Tap,         // a UI button
    Whoosh,      // the cover opening on a new scene
    MergeMatch,  // the merge hit a recipe
    MergeMiss,   // the merge matched nothing
    FirestormShot,
    BluestarShot,
    KrakenWayShot,
    TentacleRise,  // a Kraken Way tentacle comes out of the floor
    RainbowBeam,   // loop: the line beam held
    IceBeam,       // loop: the particle beam set to ice
    FireBeam,      // loop: the particle beam set to fire
    Hit,           // a projectile or tentacle hits an enemy
    Burst,         // an enemy or a barrel bursts
    Swallow,       // the star swallows a body
    Ignite,        // something catches fire
    Freeze,        // an enemy freezes
    Shatter,       // a frozen enemy breaks
    Coin,          // one flying coin arrives
    Unlock,        // a weapon is unlocked
    LevelComplete,
    LevelLost,
    Music,  // the music loop (Sound::PlayMusic)
    Count
};
std::string_view SfxName(Sfx aSfx);
// The game's effects a bank has no entry for (the content validator reports them).
std::vector<std::string> MissingSounds(const anvil::SoundBank& aBank);

struct SoundSetup {
    bool mute = false;       // --mute: no sound this run (the stored setting is left alone)
    bool openOutput = true;  // false: no device; the mix is only rendered on request (tests)
    // The window game: the bank renders and the device opens on worker threads, so the first
    // frame never waits for sound; effects asked for meanwhile play once it is ready (or, asked
    // for too long before, not at all) and the music starts then.
    bool inBackground = false;
    std::string bankPath = "data/SoundBank";
};

class Sound {
public:
    static constexpr std::string_view kMutedKey = "soundMuted";  // preferences: int 0/1

    // At start-up, once the asset database and the preferences store exist: adds the engine's
    // audio module, loads the bank, applies the stored mute, opens the device and starts the
    // music (with `inBackground`, the render and the device are started here and finish on
    // their own threads). Returns false (and logs every problem) when the bank does not load;
    // the game then runs silent. With `mute` set it installs nothing.
    static bool Install(anvil::Engine& aEngine, anvil::AssetDatabase& aAssets, const SoundSetup& aSetup = {});
    static bool Installed();
    // The bank changed on disk (live content reload): renders it again and swaps the sounds in;
    // what plays stops, the music starts again. False (problems logged) when it does not render.
    static bool ReloadBank(const anvil::SoundBank& aBank);

    // Plays an effect; returns its voice (0 when nothing plays). No allocation.
    static anvil::VoiceId Play(Sfx aSfx, const anvil::PlayOptions& aOptions = {});
    // Plays an effect panned by where its source is on screen (the main camera's view): left of
    // the middle to the left, right to the right, behind the camera to its side.
    static anvil::VoiceId PlayAt(Sfx aSfx, anvil::Vec3 aWorld, anvil::PlayOptions aOptions = {});
    // The pan for a world point, -kPanSpread .. kPanSpread (0 with no main camera).
    static float PanAt(anvil::Vec3 aWorld);
    // The pan at the screen's edge: a source never leaves one ear silent.
    static constexpr float kPanSpread = 0.6f;
    static void Stop(anvil::VoiceId aVoice, float aFadeSeconds = 0.1f);
    static void PlayMusic();
    static void StopMusic(float aFadeSeconds = 1.0f);

    // The player's setting, kept in the preferences store under "soundMuted".
    static bool Muted();
    static void SetMuted(bool aMuted);
};

// A looping effect owned by a component (a beam's hum): Start replaces what it played, Stop
// fades it out, destruction stops it. A copy does not share the voice.
class SoundLoop {
public:
    SoundLoop() = default;
    SoundLoop(const SoundLoop&) {}
    SoundLoop& operator=(const SoundLoop&) { return *this; }
    ~SoundLoop() { Stop(); }

    void Start(Sfx aSfx, const anvil::PlayOptions& aOptions = {});
    // Starts it panned by where its source is on screen (see Sound::PlayAt).
    void StartAt(Sfx aSfx, anvil::Vec3 aWorld, anvil::PlayOptions aOptions = {});
    void Stop(float aFadeSeconds = 0.12f);
    bool Playing() const { return _voice != 0; }

private:
    anvil::VoiceId _voice = 0;
    Sfx _sfx = Sfx::Count;
};

}  // namespace Korvel

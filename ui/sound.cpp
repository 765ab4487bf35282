// The game's sound: bank effects by name, muting and the stored setting.
#include "ui/sound.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/content/asset_database.h"
#include "engine/content/preferences.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/render/camera.h"

namespace Korvel {

namespace {

constexpr std::array<std::string_view, std::size_t(Sfx::Count)> kNames = {
    "tap",           "whoosh",        "mergeMatch",  "mergeMiss", "firestormShot", "bluestarShot",
    "krakenWayShot", "tentacleRise",  "rainbowBeam", "iceBeam",   "fireBeam",      "hit",
    "burst",         "swallow",       "ignite",      "freeze",    "shatter",       "coin",
    "unlock",        "levelComplete", "levelLost",   "music"};

// What Install resolved, valid while the module it was made for is the current one.
struct State {
    std::uint64_t module = 0;  // AudioModule::instance() of the module installed into
    std::array<int, std::size_t(Sfx::Count)> ids{};
    bool wantOutput = false;
    bool background = false;
    bool musicWanted = false;
    anvil::VoiceId music = 0;
};
State g_state;

anvil::AudioModule* module() {
    anvil::AudioModule* m = anvil::AudioModule::current();
    return m && g_state.module != 0 && m->instance() == g_state.module ? m : nullptr;
}

void openOutput(anvil::AudioModule& m) {
    if (g_state.background) {
        m.openOutputInBackground();  // the listener logs the outcome
        return;
    }
    std::string error;
    if (m.openOutput(&error))
        anvil::Log::info("sound: playing");
    else
        anvil::Log::warning("sound: " + error + "; the game plays silent");
}

void logStartup(const anvil::AudioStartupEvent& e) {
    using Kind = anvil::AudioStartupEvent::Kind;
    const std::string ms = std::to_string(int(e.seconds * 1000)) + " ms";
    switch (e.kind) {
        case Kind::BankRendered:
            anvil::Log::info("sound: the bank rendered in the background in " + ms);
            break;
        case Kind::BankFailed:
            anvil::Log::error("sound: " + e.detail + "; the game plays silent");
            break;
        case Kind::OutputOpened:
            anvil::Log::info("sound: playing (" + e.detail + ", opened in the background in " + ms + ")");
            break;
        case Kind::OutputFailed:
            anvil::Log::warning("sound: " + e.detail + "; the game plays silent");
            break;
    }
}

}  // namespace

std::string_view SfxName(Sfx aSfx) {
    return aSfx < Sfx::Count ? kNames[std::size_t(aSfx)] : "";
}

std::vector<std::string> MissingSounds(const anvil::SoundBank& aBank) {
    std::vector<std::string> missing;
    for (std::string_view name : kNames) {
        bool found = false;
        for (const anvil::SoundDesc& s : aBank.sounds) found = found || s.name == name;
        for (const anvil::MusicDesc& m : aBank.music) found = found || m.name == name;
        if (!found) missing.emplace_back(name);
    }
    return missing;
}

bool Sound::Install(anvil::Engine& aEngine, anvil::AssetDatabase& aAssets, const SoundSetup& aSetup) {
    g_state = State{};
    if (aSetup.mute) {
        anvil::Log::info("sound: off (--mute)");
        return true;
    }
    anvil::ContentErrors errors;
    auto bank = aAssets.loadData<anvil::SoundBank>(aSetup.bankPath, errors);
    const std::string file = aSetup.bankPath + ".json";
    anvil::AudioModule& m = aEngine.getOrAddModule<anvil::AudioModule>();
    // Muted by the player, the game does no sound work at all until unmuted: the render waits.
    if (aSetup.inBackground && Muted()) m.holdStartup(true);
    if (bank) {
        if (aSetup.inBackground) {
            m.setStartupListener(&logStartup);
            m.loadBankInBackground(*bank, file, errors);
        } else {
            m.loadBank(*bank, file, errors);
        }
    }
    if (!bank || !errors.empty()) {
        for (const anvil::ContentError& e : errors) anvil::Log::error("sound: " + e.text());
        anvil::Log::error("sound: the sound bank " + file + " did not load; the game plays silent");
        return false;
    }
    g_state.module = m.instance();
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        g_state.ids[i] = m.find(kNames[i]);
        if (g_state.ids[i] < 0)
            anvil::Log::warning("sound: " + file + " has no sound named \"" + std::string(kNames[i]) +
                                "\"; it stays silent");
    }
    if (!aSetup.inBackground)
        anvil::Log::info("sound: " + std::to_string(m.soundCount()) + " sounds rendered in " +
                         std::to_string(int(m.loadSeconds() * 1000)) + " ms");
    g_state.wantOutput = aSetup.openOutput;
    g_state.background = aSetup.inBackground;
    const bool muted = Muted();
    m.setMuted(muted);
    if (muted)
        anvil::Log::info("sound: muted by the stored setting");
    else if (aSetup.openOutput)
        openOutput(m);
    PlayMusic();
    return true;
}

bool Sound::ReloadBank(const anvil::SoundBank& aBank) {
    anvil::AudioModule* m = module();
    if (!m) return false;
    anvil::ContentErrors errors;
    const bool music = g_state.musicWanted;
    g_state.music = 0;  // its voice stops with the old sounds
    if (!m->loadBank(aBank, aBank.assetPath() + ".json", errors)) {
        for (const anvil::ContentError& e : errors) anvil::Log::error("sound: " + e.text());
        return false;
    }
    for (std::size_t i = 0; i < kNames.size(); ++i) g_state.ids[i] = m->find(kNames[i]);
    anvil::Log::info("sound: " + std::to_string(m->soundCount()) + " sounds rendered again in " +
                     std::to_string(int(m->loadSeconds() * 1000)) + " ms");
    if (music) PlayMusic();
    return true;
}

bool Sound::Installed() {
    return module() != nullptr;
}

anvil::VoiceId Sound::Play(Sfx aSfx, const anvil::PlayOptions& aOptions) {
    anvil::AudioModule* m = module();
    if (!m || aSfx >= Sfx::Count) return 0;
    return m->play(g_state.ids[std::size_t(aSfx)], aOptions);
}

float Sound::PanAt(anvil::Vec3 aWorld) {
    const anvil::Camera* camera = anvil::Camera::main();
    if (!camera) return 0.0f;
    const anvil::CameraView view = camera->view();
    const anvil::Vec3 local = glm::inverse(view.rotation) * (aWorld - view.position);
    float side;
    if (local.z > 0.05f && !view.orthographic) {
        // Across the screen: -1 at the left edge, 1 at the right (further out stays at the edge).
        const float halfWidth = std::tan(glm::radians(view.fieldOfView) * 0.5f) * view.aspect();
        side = std::clamp(local.x / (local.z * halfWidth), -1.0f, 1.0f);
    } else if (view.orthographic) {
        side = std::clamp(local.x / (view.orthographicSize * view.aspect()), -1.0f, 1.0f);
    } else {
        side = local.x > 0.0f ? 1.0f : local.x < 0.0f ? -1.0f : 0.0f;  // beside or behind the eyes
    }
    return side * kPanSpread;
}

anvil::VoiceId Sound::PlayAt(Sfx aSfx, anvil::Vec3 aWorld, anvil::PlayOptions aOptions) {
    if (!module()) return 0;
    aOptions.pan = PanAt(aWorld);
    return Play(aSfx, aOptions);
}

void Sound::Stop(anvil::VoiceId aVoice, float aFadeSeconds) {
    if (anvil::AudioModule* m = module()) m->stop(aVoice, aFadeSeconds);
}

void Sound::PlayMusic() {
    g_state.musicWanted = true;
    if (g_state.music == 0) g_state.music = Play(Sfx::Music, {.fadeIn = 2.0f});
}

void Sound::StopMusic(float aFadeSeconds) {
    g_state.musicWanted = false;
    Stop(g_state.music, aFadeSeconds);
    g_state.music = 0;
}

bool Sound::Muted() {
    anvil::PreferencesStore* prefs = anvil::PreferencesStore::currentOrNull();
    return prefs && prefs->getInt(kMutedKey, 0) != 0;
}

void Sound::SetMuted(bool aMuted) {
    if (anvil::PreferencesStore* prefs = anvil::PreferencesStore::currentOrNull()) {
        prefs->setInt(kMutedKey, aMuted ? 1 : 0);
        try {
            prefs->save();
        } catch (const anvil::PreferencesError& e) {
            anvil::Log::warning("sound: the mute setting was not saved: " + std::string(e.what()));
        }
    }
    anvil::AudioModule* m = module();
    if (!m) return;
    m->setMuted(aMuted);
    if (aMuted) return;
    if (g_state.background) m->holdStartup(false);
    if (g_state.wantOutput && !m->outputOpen()) openOutput(*m);
    // Muted from the start, the music never began.
    if (g_state.musicWanted && g_state.music == 0) g_state.music = Play(Sfx::Music, {.fadeIn = 2.0f});
}

void SoundLoop::Start(Sfx aSfx, const anvil::PlayOptions& aOptions) {
    if (_voice != 0 && _sfx == aSfx) return;  // already humming: called every frame is fine
    Stop(0.05f);
    _sfx = aSfx;
    _voice = Sound::Play(aSfx, aOptions);
}

void SoundLoop::StartAt(Sfx aSfx, anvil::Vec3 aWorld, anvil::PlayOptions aOptions) {
    if (_voice != 0 && _sfx == aSfx) return;
    aOptions.pan = Sound::PanAt(aWorld);
    Start(aSfx, aOptions);
}

void SoundLoop::Stop(float aFadeSeconds) {
    if (_voice != 0) Sound::Stop(_voice, aFadeSeconds);
    _voice = 0;
    _sfx = Sfx::Count;
}

}  // namespace Korvel

// AudioModule: the engine's sound. It renders a SoundBank's effects and music loops into sample
// buffers once, then plays them by number through the Mixer, either on an SDL output device
// (the window build: openOutput) or into buffers the caller asks for (render: tests, tools; the
// headless game installs no sound at all). Main-thread calls cost no allocation: play() looks the
// sound up by number and queues a small command.
//
//   auto& audio = engine.getOrAddModule<AudioModule>();
//   audio.loadBank(*bank, "data/SoundBank.json", errors);
//   int coin = audio.find("coin");          // once, at start-up
//   audio.play(coin);                       // any frame
//   VoiceId hum = audio.play(audio.find("iceBeam"));  audio.stop(hum);
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/mixer.h"
#include "engine/audio/sound_desc.h"
#include "engine/audio/synth.h"
#include "engine/core/module.h"

namespace anvil {

class AudioOutput;

struct PlayOptions {
    float volume = 1;  // times the sound's own volume
    float pitch = 1;   // playback rate (2: an octave up)
    float pan = 0;     // -1 left .. 1 right
    float fadeIn = 0;  // seconds (0: starts at full volume)
};

class AudioModule : public Module {
public:
    AudioModule();
    ~AudioModule() override;
    // The most recently created module still alive (the game has one), or null.
    static AudioModule* current();
    // Distinct for every module ever created, so a cache of sound numbers can tell a new module
    // at a recycled address from the one it was made for.
    std::uint64_t instance() const { return instance_; }

    // Renders every sound and loop of `bank` and replaces what was loaded before (voices stop).
    // A bank with problems (validateSoundBank) loads nothing and returns false with every problem.
    bool loadBank(const SoundBank& bank, const std::string& file, ContentErrors& errors);
    // A sound or music loop by name: its number, or -1.
    int find(std::string_view name) const;
    std::string_view nameOf(int sound) const;
    const SampleBuffer* buffer(int sound) const;
    SoundCategory category(int sound) const;
    int soundCount() const { return int(sounds_.size()); }
    // How often play() started this sound since the bank loaded (tests check the game's calls).
    std::uint32_t playCount(int sound) const {
        return sound >= 0 && sound < int(sounds_.size()) ? sounds_[std::size_t(sound)].plays : 0;
    }
    double loadSeconds() const { return loadSeconds_; }

    // Starts a sound (a loop plays until stopped). Returns its voice, or 0 when nothing starts:
    // an unknown number, muted, or the same sound again sooner than its minInterval.
    VoiceId play(int sound, const PlayOptions& options = {});
    void stop(VoiceId voice, float fadeSeconds = 0.08f);
    void stopAll(float fadeSeconds = 0.05f);
    void setVolume(SoundCategory category, float volume, float rampSeconds = 0.05f);
    float volume(SoundCategory category) const { return volumes_[std::size_t(category)]; }
    // Muted, play() starts nothing and the mix fades to silence; loops keep their place.
    void setMuted(bool muted);
    bool muted() const { return muted_; }

    // The SDL device (window build). False with the reason when there is none.
    bool openOutput(std::string* error);
    void closeOutput();
    bool outputOpen() const { return output_ != nullptr; }
    // Without an output: mixes the next `frames` stereo frames into `stereo` (2 floats a frame).
    void render(float* stereo, int frames);
    Mixer& mixer() { return mixer_; }

    // Follows the application's pause (the device stops with the game and resumes with it).
    void onInput(Engine& engine) override;
    void onShutdown(Engine& engine) override;

private:
    struct Sound {
        std::string name;
        SampleBuffer buffer;
        SoundCategory category = SoundCategory::Effects;
        float pitchJitter = 0, volumeJitter = 0;
        std::uint8_t maxInstances = 0;
        bool ducksMusic = false;
        std::uint64_t minIntervalFrames = 0;
        std::uint64_t lastStart = 0;
        bool everStarted = false;
        std::uint32_t plays = 0;
    };
    float random01();
    static std::vector<SampleBuffer> renderAll(const SoundBank& bank);

    Mixer mixer_;
    std::unique_ptr<AudioOutput> output_;
    std::vector<Sound> sounds_;
    std::array<float, std::size_t(SoundCategory::Count)> volumes_{};
    bool muted_ = false;
    VoiceId nextVoice_ = 1;
    std::uint32_t noise_ = 0x2545f491u;  // its own random source: sound never shifts the game's
    double loadSeconds_ = 0;
    std::uint64_t instance_ = 0;
};

}  // namespace anvil

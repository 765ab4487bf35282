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
//
// Start-up off the main thread (the window game, whose first frame must not wait for sound):
// loadBankInBackground() checks the bank at once and renders it on worker threads;
// openOutputInBackground() opens the device on a thread of its own. Names are known at once, so
// sounds can be looked up and played straight away: a play asked for before the sound can be
// heard waits, and starts when both the bank and the device are ready; a one-shot effect that
// waited longer than kLateLimit is dropped then (a tap heard a second late is worse than none),
// a loop (the music, a beam's hum) starts whenever that is. Each frame's input slot takes over
// what the workers finished; the main thread owns everything here, a worker only what it was
// handed, until it says it is done.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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

// What the background start-up finished, told on the main thread when the module takes it over.
struct AudioStartupEvent {
    enum class Kind : std::uint8_t { BankRendered, BankFailed, OutputOpened, OutputFailed };
    Kind kind = Kind::BankRendered;
    double seconds = 0;  // the render's or the device opening's own time
    std::string detail;  // OutputOpened: the driver; the failures: the reason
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
    // The same checks, then renders on worker threads (see the top of this file), started once
    // the engine has drawn its first frame, so they never slow it. The sounds are replaced at
    // once: names can be found and played at once, and are heard once rendered.
    bool loadBankInBackground(const SoundBank& bank, const std::string& file, ContentErrors& errors);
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
    // The sounds' samples are there (false while a background render runs).
    bool bankReady() const { return !bankJob_; }

    // How long a one-shot effect asked for before sound was ready may wait (engine seconds).
    static constexpr double kLateLimit = 0.25;
    // Starts a sound (a loop plays until stopped). Returns its voice, or 0 when nothing starts:
    // an unknown number, muted, or the same sound again sooner than its minInterval. Before the
    // bank or the device is ready the play waits (see the top of this file) and its voice can be
    // stopped like any other.
    VoiceId play(int sound, const PlayOptions& options = {});
    // Plays waiting for the start-up to finish.
    int waitingPlays() const { return int(waiting_.size()); }
    void stop(VoiceId voice, float fadeSeconds = 0.08f);
    void stopAll(float fadeSeconds = 0.05f);
    void setVolume(SoundCategory category, float volume, float rampSeconds = 0.05f);
    float volume(SoundCategory category) const { return volumes_[std::size_t(category)]; }
    // Muted, play() starts nothing and the mix fades to silence; loops keep their place.
    void setMuted(bool muted);
    bool muted() const { return muted_; }

    // The SDL device (window build). False with the reason when there is none.
    bool openOutput(std::string* error);
    // Opens the device on a thread of its own. SDL's start-up is not safe beside another thread's,
    // so the thread starts once the engine has drawn its first frame (by then the window's video
    // set-up is done), or at once when it has. No-op when open or opening.
    void openOutputInBackground();
    void closeOutput();
    bool outputOpen() const { return output_ != nullptr; }
    // A background render or device opening is asked for or running.
    bool starting() const { return bankJob_ || outputJob_ || outputWanted_; }
    // Waits for the background work and takes over what it made (tests, loading another bank); a
    // hold is lifted first and a render not yet started is started. A device opening asked for
    // before the first frame is not started by this.
    void finishStartup();
    // Quitting: the render stops at its next sound, the device opening is waited for (SDL cannot
    // be interrupted; it is closed again at shutdown). Waiting plays are forgotten. Call it before
    // SDL's video goes (the window runner does, before its window closes).
    void stopStartup();
    // Told on the main thread as the background work finishes (the game logs it).
    void setStartupListener(std::function<void(const AudioStartupEvent&)> listener) {
        listener_ = std::move(listener);
    }
    // Start-up work waits at its start while held, at no cost: the game holds it while the player
    // has muted sound; tests hold it to play before sound is ready.
    void holdStartup(bool held);
    // Without an output: mixes the next `frames` stereo frames into `stereo` (2 floats a frame).
    // Silence while a device is open or opening (its thread is the mixer's reader then).
    void render(float* stereo, int frames);
    Mixer& mixer() { return mixer_; }

    // Takes over finished start-up work, starts the device opening when due, and follows the
    // application's pause (the device stops with the game and resumes with it).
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
    // A play asked for before sound was ready.
    struct WaitingPlay {
        int sound = 0;
        VoiceId voice = 0;
        PlayOptions options;
        double askedAt = 0;  // engine seconds
    };
    // Handed to a worker thread: it writes only `buffers`/`failure`/`output`/`error` and then
    // `done`; the main thread reads them after seeing `done` (or after joining).
    struct BankJob {
        SoundBank bank;
        std::vector<SampleBuffer> buffers;
        std::exception_ptr failure;
        double seconds = 0;
        std::atomic<bool> done{false};
        std::thread thread;
    };
    struct OutputJob {
        std::unique_ptr<AudioOutput> output;
        std::string error;
        double seconds = 0;
        std::atomic<bool> done{false};
        std::thread thread;
    };

    float random01();
    static std::vector<SampleBuffer> renderAll(const SoundBank& bank, std::size_t workers,
                                               const std::atomic<bool>* cancel);
    static std::vector<Sound> describe(const SoundBank& bank);
    void replaceSounds(std::vector<Sound> sounds);
    VoiceId submitPlay(int sound, VoiceId voice, const PlayOptions& options);
    bool readyToPlay() const { return !bankJob_ && !outputJob_ && !outputWanted_; }
    void startOutputJob();
    void startBankJob();
    // Waits for running workers and takes over their results (no plays are started).
    void settle();
    void adoptBank();
    void adoptOutput();
    void flushWaiting();
    // True while a worker may go on; false once stopStartup asked it to stop. Waits while held.
    bool workerMayStart();
    void tell(AudioStartupEvent::Kind kind, double seconds, std::string detail);

    Mixer mixer_;
    std::unique_ptr<AudioOutput> output_;
    std::vector<Sound> sounds_;
    std::vector<WaitingPlay> waiting_;
    std::unique_ptr<BankJob> bankJob_;
    std::unique_ptr<OutputJob> outputJob_;
    bool outputWanted_ = false;  // asked for before the first engine step
    int steps_ = 0;              // engine steps seen
    // The workers start once the engine has drawn a frame (at its second step): the main thread's
    // first frame maps libraries and memory, which other threads of the process faulting in
    // their own memory at the same time slow down (about 30 ms here), and SDL's start-up is not
    // safe beside another thread's until the window's video set-up is done.
    bool firstFrameOut() const { return steps_ >= 2; }
    double now_ = 0;  // engine seconds, as of the last input slot
    std::mutex holdLock_;
    std::condition_variable holdChanged_;
    bool held_ = false;
    std::atomic<bool> stopping_{false};
    std::function<void(const AudioStartupEvent&)> listener_;
    std::array<float, std::size_t(SoundCategory::Count)> volumes_{};
    bool muted_ = false;
    VoiceId nextVoice_ = 1;
    std::uint32_t noise_ = 0x2545f491u;  // its own random source: sound never shifts the game's
    double loadSeconds_ = 0;
    std::uint64_t instance_ = 0;
};

}  // namespace anvil

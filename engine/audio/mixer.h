// Mixer: plays sample buffers on a fixed pool of voices and mixes them to interleaved stereo
// floats, with per-category volumes and a limiter that keeps the sum below full scale however
// many voices play. The main thread talks to it only through a single-producer single-consumer
// command queue, so the audio thread never waits for the main thread and nothing allocates after
// construction: submit() copies a small command into a ring, render() drains the ring and mixes.
//
// Threads: submit() from one thread (the main thread), render() from one other thread (the audio
// callback) or, when there is no output device (tests, tools), from the main thread itself.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/audio/sound_desc.h"

namespace anvil {

// Lock-free ring for one producer and one consumer; a full ring refuses the push.
template <class T, std::size_t N>
class SpscQueue {
    static_assert((N & (N - 1)) == 0, "capacity must be a power of two");

public:
    bool push(const T& item) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= N) return false;
        items_[head & (N - 1)] = item;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    bool pop(T& item) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return false;
        item = items_[tail & (N - 1)];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    std::size_t sizeApprox() const {
        return head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire);
    }

private:
    std::array<T, N> items_{};
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
};

using VoiceId = std::uint32_t;  // 0: none

struct AudioCommand {
    enum class Type : std::uint8_t { Play, Stop, StopAll, SetVolume, SetMaster };
    Type type = Type::Play;
    SoundCategory category = SoundCategory::Effects;
    bool loop = false;
    bool ducksMusic = false;        // Play: music is turned down while this voice plays
    std::uint8_t maxInstances = 0;  // 0: no limit
    std::uint16_t sound = 0;        // the caller's sound number, for the instance limit
    VoiceId voice = 0;
    const float* samples = nullptr;
    std::uint32_t length = 0;
    float gain = 1;
    float pitch = 1;    // playback rate
    float pan = 0;      // -1 left .. 1 right
    float seconds = 0;  // Play: fade-in; Stop/StopAll: fade-out; SetVolume/SetMaster: ramp
    float value = 1;    // SetVolume/SetMaster
};

class Mixer {
public:
    static constexpr int kMaxVoices = 48;
    static constexpr std::size_t kQueueSize = 512;
    // The limiter's ceiling: -1 dBFS, so a sum of many voices never reaches full scale.
    static constexpr float kCeiling = 0.891f;
    // The mix is scaled by this before the limiter, so a few voices together pass untouched.
    static constexpr float kHeadroom = 0.7f;
    // Music volume while a ducking voice (a jingle) plays.
    static constexpr float kDuckedMusic = 0.3f;

    Mixer();

    // Producer side. False when the ring is full (the command is dropped and counted).
    bool submit(const AudioCommand& command);
    std::uint32_t droppedCommands() const { return dropped_.load(std::memory_order_relaxed); }

    // Consumer side: applies queued commands, then writes `frames` stereo frames (2 floats each).
    void render(float* stereo, int frames);
    // Stops every voice and forgets queued commands. Only while render() cannot run (no output,
    // or the output locked), for instance before the buffers the voices read are replaced.
    void reset();

    // Frames rendered since construction (any thread).
    std::uint64_t framesRendered() const { return frames_.load(std::memory_order_acquire); }
    // Consumer side, or while render() cannot run.
    int activeVoices() const;
    float limiterGain() const { return limiter_; }

private:
    struct Voice {
        const float* data = nullptr;
        std::uint32_t length = 0;
        bool loop = false;
        bool active = false;
        bool ducksMusic = false;
        std::uint16_t sound = 0;
        SoundCategory category = SoundCategory::Effects;
        VoiceId id = 0;
        std::uint64_t started = 0;  // order of starting, to steal the oldest
        double pos = 0;
        float rate = 1;
        float gainL = 1, gainR = 1;
        float fade = 1, fadeStep = 0;  // fading out while fadeStep > 0
        float fadeInStep = 0;          // fading in while > 0
    };
    struct Ramp {
        float current = 1, target = 1, step = 0;
        void set(float value, float seconds);
        float next();
    };

    void apply(const AudioCommand& c);
    void startVoice(const AudioCommand& c);
    void fadeOut(Voice& v, float seconds);
    void mixVoice(Voice& v, float* stereo, int frames);

    SpscQueue<AudioCommand, kQueueSize> queue_;
    std::atomic<std::uint32_t> dropped_{0};
    std::atomic<std::uint64_t> frames_{0};
    std::array<Voice, kMaxVoices> voices_{};
    std::array<Ramp, std::size_t(SoundCategory::Count)> volume_{};
    // Per-category gains of the current block, one pass ahead of mixing.
    std::array<float, std::size_t(SoundCategory::Count)> blockStart_{}, blockEnd_{};
    Ramp master_;
    Ramp duck_;
    float limiter_ = 1;
    float release_ = 0;
    std::uint64_t startCounter_ = 0;
};

}  // namespace anvil

// AudioOutput: the SDL2 audio device that plays a Mixer (48 kHz stereo floats, 512-frame
// buffers, about 11 ms). SDL calls the mixer from its own thread; the mixer never waits on the
// main thread. Only the window build opens one: the headless game, tests and tools render the
// mix into buffers themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace anvil {

class Mixer;

class AudioOutput {
public:
    // Null with the reason in `error` when there is no audio device (a headless machine, no
    // sound server); the game then runs silent.
    static std::unique_ptr<AudioOutput> open(Mixer& mixer, std::string* error);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    void setPaused(bool paused);
    bool paused() const { return paused_; }
    // Keeps the callback out while the main thread swaps what the voices read (brief).
    void lock();
    void unlock();
    const std::string& driver() const { return driver_; }

private:
    AudioOutput() = default;
    std::uint32_t device_ = 0;
    bool paused_ = true;
    std::string driver_;
};

}  // namespace anvil

// AudioOutput: opening the SDL2 audio device and feeding it from the mixer.
#include "engine/audio/audio_output.h"

#include <SDL.h>

#include "engine/audio/mixer.h"
#include "engine/audio/synth.h"

namespace anvil {

namespace {
void callback(void* user, Uint8* stream, int bytes) {
    static_cast<Mixer*>(user)->render(reinterpret_cast<float*>(stream), bytes / int(2 * sizeof(float)));
}
}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::open(Mixer& mixer, std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error) *error = std::string("no audio: ") + SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = kAudioSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = &callback;
    want.userdata = &mixer;
    // No changes allowed: SDL converts to whatever the device wants, so the mixer keeps its format.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        if (error) *error = std::string("no audio device: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<AudioOutput> out(new AudioOutput());
    out->device_ = id;
    if (const char* d = SDL_GetCurrentAudioDriver()) out->driver_ = d;
    out->setPaused(false);
    return out;
}

AudioOutput::~AudioOutput() {
    if (device_) {
        SDL_CloseAudioDevice(device_);  // waits for a callback in progress to finish
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void AudioOutput::setPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void AudioOutput::lock() {
    SDL_LockAudioDevice(device_);
}
void AudioOutput::unlock() {
    SDL_UnlockAudioDevice(device_);
}

}  // namespace anvil

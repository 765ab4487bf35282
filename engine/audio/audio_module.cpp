// AudioModule: renders the bank's sounds once and plays them through the mixer.
#include "engine/audio/audio_module.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

#include "engine/audio/audio_output.h"
#include "engine/core/engine.h"

namespace anvil {

namespace {
AudioModule* g_current = nullptr;
std::uint64_t g_instances = 0;
}

AudioModule::AudioModule() {
    volumes_.fill(1.0f);
    instance_ = ++g_instances;
    g_current = this;
}

AudioModule::~AudioModule() {
    output_.reset();  // the callback stops before the buffers it reads go
    if (g_current == this) g_current = nullptr;
}

AudioModule* AudioModule::current() { return g_current; }

// Renders every effect, then every music loop, in bank order. The synthesiser is a pure function
// of its description, so the sounds are shared among a few worker threads: the bank is rendered
// before the window's first frame, and that start-up time is the player's wait.
std::vector<SampleBuffer> AudioModule::renderAll(const SoundBank& bank) {
    const std::size_t effects = bank.sounds.size(), total = effects + bank.music.size();
    std::vector<SampleBuffer> out(total);
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        for (std::size_t i = next.fetch_add(1); i < total; i = next.fetch_add(1)) {
            try {
                out[i] = i < effects ? renderSound(bank.sounds[i]) : renderMusic(bank.music[i - effects]);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureLock);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    const std::size_t workers = std::min<std::size_t>(total, std::max(1u, std::thread::hardware_concurrency()));
    const std::size_t helpers = workers > 1 ? workers - 1 : 0;
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
    work();  // the calling thread takes its share
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
    return out;
}

bool AudioModule::loadBank(const SoundBank& bank, const std::string& file, ContentErrors& errors) {
    const std::size_t before = errors.size();
    validateSoundBank(bank, file, errors);
    if (errors.size() != before) return false;
    const auto start = std::chrono::steady_clock::now();
    std::vector<SampleBuffer> buffers = renderAll(bank);
    std::vector<Sound> sounds;
    sounds.reserve(bank.sounds.size() + bank.music.size());
    std::size_t next = 0;
    for (const SoundDesc& d : bank.sounds) {
        Sound s;
        s.name = d.name;
        s.buffer = std::move(buffers[next++]);
        s.category = d.category;
        s.pitchJitter = d.pitchJitter;
        s.volumeJitter = d.volumeJitter;
        s.maxInstances = std::uint8_t(std::clamp(d.maxInstances, 1, 32));
        s.ducksMusic = d.ducksMusic;
        s.minIntervalFrames = std::uint64_t(std::max(0.0f, d.minInterval) * kAudioSampleRate);
        sounds.push_back(std::move(s));
    }
    for (const MusicDesc& m : bank.music) {
        Sound s;
        s.name = m.name;
        s.buffer = std::move(buffers[next++]);
        s.category = SoundCategory::Music;
        s.maxInstances = 1;
        sounds.push_back(std::move(s));
    }
    // The voices read the old buffers: stop them with the callback kept out.
    if (output_) output_->lock();
    mixer_.reset();
    sounds_.swap(sounds);
    if (output_) output_->unlock();
    loadSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

int AudioModule::find(std::string_view name) const {
    for (std::size_t i = 0; i < sounds_.size(); ++i)
        if (sounds_[i].name == name) return int(i);
    return -1;
}

std::string_view AudioModule::nameOf(int sound) const {
    return sound >= 0 && sound < int(sounds_.size()) ? std::string_view(sounds_[std::size_t(sound)].name) : "";
}

const SampleBuffer* AudioModule::buffer(int sound) const {
    return sound >= 0 && sound < int(sounds_.size()) ? &sounds_[std::size_t(sound)].buffer : nullptr;
}

SoundCategory AudioModule::category(int sound) const {
    return sound >= 0 && sound < int(sounds_.size()) ? sounds_[std::size_t(sound)].category : SoundCategory::Effects;
}

float AudioModule::random01() {
    noise_ ^= noise_ << 13;
    noise_ ^= noise_ >> 17;
    noise_ ^= noise_ << 5;
    return float(noise_ >> 8) / float(1u << 24);
}

VoiceId AudioModule::play(int sound, const PlayOptions& o) {
    if (muted_ || sound < 0 || sound >= int(sounds_.size())) return 0;
    Sound& s = sounds_[std::size_t(sound)];
    if (s.buffer.samples.empty()) return 0;
    const std::uint64_t now = mixer_.framesRendered();
    if (s.everStarted && s.minIntervalFrames > 0 && now - s.lastStart < s.minIntervalFrames) return 0;
    AudioCommand c;
    c.type = AudioCommand::Type::Play;
    c.category = s.category;
    c.loop = s.buffer.loop;
    c.maxInstances = s.maxInstances;
    c.ducksMusic = s.ducksMusic;
    c.sound = std::uint16_t(sound);
    c.voice = nextVoice_++;
    if (nextVoice_ == 0) nextVoice_ = 1;
    c.samples = s.buffer.samples.data();
    c.length = std::uint32_t(s.buffer.samples.size());
    float pitch = o.pitch;
    if (s.pitchJitter > 0) pitch *= std::exp2((random01() * 2 - 1) * s.pitchJitter / 12.0f);
    c.pitch = pitch;
    c.gain = std::max(0.0f, o.volume) * (1.0f - s.volumeJitter * random01());
    c.pan = o.pan;
    c.seconds = std::max(0.0f, o.fadeIn);
    if (!mixer_.submit(c)) return 0;
    s.lastStart = now;
    s.everStarted = true;
    ++s.plays;
    return c.voice;
}

void AudioModule::stop(VoiceId voice, float fadeSeconds) {
    if (voice == 0) return;
    AudioCommand c;
    c.type = AudioCommand::Type::Stop;
    c.voice = voice;
    c.seconds = fadeSeconds;
    mixer_.submit(c);
}

void AudioModule::stopAll(float fadeSeconds) {
    AudioCommand c;
    c.type = AudioCommand::Type::StopAll;
    c.seconds = fadeSeconds;
    mixer_.submit(c);
}

void AudioModule::setVolume(SoundCategory category, float volume, float rampSeconds) {
    if (category >= SoundCategory::Count) return;
    volume = std::clamp(volume, 0.0f, 1.0f);
    volumes_[std::size_t(category)] = volume;
    AudioCommand c;
    c.type = AudioCommand::Type::SetVolume;
    c.category = category;
    c.value = volume;
    c.seconds = rampSeconds;
    mixer_.submit(c);
}

void AudioModule::setMuted(bool muted) {
    if (muted == muted_) return;
    muted_ = muted;
    AudioCommand c;
    c.type = AudioCommand::Type::SetMaster;
    c.value = muted ? 0.0f : 1.0f;
    c.seconds = 0.05f;
    mixer_.submit(c);
}

bool AudioModule::openOutput(std::string* error) {
    if (output_) return true;
    output_ = AudioOutput::open(mixer_, error);
    return output_ != nullptr;
}

void AudioModule::closeOutput() { output_.reset(); }

void AudioModule::render(float* stereo, int frames) {
    if (output_) {
        // The device's thread is the only consumer then: this caller gets silence.
        std::fill(stereo, stereo + 2 * std::max(0, frames), 0.0f);
        return;
    }
    mixer_.render(stereo, frames);
}

void AudioModule::onInput(Engine& engine) {
    if (output_) output_->setPaused(engine.applicationPaused());
}

void AudioModule::onShutdown(Engine&) { output_.reset(); }

}  // namespace anvil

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

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace anvil {

namespace {
AudioModule* g_current = nullptr;
std::uint64_t g_instances = 0;

// At most this many threads render a bank in the background: the music loop bounds the time
// anyway, and more would only crowd the main thread, which is loading the scene meanwhile.
constexpr std::size_t kBackgroundWorkers = 3;

// Background work yields to the main thread (Linux keeps a nice value per thread).
void lowerThisThreadsPriority() {
#ifdef __linux__
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
#endif
}
}  // namespace

AudioModule::AudioModule() {
    volumes_.fill(1.0f);
    waiting_.reserve(32);
    instance_ = ++g_instances;
    g_current = this;
}

AudioModule::~AudioModule() {
    stopStartup();
    output_.reset();  // the callback stops before the buffers it reads go
    if (g_current == this) g_current = nullptr;
}

AudioModule* AudioModule::current() {
    return g_current;
}

// Renders every music loop, then every effect (the longest first, so the last worker to finish is
// not the one that picked up the music at the end), into bank order. The synthesiser is a pure
// function of its description, so the sounds are shared among `workers` threads (the calling one
// among them). A set `cancel` stops the work at the next sound.
std::vector<SampleBuffer> AudioModule::renderAll(const SoundBank& bank, std::size_t workers,
                                                 const std::atomic<bool>* cancel) {
    const std::size_t effects = bank.sounds.size(), music = bank.music.size(), total = effects + music;
    std::vector<SampleBuffer> out(total);
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto work = [&] {
        if (cancel) lowerThisThreadsPriority();  // in the background
        for (std::size_t k = next.fetch_add(1); k < total; k = next.fetch_add(1)) {
            if (cancel && cancel->load(std::memory_order_relaxed)) return;
            const std::size_t i = k < music ? effects + k : k - music;
            try {
                out[i] = i < effects ? renderSound(bank.sounds[i]) : renderMusic(bank.music[i - effects]);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureLock);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    workers = std::clamp<std::size_t>(workers, 1, std::max<std::size_t>(1, total));
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
    work();  // the calling thread takes its share
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
    return out;
}

std::vector<AudioModule::Sound> AudioModule::describe(const SoundBank& bank) {
    std::vector<Sound> sounds;
    sounds.reserve(bank.sounds.size() + bank.music.size());
    for (const SoundDesc& d : bank.sounds) {
        Sound s;
        s.name = d.name;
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
        s.category = SoundCategory::Music;
        s.maxInstances = 1;
        sounds.push_back(std::move(s));
    }
    return sounds;
}

void AudioModule::replaceSounds(std::vector<Sound> sounds) {
    // The voices read the old buffers: stop them with the callback kept out.
    if (output_) output_->lock();
    mixer_.reset();
    sounds_.swap(sounds);
    if (output_) output_->unlock();
    waiting_.clear();
}

bool AudioModule::loadBank(const SoundBank& bank, const std::string& file, ContentErrors& errors) {
    const std::size_t before = errors.size();
    validateSoundBank(bank, file, errors);
    if (errors.size() != before) return false;
    // A background start-up still running would read the mixer or the sounds being replaced.
    settle();
    const auto start = std::chrono::steady_clock::now();
    std::vector<SampleBuffer> buffers =
        renderAll(bank, std::max(1u, std::thread::hardware_concurrency()), nullptr);
    std::vector<Sound> sounds = describe(bank);
    for (std::size_t i = 0; i < sounds.size(); ++i) sounds[i].buffer = std::move(buffers[i]);
    replaceSounds(std::move(sounds));
    loadSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

bool AudioModule::loadBankInBackground(const SoundBank& bank, const std::string& file,
                                       ContentErrors& errors) {
    const std::size_t before = errors.size();
    validateSoundBank(bank, file, errors);
    if (errors.size() != before) return false;
    settle();
    replaceSounds(describe(bank));
    loadSeconds_ = 0;
    bankJob_ = std::make_unique<BankJob>();
    bankJob_->bank = bank;
    if (firstFrameOut()) startBankJob();
    return true;
}

void AudioModule::startBankJob() {
    BankJob* job = bankJob_.get();
    // One core at least is left to the main thread, which goes on with its frames meanwhile.
    const std::size_t workers =
        std::min<std::size_t>(kBackgroundWorkers, std::max(1u, std::thread::hardware_concurrency()) - 1);
    job->thread = std::thread([this, job, workers] {
        if (workerMayStart()) {
            const auto start = std::chrono::steady_clock::now();
            try {
                job->buffers = renderAll(job->bank, std::max<std::size_t>(1, workers), &stopping_);
            } catch (...) {
                job->failure = std::current_exception();
            }
            job->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        job->done.store(true, std::memory_order_release);
    });
}

bool AudioModule::workerMayStart() {
    std::unique_lock<std::mutex> lock(holdLock_);
    holdChanged_.wait(lock, [this] { return !held_ || stopping_.load(); });
    return !stopping_.load();
}

void AudioModule::holdStartup(bool held) {
    {
        std::lock_guard<std::mutex> lock(holdLock_);
        held_ = held;
    }
    holdChanged_.notify_all();
}

void AudioModule::tell(AudioStartupEvent::Kind kind, double seconds, std::string detail) {
    if (listener_) listener_({kind, seconds, std::move(detail)});
}

void AudioModule::adoptBank() {
    std::unique_ptr<BankJob> job = std::move(bankJob_);
    if (job->thread.joinable()) job->thread.join();
    if (stopping_.load()) return;  // quitting: the sounds stay silent
    if (job->failure || job->buffers.size() != sounds_.size()) {
        // The bank was checked before the render, so this is a fault of the synthesiser.
        std::string what = "the sound bank did not render";
        try {
            if (job->failure) std::rethrow_exception(job->failure);
        } catch (const std::exception& e) {
            what += std::string(": ") + e.what();
        } catch (...) {
        }
        tell(AudioStartupEvent::Kind::BankFailed, 0, what);
        waiting_.clear();
        return;
    }
    // No voice reads these sounds yet: every play since replaceSounds() has been waiting.
    for (std::size_t i = 0; i < sounds_.size(); ++i) sounds_[i].buffer = std::move(job->buffers[i]);
    loadSeconds_ = job->seconds;
    tell(AudioStartupEvent::Kind::BankRendered, job->seconds, "");
}

void AudioModule::adoptOutput() {
    std::unique_ptr<OutputJob> job = std::move(outputJob_);
    if (job->thread.joinable()) job->thread.join();
    output_ = std::move(job->output);
    if (stopping_.load()) return;
    if (output_)
        tell(AudioStartupEvent::Kind::OutputOpened, job->seconds, output_->driver());
    else
        tell(AudioStartupEvent::Kind::OutputFailed, job->seconds, job->error);
}

void AudioModule::openOutputInBackground() {
    if (output_ || outputJob_) return;
    if (!firstFrameOut()) {
        outputWanted_ = true;
        return;
    }
    startOutputJob();
}

void AudioModule::startOutputJob() {
    outputWanted_ = false;
    outputJob_ = std::make_unique<OutputJob>();
    OutputJob* job = outputJob_.get();
    // From the moment the device starts, its callback thread is the mixer's only reader; the main
    // thread keeps out of Mixer::render (render() gives silence while this job exists).
    job->thread = std::thread([this, job] {
        if (workerMayStart()) {
            const auto start = std::chrono::steady_clock::now();
            job->output = AudioOutput::open(mixer_, &job->error);
            job->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        job->done.store(true, std::memory_order_release);
    });
}

void AudioModule::flushWaiting() {
    if (waiting_.empty() || !readyToPlay()) return;
    for (const WaitingPlay& w : waiting_) {
        const bool loop = sounds_[std::size_t(w.sound)].buffer.loop;
        if (loop || now_ - w.askedAt <= kLateLimit) submitPlay(w.sound, w.voice, w.options);
    }
    waiting_.clear();
}

void AudioModule::settle() {
    if (bankJob_ || outputJob_) holdStartup(false);  // waiting on held work would never end
    if (bankJob_ && !bankJob_->thread.joinable() && !stopping_.load()) startBankJob();
    if (bankJob_) adoptBank();
    if (outputJob_) adoptOutput();
}

void AudioModule::finishStartup() {
    settle();
    flushWaiting();
}

void AudioModule::stopStartup() {
    {
        // Under the lock, so a worker between its check and its wait cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(holdLock_);
        stopping_.store(true);
    }
    holdChanged_.notify_all();
    settle();
    outputWanted_ = false;
    waiting_.clear();
    std::lock_guard<std::mutex> lock(holdLock_);
    stopping_.store(false);
}

int AudioModule::find(std::string_view name) const {
    for (std::size_t i = 0; i < sounds_.size(); ++i)
        if (sounds_[i].name == name) return int(i);
    return -1;
}

std::string_view AudioModule::nameOf(int sound) const {
    return sound >= 0 && sound < int(sounds_.size()) ? std::string_view(sounds_[std::size_t(sound)].name)
                                                     : "";
}

const SampleBuffer* AudioModule::buffer(int sound) const {
    return sound >= 0 && sound < int(sounds_.size()) ? &sounds_[std::size_t(sound)].buffer : nullptr;
}

SoundCategory AudioModule::category(int sound) const {
    return sound >= 0 && sound < int(sounds_.size()) ? sounds_[std::size_t(sound)].category
                                                     : SoundCategory::Effects;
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
    if (!bankJob_ && s.buffer.samples.empty()) return 0;
    const std::uint64_t now = mixer_.framesRendered();
    if (s.everStarted && s.minIntervalFrames > 0 && now - s.lastStart < s.minIntervalFrames) return 0;
    const VoiceId voice = nextVoice_++;
    if (nextVoice_ == 0) nextVoice_ = 1;
    if (!readyToPlay()) {
        // Kept in room reserved at construction: no allocation here either.
        if (waiting_.size() == waiting_.capacity()) return 0;
        waiting_.push_back({sound, voice, o, now_});
    } else if (submitPlay(sound, voice, o) == 0) {
        return 0;
    }
    s.lastStart = now;
    s.everStarted = true;
    ++s.plays;
    return voice;
}

VoiceId AudioModule::submitPlay(int sound, VoiceId voice, const PlayOptions& o) {
    Sound& s = sounds_[std::size_t(sound)];
    if (s.buffer.samples.empty()) return 0;
    AudioCommand c;
    c.type = AudioCommand::Type::Play;
    c.category = s.category;
    c.loop = s.buffer.loop;
    c.maxInstances = s.maxInstances;
    c.ducksMusic = s.ducksMusic;
    c.sound = std::uint16_t(sound);
    c.voice = voice;
    c.samples = s.buffer.samples.data();
    c.length = std::uint32_t(s.buffer.samples.size());
    float pitch = o.pitch;
    if (s.pitchJitter > 0) pitch *= std::exp2((random01() * 2 - 1) * s.pitchJitter / 12.0f);
    c.pitch = pitch;
    c.gain = std::max(0.0f, o.volume) * (1.0f - s.volumeJitter * random01());
    c.pan = o.pan;
    c.seconds = std::max(0.0f, o.fadeIn);
    return mixer_.submit(c) ? voice : 0;
}

void AudioModule::stop(VoiceId voice, float fadeSeconds) {
    if (voice == 0) return;
    std::erase_if(waiting_, [voice](const WaitingPlay& w) { return w.voice == voice; });
    AudioCommand c;
    c.type = AudioCommand::Type::Stop;
    c.voice = voice;
    c.seconds = fadeSeconds;
    mixer_.submit(c);
}

void AudioModule::stopAll(float fadeSeconds) {
    waiting_.clear();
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
    outputWanted_ = false;
    if (outputJob_) {
        holdStartup(false);
        adoptOutput();
    }
    if (!output_) output_ = AudioOutput::open(mixer_, error);
    flushWaiting();
    return output_ != nullptr;
}

void AudioModule::closeOutput() {
    outputWanted_ = false;
    if (outputJob_) {
        holdStartup(false);
        adoptOutput();
    }
    output_.reset();
}

void AudioModule::render(float* stereo, int frames) {
    if (output_ || outputJob_) {
        // The device's thread is the only consumer then: this caller gets silence.
        std::fill(stereo, stereo + 2 * std::max(0, frames), 0.0f);
        return;
    }
    mixer_.render(stereo, frames);
}

void AudioModule::onInput(Engine& engine) {
    now_ = engine.time().unscaledTime();
    ++steps_;
    if (firstFrameOut()) {
        if (bankJob_ && !bankJob_->thread.joinable()) startBankJob();
        if (outputWanted_) startOutputJob();
    }
    if (bankJob_ && bankJob_->done.load(std::memory_order_acquire)) adoptBank();
    if (outputJob_ && outputJob_->done.load(std::memory_order_acquire)) adoptOutput();
    flushWaiting();
    if (output_) output_->setPaused(engine.applicationPaused());
}

void AudioModule::onShutdown(Engine&) {
    stopStartup();
    output_.reset();
}

}  // namespace anvil

// Mixer: the voice pool, category volumes, the limiter and the command queue.
#include "engine/audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/audio/synth.h"

namespace anvil {

namespace {
// Mixes the active voices into a stereo float buffer and limits the sum. Commands enter through
// submit() and take effect at the start of the next render(), where apply() changes voices and
// ramps. render() then works in blocks: it settles the ducking, advances the category ramps, lets
// mixVoice() add each active voice between the block's start and end gains, and finishes with
// master volume and limiter. Apart from the queue and two atomic counters the state has no
// synchronisation, so reset() must not overlap render().
constexpr int kBlock = 128;  // category volume ramps are evaluated once per block
}

void Mixer::Ramp::set(float value, float seconds) {
    target = value;
    if (seconds <= 0) {
        current = value;
        step = 0;
    } else {
        // The step is taken from the current value, so a ramp redirected halfway carries on
        // without a jump. Going from 1 to 0.3 in 0.15 s at 48 kHz takes 7200 steps of about
        // 0.0001.
        step = std::abs(target - current) / (seconds * kAudioSampleRate);
    }
}

float Mixer::Ramp::next() {
    if (current < target)
        current = std::min(target, current + step);
    else if (current > target)
        current = std::max(target, current - step);
    return current;
}

Mixer::Mixer() {
    // The limiter lets go with a time constant of 120 ms: fast enough to recover between hits,
    // slow enough not to pump on a single burst.
    release_ = 1.0f - std::exp(-1.0f / (0.12f * kAudioSampleRate));
}

bool Mixer::submit(const AudioCommand& command) {
    if (queue_.push(command)) return true;
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

void Mixer::reset() {
    AudioCommand c;
    // Volume changes still in the queue are applied, since losing them would leave a category at
    // an old level; queued plays are dropped because they carry sample pointers.
    while (queue_.pop(c)) {
        if (c.type == AudioCommand::Type::SetVolume || c.type == AudioCommand::Type::SetMaster) apply(c);
    }
    for (Voice& v : voices_) v = Voice{};
}

int Mixer::activeVoices() const {
    int n = 0;
    for (const Voice& v : voices_) n += v.active ? 1 : 0;
    return n;
}

void Mixer::fadeOut(Voice& v, float seconds) {
    // The gain falls by a fixed step a frame, so a voice at half fade is silent in half the time.
    // The 2 ms minimum turns a stop of zero seconds into a short ramp, and taking the larger step
    // means a later, slower stop cannot prolong a fade under way.
    float step = 1.0f / (std::max(seconds, 0.002f) * kAudioSampleRate);
    v.fadeStep = std::max(v.fadeStep, step);
}

void Mixer::startVoice(const AudioCommand& c) {
    if (!c.samples || c.length == 0) return;
    // Past its instance limit, a sound's oldest voice makes way (a quick fade, so no click).
    if (c.maxInstances > 0) {
        int count = 0;
        Voice* oldest = nullptr;
        for (Voice& v : voices_) {
            // Voices already on their way out are not counted; otherwise rapid plays would pick
            // the same fading voice as the oldest again and again.
            if (!v.active || v.sound != c.sound || v.fadeStep > 0) continue;
            ++count;
            if (!oldest || v.started < oldest->started) oldest = &v;
        }
        if (count >= c.maxInstances && oldest) fadeOut(*oldest, 0.01f);
    }
    Voice* slot = nullptr;
    for (Voice& v : voices_)
        if (!v.active) {
            slot = &v;
            break;
        }
    if (!slot) {
        // All busy: take the oldest one-shot (fading ones first); loops and music keep playing.
        for (Voice& v : voices_) {
            if (v.loop) continue;
            // A fading voice is taken before a non-fading one; between equals the lower start
            // number wins. When loops hold the whole pool there is no slot and the new sound is
            // dropped.
            if (!slot || (v.fadeStep > 0) > (slot->fadeStep > 0) ||
                ((v.fadeStep > 0) == (slot->fadeStep > 0) && v.started < slot->started))
                slot = &v;
        }
        if (!slot) return;
    }
    Voice& v = *slot;
    v = Voice{};
    v.data = c.samples;
    v.length = c.length;
    v.loop = c.loop;
    v.active = true;
    v.ducksMusic = c.ducksMusic;
    v.sound = c.sound;
    v.category = c.category;
    v.id = c.voice;
    v.started = ++startCounter_;
    v.rate = std::clamp(c.pitch, 0.125f, 8.0f);
    if (c.seconds > 0) {
        v.fade = 0;
        v.fadeInStep = 1.0f / (c.seconds * kAudioSampleRate);
    }
    // Constant-power pan.
    const float angle = (std::clamp(c.pan, -1.0f, 1.0f) + 1.0f) * 0.25f * 3.14159265f;
    // At pan 0 the angle is 45 degrees and both sides get c.gain times 1; at -1 the left gets
    // 1.414 and the right 0, so the summed power stays the same.
    v.gainL = c.gain * std::cos(angle) * 1.41421356f;
    v.gainR = c.gain * std::sin(angle) * 1.41421356f;
}

void Mixer::apply(const AudioCommand& c) {
    switch (c.type) {
        case AudioCommand::Type::Play:
            startVoice(c);
            break;
        case AudioCommand::Type::Stop:
            for (Voice& v : voices_)
                if (v.active && v.id == c.voice) fadeOut(v, c.seconds);
            break;
        case AudioCommand::Type::StopAll:
            for (Voice& v : voices_)
                if (v.active) fadeOut(v, c.seconds);
            break;
        case AudioCommand::Type::SetVolume:
            if (c.category < SoundCategory::Count) volume_[std::size_t(c.category)].set(c.value, c.seconds);
            break;
        case AudioCommand::Type::SetMaster:
            master_.set(c.value, c.seconds);
            break;
    }
}

void Mixer::mixVoice(Voice& v, float* out, int frames) {
    const std::size_t cat = std::size_t(v.category);
    const float g0 = blockStart_[cat], g1 = blockEnd_[cat];
    const float dg = (g1 - g0) / float(frames);
    const double len = double(v.length);
    for (int i = 0; i < frames; ++i) {
        if (v.pos >= len) {
            if (!v.loop) {
                v.active = false;
                return;
            }
            // At a high rate one step can pass a short loop's end more than once, so whole lengths
            // are removed: position 205.5 in a loop of 100 becomes 5.5.
            v.pos -= len * std::floor(v.pos / len);
        }
        const std::uint32_t i0 = std::uint32_t(v.pos);
        const float frac = float(v.pos - double(i0));
        std::uint32_t i1 = i0 + 1;
        float next = 0;
        if (i1 < v.length)
            next = v.data[i1];
        else if (v.loop)
            next = v.data[0];
        const float s = v.data[i0] + (next - v.data[i0]) * frac;
        float g = (g0 + dg * float(i)) * v.fade;
        if (v.fadeStep > 0) {
            v.fade -= v.fadeStep;
            if (v.fade <= 0) {
                v.active = false;
                return;
            }
        } else if (v.fadeInStep > 0) {
            v.fade = std::min(1.0f, v.fade + v.fadeInStep);
            if (v.fade >= 1.0f) v.fadeInStep = 0;
        }
        out[2 * i] += s * g * v.gainL;
        out[2 * i + 1] += s * g * v.gainR;
        v.pos += v.rate;
    }
}

void Mixer::render(float* stereo, int frames) {
    if (frames <= 0) return;
    AudioCommand c;
    while (queue_.pop(c)) apply(c);
    std::memset(stereo, 0, sizeof(float) * 2 * std::size_t(frames));
    for (int done = 0; done < frames; done += kBlock) {
        const int n = std::min(kBlock, frames - done);
        float* out = stereo + 2 * done;
        bool ducking = false;
        for (const Voice& v : voices_) ducking = ducking || (v.active && v.ducksMusic && v.fadeStep == 0);
        // set() derives its step from the current value, so calling it every block would keep
        // shrinking the step and the ramp would creep; it runs just when the target changes.
        if ((ducking ? kDuckedMusic : 1.0f) != duck_.target)
            duck_.set(ducking ? kDuckedMusic : 1.0f, ducking ? 0.15f : 0.6f);
        for (std::size_t k = 0; k < volume_.size(); ++k) {
            const bool music = k == std::size_t(SoundCategory::Music);
            blockStart_[k] = volume_[k].current * (music ? duck_.current : 1.0f);
            for (int i = 0; i < n; ++i) volume_[k].next();
            if (music)
                for (int i = 0; i < n; ++i) duck_.next();
            blockEnd_[k] = volume_[k].current * (music ? duck_.current : 1.0f);
        }
        for (Voice& v : voices_)
            if (v.active) mixVoice(v, out, n);
        // Headroom, master volume, then a peak limiter with instant attack: the gain drops at
        // once to whatever keeps this frame under the ceiling and recovers slowly, so the output
        // can never pass kCeiling.
        for (int i = 0; i < n; ++i) {
            const float m = master_.next() * kHeadroom;
            float l = out[2 * i] * m, r = out[2 * i + 1] * m;
            const float peak = std::max(std::abs(l), std::abs(r));
            // One gain serves both channels, which keeps the stereo balance. A peak of 1.782 needs
            // 0.5. The release covers only part of the distance to the needed gain each frame, so
            // it cannot overshoot it.
            const float needed = peak > kCeiling ? kCeiling / peak : 1.0f;
            if (needed < limiter_)
                limiter_ = needed;
            else
                limiter_ += (needed - limiter_) * release_;
            l *= limiter_;
            r *= limiter_;
            // Rounding can leave a hair above the ceiling; never hand that to the device.
            out[2 * i] = std::clamp(l, -kCeiling, kCeiling);
            out[2 * i + 1] = std::clamp(r, -kCeiling, kCeiling);
        }
    }
    frames_.fetch_add(std::uint64_t(frames), std::memory_order_release);
}

}  // namespace anvil

// Helpers for the audio tests: measuring rendered sound (RMS, peak, pitch by zero crossings) and
// building small descriptions in code.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/audio/sound_desc.h"
#include "engine/audio/synth.h"

namespace audiotest {

inline double rms(const float* s, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += double(s[i]) * s[i];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}
inline double rms(const std::vector<float>& s) {
    return rms(s.data(), s.size());
}
inline double peak(const std::vector<float>& s) {
    double p = 0;
    for (float v : s) p = std::max(p, double(std::abs(v)));
    return p;
}
// Frequency from the zero-crossing rate of samples [from, to) of a mono buffer.
inline double crossingHz(const std::vector<float>& s, std::size_t from, std::size_t to) {
    std::size_t z = 0;
    for (std::size_t i = from + 1; i < to && i < s.size(); ++i) z += (s[i - 1] < 0) != (s[i] < 0);
    return double(z) * anvil::kAudioSampleRate / 2.0 / double(to - from);
}

// `seconds` of stereo from anything that renders interleaved frames (the mixer, the audio module).
template <class Source>
std::vector<float> mix(Source& source, double seconds) {
    std::vector<float> out(std::size_t(seconds * anvil::kAudioSampleRate) * 2);
    source.render(out.data(), int(out.size() / 2));
    return out;
}
// The left channel of interleaved stereo.
inline std::vector<float> left(const std::vector<float>& stereo) {
    std::vector<float> l(stereo.size() / 2);
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = stereo[2 * i];
    return l;
}

inline anvil::ToneLayer tone(anvil::Waveform w, float hz, float seconds) {
    anvil::ToneLayer l;
    l.waveform = w;
    l.frequency = hz;
    l.duration = seconds;
    l.attack = 0.002f;
    l.decay = 0;
    l.sustain = 1;
    l.release = 0.01f;
    return l;
}
inline anvil::SoundDesc sound(std::string name, std::vector<anvil::ToneLayer> layers) {
    anvil::SoundDesc d;
    d.name = std::move(name);
    d.layers = std::move(layers);
    return d;
}

}  // namespace audiotest

// Offline synthesis of effects and music loops into sample buffers.
#include "engine/audio/synth.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>
#include <thread>

namespace anvil {

namespace {

// Turns sound and music descriptions into finished float sample buffers. renderSound() sums its
// layers with renderLayer(), then applies echo, a loop crossfade or end fade, and volume, in that
// order. renderMusic() parses each track's text with parseNotes(), makes a layer of each note, and
// renders them on four threads into separate buffers that are summed at the end. Noise is seeded
// from the description's name, so the same input gives the same noise each time. A description
// with nothing to play yields an empty buffer.
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Band-limiting correction at a waveform's jumps, so squares and saws do not alias into a fizz.
double polyBlep(double t, double dt) {
    if (dt <= 0) return 0;
    if (t < dt) {
        // Just after the jump the correction runs from -1 at t = 0 to 0 at t = dt, and the branch
        // below rises from 0 to 1 just before it. A square's edge thus passes through 0 instead of
        // leaping from -1 to 1.
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0;
}

// sin(2 pi x) for x in cycles, folded to a quarter wave and a 9th-order Taylor polynomial: error
// below 4e-6 (-108 dB), several times cheaper than std::sin in the inner loops.
inline double sinCycles(double x) {
    double y = x - std::floor(x + 0.5);  // -0.5 .. 0.5
    // The sine mirrors about a quarter cycle: 0.7 becomes -0.3 and then -0.2, with the same sine.
    // Keeping the angle within a quarter turn is what keeps the short polynomial accurate.
    if (y > 0.25)
        y = 0.5 - y;
    else if (y < -0.25)
        y = -0.5 - y;
    const double a = kTwoPi * y, a2 = a * a;
    return a * (1.0 + a2 * (-1.0 / 6 + a2 * (1.0 / 120 + a2 * (-1.0 / 5040 + a2 * (1.0 / 362880)))));
}

// Xorshift advances the caller's state in place. A state of 0 would stay 0 forever, so hashName()
// and renderLayer() both avoid a zero seed.
std::uint32_t nextNoise(std::uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

std::uint32_t hashName(std::string_view s) {
    std::uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ std::uint8_t(c)) * 16777619u;
    return h ? h : 1u;
}

// Zavalishin's trapezoidal state-variable filter: stable under fast cutoff sweeps.
struct Svf {
    // ic1 and ic2 are the filter's memory; set() changes just the coefficients, so the cutoff can
    // move mid-sound without restarting the filter.
    double ic1 = 0, ic2 = 0, a1 = 0, a2 = 0, a3 = 0, k = 1;
    void set(double cutoff, double q) {
        cutoff = std::clamp(cutoff, 20.0, 0.45 * kAudioSampleRate);
        double g = std::tan(std::numbers::pi * cutoff / kAudioSampleRate);
        k = 1.0 / std::max(q, 0.1);
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    double process(double x, FilterMode mode) {
        // v1 is the band-pass and v2 the low-pass output; the high-pass is what the input has left
        // after both. The state must advance once per sample whichever mode is chosen.
        double v3 = x - ic2;
        double v1 = a1 * ic1 + a2 * v3;
        double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        switch (mode) {
            case FilterMode::LowPass:
                return v2;
            case FilterMode::HighPass:
                return x - k * v1 - v2;
            case FilterMode::BandPass:
                return v1;
            default:
                return x;
        }
    }
};

}  // namespace

float noteFrequency(std::string_view name) {
    static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.size() < 2) return 0;
    char letter = char(std::toupper(static_cast<unsigned char>(name[0])));
    if (letter < 'A' || letter > 'G') return 0;
    int semitone = kSemitone[letter - 'A'];
    std::size_t i = 1;
    if (name[i] == '#') {
        ++semitone;
        ++i;
    } else if (name[i] == 'b') {
        --semitone;
        ++i;
    }
    int octave = 0;
    auto [p, ec] = std::from_chars(name.data() + i, name.data() + name.size(), octave);
    // The octave must use up the rest of the text, so "C4x" and a bare "C#" both give 0, which
    // parseNotes() takes as unknown.
    if (i >= name.size() || ec != std::errc() || p != name.data() + name.size() || octave < -1 || octave > 9)
        return 0;
    // A4 is 12 * 5 + 9 = 69 and gives 440 Hz; C4 is 60, about 261.6 Hz.
    int midi = 12 * (octave + 1) + semitone;
    return float(440.0 * std::pow(2.0, (midi - 69) / 12.0));
}

// Each token but a bar takes one step. "C4 - E4 ." yields C4 at step 0 for 2 steps, E4 at step 2
// for 1, and a count of 4. After a failure the outputs hold what was read so far, so callers must
// check the result.
bool parseNotes(std::string_view text, std::vector<NoteEvent>& events, int& steps, std::string& error) {
    events.clear();
    steps = 0;
    std::size_t openFrom = 0, openTo = 0;  // the events the next "-" lengthens
    std::size_t pos = 0;
    int token = 0;
    while (pos < text.size()) {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
        if (pos >= text.size()) break;
        std::size_t end = pos;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        std::string_view tok = text.substr(pos, end - pos);
        pos = end;
        ++token;
        if (tok == "|") continue;
        if (tok == ".") {
            // An empty range, so a "-" after a rest lengthens the silence and not the last note.
            openFrom = openTo = events.size();
        } else if (tok == "-") {
            for (std::size_t e = openFrom; e < openTo; ++e) ++events[e].steps;
        } else {
            openFrom = events.size();
            std::size_t start = 0;
            while (start <= tok.size()) {
                std::size_t plus = tok.find('+', start);
                std::string_view one =
                    tok.substr(start, plus == std::string_view::npos ? tok.size() - start : plus - start);
                float f = noteFrequency(one);
                if (f <= 0) {
                    error = "unknown note \"" + std::string(one) + "\" in token " + std::to_string(token) +
                            " \"" + std::string(tok) +
                            "\" (notes are like C4, F#3, Bb2; chords C3+E3+G3; \".\" rests, \"-\" holds)";
                    return false;
                }
                events.push_back({steps, 1, f});
                if (plus == std::string_view::npos) break;
                start = plus + 1;
            }
            openTo = events.size();
        }
        ++steps;
    }
    return true;
}

// Adds one layer into `out` from `offset`, growing the buffer as needed; what is there already is
// kept. The layer's own delay isn't read here: renderSound() turns it into the offset.
void renderLayer(const ToneLayer& l, std::vector<float>& out, std::size_t offset, std::uint32_t seed) {
    const double sr = kAudioSampleRate;
    const std::size_t n = std::size_t(std::max(0.0f, l.duration) * sr);
    if (n == 0) return;
    if (out.size() < offset + n) out.resize(offset + n, 0.0f);
    const double dur = double(n) / sr;
    const double f0 = std::max(1.0f, l.frequency);
    const double f1 = l.frequencyEnd > 0 ? double(l.frequencyEnd) : f0;
    const double glide = l.glideTime > 0 ? double(l.glideTime) : dur;
    const double decayK = l.decay > 0 ? 4.6 / l.decay : 0.0;  // 40 dB of the way in `decay` seconds
    const double fallStep = std::exp(-decayK / sr);
    double fall = 1.0;  // exp(-(t - attack) * decayK), kept by multiplication
    const double releaseStart = dur - std::max(0.0f, l.release);
    const bool sweep = l.filter != FilterMode::None && l.cutoffEnd > 0;
    const double c0 = l.cutoff, c1 = sweep ? double(l.cutoffEnd) : c0;
    const double driveK = 1.0 + 6.0 * std::max(0.0f, l.drive);
    // Scales a full-level input back to 1, so drive lifts the quiet parts and not the peaks: at
    // drive 1 an input of 0.1 comes out near 0.6.
    const double driveNorm = 1.0 / std::tanh(driveK);
    std::uint32_t noise = seed ? seed : 0x9e3779b9u;
    Svf svf;
    if (l.filter != FilterMode::None) svf.set(c0, l.resonance);
    const bool fm = l.fmRatio > 0 && l.fmDepth != 0;
    // Pitch, FM index and filter cutoff change at a control rate of 16 samples (a third of a
    // millisecond, far below hearing), which keeps a bank's rendering to a few milliseconds.
    double dt = 0, index = 0;
    double phase = 0, modPhase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / sr;
        // True at i = 0 too, which gives dt and index their values before first use.
        if ((i & 15) == 0) {
            double f = f0;
            // Equal times give equal intervals: from 880 to 440 Hz the halfway point is about 622
            // Hz. min() holds the end pitch once the glide is over.
            if (f1 != f0) f = f0 * std::pow(f1 / f0, std::min(t / glide, 1.0));
            if (l.vibratoDepth != 0 && l.vibratoRate > 0)
                f *= std::exp2(l.vibratoDepth / 12.0 * std::sin(kTwoPi * l.vibratoRate * t));
            dt = f / sr;
            if (fm) index = l.fmDepth * (l.fmDecay > 0 ? std::exp(-t / l.fmDecay) : 1.0) / kTwoPi;
            if (sweep) svf.set(c0 * std::pow(c1 / c0, t / dur), l.resonance);
        }

        double p = phase;
        if (fm) {
            // FM shifts a copy of the phase, so the carrier's own phase runs on undisturbed. The
            // copy is wrapped back to 0 .. 1, which the waveforms below rely on.
            p += index * sinCycles(modPhase);
            modPhase += dt * l.fmRatio;
            modPhase -= std::floor(modPhase);
            p -= std::floor(p);
        }
        double s = 0;
        switch (l.waveform) {
            case Waveform::Sine:
                s = sinCycles(p);
                break;
            case Waveform::Triangle:
                s = 4.0 * std::abs(p - 0.5) - 1.0;
                break;
            case Waveform::Square: {
                double duty = std::clamp(double(l.dutyCycle), 0.05, 0.95);
                s = (p < duty ? 1.0 : -1.0) + polyBlep(p, dt);
                double q = p - duty;
                if (q < 0) q += 1.0;
                s -= polyBlep(q, dt);
                break;
            }
            case Waveform::Saw:
                s = 2.0 * p - 1.0 - polyBlep(p, dt);
                break;
            case Waveform::Noise:
                s = double(nextNoise(noise)) / 2147483648.0 - 1.0;
                break;
        }
        phase += dt;
        phase -= std::floor(phase);

        // Filter, then drive, then envelope: the saturation works on the signal before it fades,
        // so its strength doesn't drop along with the note's level.
        if (l.filter != FilterMode::None) s = svf.process(s, l.filter);
        if (l.drive > 0) s = std::tanh(s * driveK) * driveNorm;

        double env;
        if (t < l.attack) {
            env = t / l.attack;
        } else if (decayK > 0) {
            env = l.sustain + (1.0 - l.sustain) * fall;
            fall *= fallStep;
        } else {
            // With no decay time the level stays at 1 and `sustain` has no effect.
            env = 1.0;
        }
        if (t > releaseStart && l.release > 0) env *= std::max(0.0, (dur - t) / l.release);
        out[offset + i] += float(s * env * l.volume);
    }
}

SampleBuffer renderSound(const SoundDesc& sound) {
    SampleBuffer b;
    b.loop = sound.loop;
    std::vector<float>& s = b.samples;
    std::uint32_t seed = hashName(sound.name);
    for (std::size_t i = 0; i < sound.layers.size(); ++i) {
        ToneLayer layer = sound.layers[i];
        if (sound.loop) layer.release = 0;  // the crossfade below closes a loop, a fade-out would dip
        renderLayer(layer, s, std::size_t(std::max(0.0f, layer.delay) * kAudioSampleRate),
                    seed + std::uint32_t(i) * 7919u);
    }
    if (s.empty()) return b;

    if (sound.echoDelay > 0 && !sound.loop) {
        const std::size_t d = std::max<std::size_t>(1, std::size_t(sound.echoDelay * kAudioSampleRate));
        const double fb = std::clamp(double(sound.echoFeedback), 0.0, 0.9);
        // Echoes until they fall 60 dB, at most two seconds of tail.
        std::size_t repeats = fb > 0 ? std::size_t(std::ceil(std::log(0.001) / std::log(fb))) : 1;
        std::size_t tail = std::min<std::size_t>(d * std::max<std::size_t>(1, repeats), 2 * kAudioSampleRate);
        std::vector<float> dry = s;
        dry.resize(s.size() + tail, 0.0f);
        std::vector<float> y(dry.size(), 0.0f);
        s.assign(dry.size(), 0.0f);
        for (std::size_t i = 0; i < dry.size(); ++i) {
            double delayed = i >= d ? y[i - d] : 0.0;
            // y carries the feedback at full level and echoMix scales just what is heard, so the
            // mix doesn't alter how fast echoes die: 0.3 for both gives 0.3, then 0.09.
            y[i] = float(dry[i] + fb * delayed);
            s[i] = float(dry[i] + sound.echoMix * delayed);
        }
        while (s.size() > 1 && std::abs(s.back()) < 1e-4f) s.pop_back();
    }

    if (sound.loop) {
        // Equal-power crossfade of the end into the start; the loop is the buffer minus the fade.
        std::size_t fade = std::min<std::size_t>(std::size_t(0.05 * kAudioSampleRate), s.size() / 4);
        std::size_t len = s.size() - fade;
        // s[0] becomes almost purely s[len], the sample that followed s[len - 1], so the wrap goes
        // on where the end left off. One second of sound gives a fade of 2400 samples and a loop
        // of 45600. Under four samples the fade is 0 and this loop is skipped.
        for (std::size_t i = 0; i < fade; ++i) {
            double x = (double(i) + 0.5) / double(fade);
            s[i] = float(s[i] * std::sin(x * std::numbers::pi / 2) +
                         s[len + i] * std::cos(x * std::numbers::pi / 2));
        }
        s.resize(len);
    } else {
        // A few milliseconds of fade at the very end, so no layer can stop on a click.
        std::size_t fade = std::min<std::size_t>(std::size_t(0.003 * kAudioSampleRate), s.size());
        for (std::size_t i = 0; i < fade; ++i) s[s.size() - 1 - i] *= float(i) / float(fade);
    }
    for (float& v : s) v *= sound.volume;
    return b;
}

SampleBuffer renderMusic(const MusicDesc& music) {
    SampleBuffer b;
    b.loop = true;
    const int spb = std::max(1, int(music.stepsPerBeat));
    const double stepSeconds = 60.0 / (std::max(1.0f, music.tempo) * spb);
    struct Parsed {
        std::vector<NoteEvent> events;
        int steps = 0;
    };
    std::vector<Parsed> tracks(music.tracks.size());
    int loopSteps = 0;
    for (std::size_t t = 0; t < music.tracks.size(); ++t) {
        std::string error;
        // A track whose notes don't parse is cleared and stays silent; the others still play.
        if (!parseNotes(music.tracks[t].notes, tracks[t].events, tracks[t].steps, error)) tracks[t] = {};
        loopSteps = std::max(loopSteps, tracks[t].steps);
    }
    loopSteps = (loopSteps + spb - 1) / spb * spb;
    const std::size_t total = std::size_t(std::llround(loopSteps * stepSeconds * kAudioSampleRate));
    if (total == 0) return b;

    struct Job {
        ToneLayer layer;
        std::size_t start;
    };
    std::vector<Job> jobs;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const MusicTrack& track = music.tracks[t];
        const Parsed& p = tracks[t];
        // Zero steps would also make the repeat loop below endless.
        if (p.steps == 0) continue;
        const float gain = track.volume * music.volume;
        for (int rep = 0; rep * p.steps < loopSteps; ++rep) {
            for (const NoteEvent& e : p.events) {
                ToneLayer layer = track.instrument;
                layer.delay = 0;
                // The release comes after the held steps: two steps of 1/6 s with a 0.05 s release
                // last about 0.383 s.
                layer.duration = float(e.steps * stepSeconds) + std::max(0.0f, layer.release);
                // The glide keeps its ratio, not its end pitch: an instrument going from 440 to
                // 220 Hz falls an octave from any note.
                if (layer.frequencyEnd > 0 && layer.frequency > 0)
                    layer.frequencyEnd = e.frequency * layer.frequencyEnd / layer.frequency;
                layer.frequency = e.frequency;
                layer.volume *= gain;
                // Start times come from the step number rather than a running sum, so rounding
                // does not build up over the loop.
                jobs.push_back({layer, std::size_t(std::llround((rep * p.steps + e.step) * stepSeconds *
                                                                kAudioSampleRate))});
            }
        }
    }
    // A loop is tens of seconds of notes: a fixed number of workers, each with every fourth note
    // and its own buffer, summed in order, so the result is the same on any machine.
    constexpr std::size_t kWorkers = 4;
    std::vector<std::vector<float>> parts(kWorkers, std::vector<float>(total, 0.0f));
    const std::uint32_t seed = hashName(music.name);
    auto work = [&](std::size_t w) {
        std::vector<float> note;
        for (std::size_t j = w; j < jobs.size(); j += kWorkers) {
            // renderLayer() adds to what it finds, so the previous note has to be cleared first.
            note.clear();
            renderLayer(jobs[j].layer, note, 0, seed + std::uint32_t(j) * 104729u);
            std::vector<float>& out = parts[w];
            // A note ringing past the end wraps to the start, which carries its tail over the loop
            // point: in 128000 samples, one of 18400 starting at 120000 ends at 10399.
            for (std::size_t i = 0; i < note.size(); ++i) out[(jobs[j].start + i) % total] += note[i];
        }
    };
    std::vector<std::thread> threads;
    // The calling thread does share 0 itself. The workers just read `jobs` and each writes its own
    // part, so no lock is needed, but join() must come before the sum.
    for (std::size_t w = 1; w < kWorkers; ++w) threads.emplace_back(work, w);
    work(0);
    for (std::thread& t : threads) t.join();
    b.samples = std::move(parts[0]);
    for (std::size_t w = 1; w < kWorkers; ++w)
        for (std::size_t i = 0; i < total; ++i) b.samples[i] += parts[w][i];
    return b;
}

}  // namespace anvil

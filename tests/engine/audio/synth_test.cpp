// Synthesis: waveforms at their pitch, glides, envelopes, filters, echo, seamless loops, note
// names and patterns, and music loops that wrap their tails.
#include <gtest/gtest.h>

#include "audio_fixture.h"

using namespace anvil;
using namespace audiotest;

TEST(Synth, EachWaveformSoundsAtItsPitchForItsDuration) {
    struct Case {
        Waveform w;
        float hz;
    };
    for (Case c : {Case{Waveform::Sine, 440}, Case{Waveform::Triangle, 330}, Case{Waveform::Square, 220},
                   Case{Waveform::Saw, 550}}) {
        SampleBuffer b = renderSound(sound("t", {tone(c.w, c.hz, 0.25f)}));
        // A quarter of a second at 48000 samples a second is 12000 samples; the pitch below is
        // measured inside that, away from both ends.
        EXPECT_EQ(b.samples.size(), std::size_t(0.25 * kAudioSampleRate)) << int(c.w);
        EXPECT_NEAR(crossingHz(b.samples, 1000, 10000), c.hz, c.hz * 0.03) << int(c.w);
        // A full-scale sine has an rms of 0.707, a triangle or saw 0.577 and a square 1, so 0.3
        // catches a wave that is nearly lost without fixing its exact level.
        EXPECT_GT(rms(b.samples), 0.3) << int(c.w);
        EXPECT_LE(peak(b.samples), 1.2) << int(c.w);
    }
    SampleBuffer noise = renderSound(sound("n", {tone(Waveform::Noise, 0, 0.25f)}));
    EXPECT_GT(crossingHz(noise.samples, 1000, 10000), 8000) << "white noise crosses zero constantly";
}

TEST(Synth, AGlideMovesThePitchFromStartToEnd) {
    ToneLayer l = tone(Waveform::Sine, 200, 0.5f);
    l.frequencyEnd = 800;
    SampleBuffer b = renderSound(sound("g", {l}));
    const std::size_t n = b.samples.size();
    // A straight glide averages 230 Hz over the first tenth and 770 Hz over the last, an
    // exponential one about 214 and 746. The tolerances accept either curve.
    EXPECT_NEAR(crossingHz(b.samples, 0, n / 10), 230, 40);
    EXPECT_NEAR(crossingHz(b.samples, n - n / 10, n), 760, 60);
    l.glideTime = 0.1f;  // reaches the end pitch early and stays there
    b = renderSound(sound("g", {l}));
    EXPECT_NEAR(crossingHz(b.samples, n / 2, n), 800, 20);
}

TEST(Synth, TheEnvelopeRisesDecaysAndEndsInSilence) {
    ToneLayer l = tone(Waveform::Sine, 440, 0.6f);
    l.attack = 0.05f;
    l.decay = 0.2f;
    l.sustain = 0.25f;
    l.release = 0.1f;
    SampleBuffer b = renderSound(sound("e", {l}));
    // Takes a time in seconds and measures 480 samples, 10 ms or about four periods of 440 Hz, so
    // the phase hardly matters. It does not check bounds: 0.59 is the latest time used, and its
    // window ends with the 0.6 s sound.
    const auto window = [&](double t) {
        return rms(b.samples.data() + std::size_t(t * kAudioSampleRate), 480);
    };
    EXPECT_LT(window(0.0), window(0.045) * 0.3) << "attack";
    // Near the top of the attack the level is close to that of a full sine, 0.707; at the sustain
    // of 0.25 it falls to about 0.177.
    EXPECT_NEAR(window(0.045), 0.70, 0.1);
    EXPECT_NEAR(window(0.4), 0.25 * 0.707, 0.03) << "sustain after the decay";
    EXPECT_LT(window(0.59), 0.03) << "release";
    EXPECT_EQ(b.samples.back(), 0.0f);
    EXPECT_EQ(b.samples.front(), 0.0f);
}

TEST(Synth, FiltersShapeTheSpectrum) {
    ToneLayer n = tone(Waveform::Noise, 0, 0.3f);
    // The rate of zero crossings stands in for a spectrum: removing high frequencies from noise
    // lowers it and removing low ones raises it. The same range is used for the three filters so
    // that the figures compare.
    const double open = crossingHz(renderSound(sound("n", {n})).samples, 500, 14000);
    n.filter = FilterMode::LowPass;
    n.cutoff = 500;
    const double low = crossingHz(renderSound(sound("n", {n})).samples, 500, 14000);
    n.filter = FilterMode::HighPass;
    n.cutoff = 8000;
    const double high = crossingHz(renderSound(sound("n", {n})).samples, 500, 14000);
    EXPECT_LT(low, open / 4);
    EXPECT_GT(high, low * 4);
    // A sweep: dark at the end of a falling cutoff.
    n.filter = FilterMode::LowPass;
    n.cutoff = 8000;
    n.cutoffEnd = 200;
    SampleBuffer s = renderSound(sound("n", {n}));
    EXPECT_GT(crossingHz(s.samples, 0, 2000), crossingHz(s.samples, 12000, 14000) * 3);
}

TEST(Synth, EchoAddsADecayingTail) {
    SoundDesc d = sound("echo", {tone(Waveform::Sine, 660, 0.05f)});
    const std::size_t dry = renderSound(d).samples.size();
    d.echoDelay = 0.1f;
    d.echoFeedback = 0.5f;
    d.echoMix = 0.5f;
    SampleBuffer b = renderSound(d);
    // Fatal on failure, because the windows below read through a raw pointer and need the tail to
    // be there.
    ASSERT_GT(b.samples.size(), dry + std::size_t(0.3 * kAudioSampleRate));
    const auto at = [&](double t) { return rms(b.samples.data() + std::size_t(t * kAudioSampleRate), 1200); };
    EXPECT_GT(at(0.1), 0.1) << "first echo";
    EXPECT_LT(at(0.2), at(0.1)) << "each repeat is quieter";
    // The tone lasts 0.05 s, so the first echo fills 0.1 to 0.15 s and the second starts at 0.2 s.
    // This 25 ms window, from 0.17 to 0.195 s, falls in the gap.
    EXPECT_LT(at(0.17), 0.01) << "silence between repeats";
}

TEST(Synth, ALoopJoinsItsEndToItsStartWithoutAJump) {
    // 441 Hz over 0.333 s does not end on a whole period: without the crossfade the wrap would click.
    SoundDesc d = sound("hum", {tone(Waveform::Sine, 441, 0.333f)});
    d.loop = true;
    SampleBuffer b = renderSound(d);
    ASSERT_TRUE(b.loop);
    const auto& s = b.samples;
    // A 441 Hz sine moves at most 0.058 a sample; the raw end sits near -0.8 against a start at 0.
    EXPECT_LT(std::abs(s.front() - s.back()), 0.1f) << "the wrap steps no more than the wave itself";
    // Fading both ends to zero would also pass the check on the jump, but would leave a dip at
    // each turn of the loop; the first 50 ms must therefore still be loud.
    EXPECT_GT(rms(s.data(), 2400), 0.3) << "the start of the loop is not faded to silence";
}

TEST(Synth, NoteNamesAndPatterns) {
    struct Case {
        const char* name;
        float hz;
    };
    // A frequency of 0 marks a name that is refused: an unknown letter, no octave, an octave too
    // high, or trailing text. C-1 and G9 are the two ends of the MIDI note range. The added 0.01
    // Hz keeps the tolerance above zero for the refused names.
    for (Case c : {Case{"A4", 440}, Case{"C4", 261.63f}, Case{"F#3", 185.0f}, Case{"Bb2", 116.54f},
                   Case{"C-1", 8.18f}, Case{"G9", 12543.9f}, Case{"H4", 0}, Case{"C", 0}, Case{"C10", 0},
                   Case{"Cb", 0}, Case{"", 0}, Case{"A4x", 0}})
        EXPECT_NEAR(noteFrequency(c.name), c.hz, c.hz * 0.001 + 0.01) << c.name;

    std::vector<NoteEvent> events;
    int steps = 0;
    std::string error;
    ASSERT_TRUE(parseNotes("C4 - . E4+G4 - | C5", events, steps, error)) << error;
    // The bar line takes no step, so C4, hold, rest, chord, hold and C5 make six. The chord gives
    // one event per note, which makes four events.
    EXPECT_EQ(steps, 6);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].step, 0);
    EXPECT_EQ(events[0].steps, 2);
    EXPECT_EQ(events[1].step, 3);
    EXPECT_EQ(events[1].steps, 2);
    EXPECT_EQ(events[2].steps, 2) << "a hold lengthens every note of a chord";
    EXPECT_EQ(events[3].step, 5);
    EXPECT_FALSE(parseNotes("C4 . Q7 .", events, steps, error));
    EXPECT_NE(error.find("\"Q7\""), std::string::npos) << error;
    // Tokens are counted from 1, and a rest counts as one: C4, the rest, then Q7.
    EXPECT_NE(error.find("token 3"), std::string::npos) << error;
}

TEST(Synth, AMusicLoopHasItsLengthAndWrapsRingingNotes) {
    MusicDesc m;
    m.name = "m";
    m.tempo = 120;
    m.stepsPerBeat = 2;  // a step is 0.25 s
    MusicTrack t;
    t.instrument = tone(Waveform::Sine, 0, 0);
    t.instrument.release = 0.2f;
    t.notes = ". . . A4";  // the last note rings 0.2 s past the end
    m.tracks = {t};
    MusicTrack beat = t;
    beat.notes = "C3 .";  // repeats twice
    m.tracks.push_back(beat);
    SampleBuffer b = renderMusic(m);
    // Four steps of 0.25 s make exactly one second. The release of the last note must not lengthen
    // the buffer, or the loop would drift off its beat.
    ASSERT_EQ(b.samples.size(), std::size_t(kAudioSampleRate));
    EXPECT_TRUE(b.loop);
    EXPECT_NEAR(
        crossingHz(b.samples, std::size_t(0.8 * kAudioSampleRate), std::size_t(0.95 * kAudioSampleRate)), 440,
        15);
    EXPECT_GT(rms(b.samples.data() + std::size_t(0.26 * kAudioSampleRate), 2400), 0.1)
        << "the pattern repeats";
    // The A4's release, wrapped to the start, is there alongside the first C3.
    EXPECT_GT(crossingHz(b.samples, 100, 4000), 200);
}

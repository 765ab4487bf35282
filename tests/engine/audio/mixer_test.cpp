// The mixer: the limiter keeps any number of voices under full scale, category volumes, fades,
// the instance limit and voice stealing, loops, and the command ring across two threads.
#include "engine/audio/mixer.h"

#include <gtest/gtest.h>

#include <thread>

#include "audio_fixture.h"

using namespace anvil;
using namespace audiotest;

namespace {

// A full-scale square wave, the worst case for a sum.
std::vector<float> square(float hz, float seconds) {
    std::vector<float> s(std::size_t(seconds * kAudioSampleRate));
    // The phase is worked out afresh from the index in double, so rounding does not build up along
    // the wave. It starts at 0, which makes the first sample +1: voices started together begin
    // with their peaks lined up.
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::fmod(double(i) * hz / kAudioSampleRate, 1.0) < 0.5 ? 1.0f : -1.0f;
    return s;
}

// The command carries a bare pointer into s, so the vector has to stay alive and unresized for as
// long as the mixer may read it; a temporary would leave it dangling. Fields not set here, such as
// seconds and maxInstances, keep their defaults until a test changes them.
AudioCommand play(const std::vector<float>& s, std::uint16_t sound, VoiceId voice, bool loop = false,
                  SoundCategory category = SoundCategory::Effects) {
    AudioCommand c;
    c.type = AudioCommand::Type::Play;
    c.samples = s.data();
    c.length = std::uint32_t(s.size());
    c.sound = sound;
    c.voice = voice;
    c.loop = loop;
    c.category = category;
    return c;
}

}  // namespace

TEST(Mixer, ManyFullScaleVoicesNeverPassTheCeiling) {
    for (int voices : {1, 2, 8, 32, 48, 60}) {
        Mixer m;
        std::vector<std::vector<float>> waves;
        // The pitches run from 110 Hz in steps of 37, up to 2293 Hz for the sixtieth voice, so the
        // waves drift in and out of step and the limiter meets a changing sum.
        for (int i = 0; i < voices; ++i) waves.push_back(square(110.0f + 37.0f * float(i), 0.5f));
        // A different sound number per voice keeps a limit on instances of one sound from thinning
        // the crowd.
        for (int i = 0; i < voices; ++i)
            ASSERT_TRUE(m.submit(play(waves[std::size_t(i)], std::uint16_t(i), VoiceId(i + 1))));
        // The waves last 0.5 s and the mix 0.4 s, so no voice reaches its end while the level is
        // measured.
        std::vector<float> out = mix(m, 0.4);
        EXPECT_LE(peak(out), Mixer::kCeiling) << voices;
        EXPECT_GT(rms(out), 0.2) << voices << " voices are heard, not limited to silence";
        EXPECT_LE(m.activeVoices(), Mixer::kMaxVoices);
    }
}

TEST(Mixer, AQuietVoicePassesUntouched) {
    Mixer m;
    std::vector<float> s(4800, 0.25f);
    m.submit(play(s, 1, 1));
    std::vector<float> out = mix(m, 0.15);
    // The output is interleaved stereo, so index 2000 is frame 1000, well inside the 4800 samples
    // of the voice. The mix runs 0.05 s past them, which lets the voice count below drop to 0.
    EXPECT_NEAR(out[2000], 0.25f * Mixer::kHeadroom, 1e-4);
    EXPECT_EQ(m.limiterGain(), 1.0f);
    EXPECT_EQ(m.activeVoices(), 0) << "a one-shot frees its voice at its end";
}

TEST(Mixer, CategoryVolumesAndMasterScaleTheirVoices) {
    Mixer m;
    std::vector<float> s(kAudioSampleRate, 0.25f);
    AudioCommand vol;
    vol.type = AudioCommand::Type::SetVolume;
    vol.category = SoundCategory::Effects;
    vol.value = 0;
    m.submit(vol);
    // Looped, so the muted voice is still there when the music joins it and must go on adding
    // nothing.
    m.submit(play(s, 1, 1, true, SoundCategory::Effects));
    std::vector<float> out = mix(m, 0.1);
    EXPECT_EQ(peak(out), 0.0) << "effects at volume 0";
    m.submit(play(s, 2, 2, true, SoundCategory::Music));
    out = mix(m, 0.1);
    EXPECT_NEAR(out.back(), 0.25f * Mixer::kHeadroom, 1e-4) << "music keeps its volume";
    AudioCommand master;
    master.type = AudioCommand::Type::SetMaster;
    master.value = 0;
    master.seconds = 0.05f;
    m.submit(master);
    // Index 2 is the second frame, at the very start of the 0.05 s ramp, and the last sample comes
    // 0.05 s after the ramp has ended.
    out = mix(m, 0.1);
    EXPECT_GT(std::abs(out[2]), 0.1f) << "the master ramps down rather than clicking off";
    EXPECT_EQ(out.back(), 0.0f);
}

TEST(Mixer, FadesInAndOutAndAStopFreesTheVoice) {
    Mixer m;
    std::vector<float> s(kAudioSampleRate / 10, 0.5f);  // 0.1 s, looped
    AudioCommand start = play(s, 1, 7, true);
    start.seconds = 0.2f;  // fade-in
    m.submit(start);
    std::vector<float> out = mix(m, 0.5);
    EXPECT_LT(std::abs(out[2]), 0.01f) << "a fade-in starts from silence";
    EXPECT_NEAR(out[2 * 4800], 0.5f * Mixer::kHeadroom * 0.5f, 0.01f) << "halfway at 0.1 s";
    EXPECT_GT(std::abs(out.back()), 0.3f) << "a loop plays past its length";
    AudioCommand stop;
    stop.type = AudioCommand::Type::Stop;
    stop.voice = 7;
    stop.seconds = 0.05f;
    m.submit(stop);
    out = mix(m, 0.1);
    // Index 200 is frame 100, about 2 ms into a 50 ms fade: roughly 4% quieter than the first
    // frame, yet far from silent.
    EXPECT_GT(std::abs(out[200]), 0.1f);
    EXPECT_LT(std::abs(out[200]), std::abs(out[0]));
    EXPECT_EQ(out.back(), 0.0f);
    EXPECT_EQ(m.activeVoices(), 0);
}

TEST(Mixer, TheInstanceLimitAndStealingKeepTheNewest) {
    Mixer m;
    std::vector<float> s(kAudioSampleRate, 0.1f);
    AudioCommand c = play(s, 3, 0);
    c.maxInstances = 2;
    for (VoiceId v = 1; v <= 6; ++v) {
        c.voice = v;
        m.submit(c);
        // Mixing between submissions lets each play start before the next arrives, so the
        // instances differ in age.
        mix(m, 0.02);
    }
    EXPECT_EQ(m.activeVoices(), 2) << "older instances of the sound made way";
    // Every voice busy with one-shots: a new one takes the oldest; loops are never taken.
    Mixer full;
    std::vector<float> loopWave(kAudioSampleRate, 0.1f);
    full.submit(play(loopWave, 0, 1, true));
    // With the loop this asks for ten voices more than there are, and the loop, started first, is
    // the oldest of them.
    for (VoiceId v = 2; v <= VoiceId(Mixer::kMaxVoices + 10); ++v) full.submit(play(s, std::uint16_t(v), v));
    mix(full, 0.01);
    EXPECT_EQ(full.activeVoices(), Mixer::kMaxVoices);
    AudioCommand stop;
    stop.type = AudioCommand::Type::Stop;
    stop.voice = 1;
    stop.seconds = 0.01f;
    full.submit(stop);
    // The one-shots last 1 s, so none ends by itself here. Had the loop been stolen, stopping
    // voice 1 would find nothing and the count would stay at kMaxVoices.
    mix(full, 0.05);
    EXPECT_EQ(full.activeVoices(), Mixer::kMaxVoices - 1)
        << "the loop was still playing, so stopping it freed one";
}

TEST(Mixer, CommandsCrossThreadsInOrderWithoutLoss) {
    // 200000 items through 64 slots take the indices round the ring thousands of times, so both
    // the full and the empty case come up.
    SpscQueue<std::uint32_t, 64> q;
    constexpr std::uint32_t kCount = 200000;
    std::thread producer([&] {
        for (std::uint32_t i = 0; i < kCount;)
            if (q.push(i)) ++i;
    });
    std::uint32_t expected = 0, item = 0;
    bool inOrder = true;
    while (expected < kCount) {
        if (q.pop(item)) {
            inOrder = inOrder && item == expected;
            ++expected;
        }
    }
    // Joining first means nothing can be pushed any more, so the failed pop below proves the ring
    // is empty.
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_FALSE(q.pop(item));
    // A full ring refuses rather than overwriting; the mixer counts what it dropped.
    Mixer m;
    std::vector<float> s(10, 0.1f);
    std::size_t accepted = 0;
    // Nothing is mixed here, so no slot is freed: the first kQueueSize submissions fit and the
    // last five are refused.
    for (std::size_t i = 0; i < Mixer::kQueueSize + 5; ++i) accepted += m.submit(play(s, 0, 1)) ? 1 : 0;
    EXPECT_EQ(accepted, Mixer::kQueueSize);
    EXPECT_EQ(m.droppedCommands(), 5u);
}

TEST(Mixer, AJingleDucksTheMusicWhileItPlays) {
    Mixer m;
    std::vector<float> music(kAudioSampleRate, 0.25f);
    std::vector<float> silentJingle(kAudioSampleRate / 2, 0.0f);  // 0.5 s: only its effect on the music shows
    m.submit(play(music, 1, 1, true, SoundCategory::Music));
    mix(m, 0.1);
    AudioCommand jingle = play(silentJingle, 2, 2);
    jingle.ducksMusic = true;
    m.submit(jingle);
    std::vector<float> out = mix(m, 0.4);
    const float full = 0.25f * Mixer::kHeadroom;
    EXPECT_NEAR(out.back(), full * Mixer::kDuckedMusic, 1e-3) << "stepped back";
    EXPECT_GT(out[2 * 2400], out.back()) << "gradually, not at once";
    // This brings the time since the jingle began to 0.6 s, past its 0.5 s; the 0.8 s after it
    // leaves room for the music to rise again.
    mix(m, 0.2);  // the jingle ends
    out = mix(m, 0.8);
    EXPECT_NEAR(out.back(), full, 1e-3) << "and comes back after it";
}

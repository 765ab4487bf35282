// Reflection tables and checks of the sound description records.
#include "engine/audio/sound_desc.h"

#include <cmath>
#include <set>

#include "engine/audio/synth.h"
#include "engine/content/validator.h"

namespace anvil {

// Gives the reflection system the names of the audio enums and record fields, and checks a loaded
// sound bank. registerEngineAudioTypes() ties the two together: it registers the bank type and
// hooks validateSoundBank() in as that type's asset check. The validator walks the effects and
// then the music loops, with a Checker for each that appends to a shared list, so one pass goes on
// past the first problem. Several of its limits mirror what synth.cpp clamps or assumes, so the
// two need changing together.
const EnumInfo& reflectEnum(Waveform) {
    return enumNames<Waveform>("Waveform", {{"Sine", Waveform::Sine},
                                            {"Triangle", Waveform::Triangle},
                                            {"Square", Waveform::Square},
                                            {"Saw", Waveform::Saw},
                                            {"Noise", Waveform::Noise}});
}

const EnumInfo& reflectEnum(FilterMode) {
    return enumNames<FilterMode>("FilterMode", {{"None", FilterMode::None},
                                                {"LowPass", FilterMode::LowPass},
                                                {"HighPass", FilterMode::HighPass},
                                                {"BandPass", FilterMode::BandPass}});
}

// Count has no name here: it is the size of the mixer's per-category arrays, not a category.
const EnumInfo& reflectEnum(SoundCategory) {
    return enumNames<SoundCategory>("SoundCategory", {{"Effects", SoundCategory::Effects},
                                                      {"Interface", SoundCategory::Interface},
                                                      {"Music", SoundCategory::Music}});
}

// A new member needs a line here to be reflected, plus a range in Checker::layer() if
// renderLayer() cannot take every value.
void ToneLayer::reflect(TypeBuilder<ToneLayer>& t) {
    t.field("waveform", &ToneLayer::waveform);
    t.field("volume", &ToneLayer::volume);
    t.field("delay", &ToneLayer::delay);
    t.field("duration", &ToneLayer::duration);
    t.field("frequency", &ToneLayer::frequency);
    t.field("frequencyEnd", &ToneLayer::frequencyEnd);
    t.field("glideTime", &ToneLayer::glideTime);
    t.field("dutyCycle", &ToneLayer::dutyCycle);
    t.field("vibratoRate", &ToneLayer::vibratoRate);
    t.field("vibratoDepth", &ToneLayer::vibratoDepth);
    t.field("fmRatio", &ToneLayer::fmRatio);
    t.field("fmDepth", &ToneLayer::fmDepth);
    t.field("fmDecay", &ToneLayer::fmDecay);
    t.field("attack", &ToneLayer::attack);
    t.field("decay", &ToneLayer::decay);
    t.field("sustain", &ToneLayer::sustain);
    t.field("release", &ToneLayer::release);
    t.field("filter", &ToneLayer::filter);
    t.field("cutoff", &ToneLayer::cutoff);
    t.field("cutoffEnd", &ToneLayer::cutoffEnd);
    t.field("resonance", &ToneLayer::resonance);
    t.field("drive", &ToneLayer::drive);
}

// renderSound() reads the name, loop flag, volume, echo fields and layers; the category, jitter,
// instance, interval and ducking fields leave the rendered samples unchanged.
void SoundDesc::reflect(TypeBuilder<SoundDesc>& t) {
    t.field("name", &SoundDesc::name);
    t.field("category", &SoundDesc::category);
    t.field("volume", &SoundDesc::volume);
    t.field("loop", &SoundDesc::loop);
    t.field("pitchJitter", &SoundDesc::pitchJitter);
    t.field("volumeJitter", &SoundDesc::volumeJitter);
    t.field("maxInstances", &SoundDesc::maxInstances);
    t.field("minInterval", &SoundDesc::minInterval);
    t.field("echoDelay", &SoundDesc::echoDelay);
    t.field("echoFeedback", &SoundDesc::echoFeedback);
    t.field("echoMix", &SoundDesc::echoMix);
    t.field("ducksMusic", &SoundDesc::ducksMusic);
    t.field("layers", &SoundDesc::layers);
}

void MusicTrack::reflect(TypeBuilder<MusicTrack>& t) {
    t.field("name", &MusicTrack::name);
    t.field("instrument", &MusicTrack::instrument);
    t.field("volume", &MusicTrack::volume);
    t.field("notes", &MusicTrack::notes);
}

void MusicDesc::reflect(TypeBuilder<MusicDesc>& t) {
    t.field("name", &MusicDesc::name);
    t.field("tempo", &MusicDesc::tempo);
    t.field("stepsPerBeat", &MusicDesc::stepsPerBeat);
    t.field("volume", &MusicDesc::volume);
    t.field("tracks", &MusicDesc::tracks);
}

void SoundBank::reflect(TypeBuilder<SoundBank>& t) {
    t.field("sounds", &SoundBank::sounds);
    t.field("music", &SoundBank::music);
}

namespace {

// Collects problems for one sound or loop, naming it and the field.
struct Checker {
    const std::string& file;
    ContentErrors& errors;
    std::string object;

    void fail(const std::string& field, const std::string& message) {
        errors.push_back({file, object, field, message});
    }
    void range(const std::string& field, float v, float lo, float hi) {
        // Both ends are allowed. NaN makes both comparisons false, so without isfinite() it would
        // pass as in range.
        if (!std::isfinite(v) || v < lo || v > hi)
            fail(field, "must be between " + trim(lo) + " and " + trim(hi) + ", got " + trim(v));
    }
    static std::string trim(float v) {
        std::string s = std::to_string(v);
        // std::to_string() gives six decimals: 0.050000 becomes 0.05, and 20.000000 loses its
        // zeros and then the point. Text without a point is left alone, or 20000 would shrink to
        // 2.
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0') s.pop_back();
            if (s.back() == '.') s.pop_back();
        }
        return s;
    }

    void layer(const ToneLayer& l, const std::string& f, bool instrument) {
        range(f + ".volume", l.volume, 0, 4);
        // An instrument's delay, duration and pitch are replaced for each note in renderMusic(),
        // so these limits apply to effects alone.
        if (!instrument) {
            range(f + ".delay", l.delay, 0, 10);
            range(f + ".duration", l.duration, 0.001f, 30);
            range(f + ".frequency", l.frequency, 1, 20000);
        } else {
            // 0 is allowed because renderMusic() divides by this frequency only when it is above
            // 0.
            range(f + ".frequency", l.frequency, 0, 20000);
        }
        if (l.frequencyEnd != 0) range(f + ".frequencyEnd", l.frequencyEnd, 1, 20000);
        range(f + ".glideTime", l.glideTime, 0, 30);
        range(f + ".dutyCycle", l.dutyCycle, 0.05f, 0.95f);
        range(f + ".vibratoRate", l.vibratoRate, 0, 50);
        range(f + ".vibratoDepth", l.vibratoDepth, -12, 12);
        range(f + ".fmRatio", l.fmRatio, 0, 32);
        range(f + ".fmDepth", l.fmDepth, 0, 50);
        range(f + ".fmDecay", l.fmDecay, 0, 30);
        range(f + ".attack", l.attack, 0, 10);
        range(f + ".decay", l.decay, 0, 30);
        range(f + ".sustain", l.sustain, 0, 1);
        range(f + ".release", l.release, 0, 10);
        // The lower limit also keeps the divisor of the sweep's cutoffEnd / cutoff ratio above
        // zero.
        range(f + ".cutoff", l.cutoff, 20, 20000);
        if (l.cutoffEnd != 0) range(f + ".cutoffEnd", l.cutoffEnd, 20, 20000);
        range(f + ".resonance", l.resonance, 0.5f, 20);
        range(f + ".drive", l.drive, 0, 10);
        // With a duration of 0.2 s and a release of 0.3 s the layer would begin at two thirds of
        // its level. Instruments are exempt, as renderMusic() adds the release to each note's
        // length.
        if (!instrument && l.release > l.duration)
            fail(f + ".release", "is longer than the layer's duration (" + trim(l.duration) + " s)");
    }
};

}  // namespace

void validateSoundBank(const SoundBank& bank, const std::string& file, ContentErrors& errors) {
    // One set serves both lists, so an effect and a music loop cannot share a name either.
    std::set<std::string> names;
    for (std::size_t i = 0; i < bank.sounds.size(); ++i) {
        const SoundDesc& s = bank.sounds[i];
        const std::string f = "sounds[" + std::to_string(i) + "]";
        Checker c{file, errors, s.name};
        if (s.name.empty())
            c.fail(f + ".name", "a sound needs a name");
        else if (!names.insert(s.name).second)
            c.fail(f + ".name", "the name \"" + s.name + "\" is used twice");
        // The mixer ducks the whole Music category, so a jingle placed there would turn itself
        // down.
        if (s.category == SoundCategory::Music)
            c.fail(f + ".category", "effects play as Effects or Interface; music is under \"music\"");
        c.range(f + ".volume", s.volume, 0, 4);
        c.range(f + ".pitchJitter", s.pitchJitter, 0, 12);
        c.range(f + ".volumeJitter", s.volumeJitter, 0, 1);
        // The limit fits the 8-bit field of AudioCommand, where 0 would mean no limit, and stays
        // below the pool of 48 voices.
        if (s.maxInstances < 1 || s.maxInstances > 32)
            c.fail(f + ".maxInstances", "must be between 1 and 32, got " + std::to_string(s.maxInstances));
        c.range(f + ".minInterval", s.minInterval, 0, 10);
        c.range(f + ".echoDelay", s.echoDelay, 0, 2);
        c.range(f + ".echoFeedback", s.echoFeedback, 0, 0.9f);
        c.range(f + ".echoMix", s.echoMix, 0, 1);
        if (s.layers.empty()) c.fail(f + ".layers", "a sound needs at least one layer");
        for (std::size_t k = 0; k < s.layers.size(); ++k)
            c.layer(s.layers[k], f + ".layers[" + std::to_string(k) + "]", false);
        if (s.loop) {
            // At 0.2 s the 50 ms crossfade in renderSound() is exactly the quarter of the buffer
            // it may use.
            float longest = 0;
            for (const ToneLayer& l : s.layers) longest = std::max(longest, l.delay + l.duration);
            if (longest < 0.2f)
                c.fail(f + ".layers", "a looping sound needs at least 0.2 s of layers to loop over");
        }
    }
    for (std::size_t i = 0; i < bank.music.size(); ++i) {
        const MusicDesc& m = bank.music[i];
        const std::string f = "music[" + std::to_string(i) + "]";
        Checker c{file, errors, m.name};
        if (m.name.empty())
            c.fail(f + ".name", "a music loop needs a name");
        else if (!names.insert(m.name).second)
            c.fail(f + ".name", "the name \"" + m.name + "\" is used twice");
        c.range(f + ".tempo", m.tempo, 20, 300);
        if (m.stepsPerBeat < 1 || m.stepsPerBeat > 16)
            c.fail(f + ".stepsPerBeat", "must be between 1 and 16, got " + std::to_string(m.stepsPerBeat));
        c.range(f + ".volume", m.volume, 0, 4);
        if (m.tracks.empty()) c.fail(f + ".tracks", "a music loop needs at least one track");
        std::vector<int> steps(m.tracks.size(), 0);
        int longest = 0;
        for (std::size_t k = 0; k < m.tracks.size(); ++k) {
            const MusicTrack& t = m.tracks[k];
            const std::string tf = f + ".tracks[" + std::to_string(k) + "]";
            c.layer(t.instrument, tf + ".instrument", true);
            c.range(tf + ".volume", t.volume, 0, 4);
            std::vector<NoteEvent> events;
            std::string error;
            // Just the step count and the error matter here; the events are thrown away. Text of
            // bars and spaces alone parses without error but has 0 steps, hence the second test.
            if (!parseNotes(t.notes, events, steps[k], error))
                c.fail(tf + ".notes", error);
            else if (steps[k] == 0)
                c.fail(tf + ".notes", "a track needs at least one step");
            longest = std::max(longest, steps[k]);
        }
        // Checking goes on after a bad stepsPerBeat, so a 0 already reported must not reach the
        // division below.
        const int spb = std::max(1, int(m.stepsPerBeat));
        // Rounded up to a whole beat exactly as in renderMusic(): 30 steps at 4 per beat make a
        // loop of 32.
        const int loop = (longest + spb - 1) / spb * spb;
        // Patterns repeat to fill the loop. In 32 steps a pattern of 8 fits four times, while one
        // of 6 would start its sixth pass at step 30 and spill over onto the loop's start. Zero
        // steps are skipped to keep the remainder defined.
        for (std::size_t k = 0; k < m.tracks.size(); ++k)
            if (steps[k] > 0 && loop % steps[k] != 0)
                c.fail(f + ".tracks[" + std::to_string(k) + "].notes",
                       "the pattern has " + std::to_string(steps[k]) +
                           " steps, which does not divide the loop's " + std::to_string(loop));
    }
}

void registerEngineAudioTypes(TypeRegistry& registry) {
    registry.addDataAsset<SoundBank>();
    // ContentChecks is global while the registry is passed in: each registry needs the type, but a
    // second call must not add the check again.
    static bool checksAdded = false;
    if (!checksAdded) {
        checksAdded = true;
        ContentChecks::global().addAssetCheck(
            std::string(SoundBank::staticTypeName()), [](const LoadedDataAsset& a, ContentErrors& errors) {
                validateSoundBank(static_cast<const SoundBank&>(*a.asset), a.path + ".json", errors);
            });
    }
}

}  // namespace anvil

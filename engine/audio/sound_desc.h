// Sound descriptions: what a synthesised effect or music loop is made of, as reflected records, so
// that a sound bank is a data asset a designer tunes in JSON. An effect is a few tone layers
// (oscillator or noise, pitch glide, vibrato, FM, envelope, filter sweep, drive), each starting at
// its own delay, plus an optional echo. A music loop is a tempo and tracks of notes ("C4 - E4 .")
// played by a tone layer used as the instrument. synth.h turns both into sample buffers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/content_error.h"
#include "engine/content/reflect.h"

namespace anvil {

enum class Waveform : std::uint8_t { Sine, Triangle, Square, Saw, Noise };
enum class FilterMode : std::uint8_t { None, LowPass, HighPass, BandPass };
// Each category has its own volume in the mixer (Master scales them all).
enum class SoundCategory : std::uint8_t { Effects, Interface, Music, Count };

const EnumInfo& reflectEnum(Waveform);
const EnumInfo& reflectEnum(FilterMode);
const EnumInfo& reflectEnum(SoundCategory);

// One voice of an effect, or the instrument of a music track (then `delay`, `duration` and
// `frequency` come from each note).
struct ToneLayer {
    Waveform waveform = Waveform::Sine;
    float volume = 1.0f;
    float delay = 0.0f;         // seconds from the start of the sound
    float duration = 0.2f;      // seconds, release included
    float frequency = 440.0f;   // Hz at the start (noise: ignored)
    float frequencyEnd = 0.0f;  // Hz the pitch glides to (0: no glide)
    float glideTime = 0.0f;     // seconds of the glide (0: the whole layer), exponential in pitch
    float dutyCycle = 0.5f;     // square wave: fraction of the period that is high
    float vibratoRate = 0.0f;   // Hz
    float vibratoDepth = 0.0f;  // semitones
    float fmRatio = 0.0f;       // sine modulator frequency as a multiple of the carrier (0: no FM)
    float fmDepth = 0.0f;       // modulation index at the start
    float fmDecay = 0.0f;       // seconds for the index to fall to 37% (0: constant)
    float attack = 0.005f;      // seconds, linear rise
    float decay = 0.1f;         // seconds for the level to fall from 1 towards `sustain` (exponential)
    float sustain = 0.0f;       // level held after the decay (0..1)
    float release = 0.05f;      // seconds at the end of `duration` fading to silence
    FilterMode filter = FilterMode::None;
    float cutoff = 2000.0f;  // Hz at the start
    float cutoffEnd = 0.0f;  // Hz at the end of the layer (0: no sweep), exponential
    float resonance = 0.7f;  // filter Q (0.5 .. 20)
    float drive = 0.0f;      // soft saturation (0: clean) for punch and grit

    static void reflect(TypeBuilder<ToneLayer>& t);
};

struct SoundDesc {
    std::string name;
    SoundCategory category = SoundCategory::Effects;
    float volume = 1.0f;
    bool loop = false;              // loops until stopped (beams, hums); the end is crossfaded into the start
    float pitchJitter = 0.0f;       // semitones of random pitch change per play (both ways)
    float volumeJitter = 0.0f;      // fraction of random volume change per play (downwards)
    std::int32_t maxInstances = 4;  // more plays at once steal the oldest of this sound
    float minInterval = 0.02f;      // seconds: a second play sooner than this is dropped
    float echoDelay = 0.0f;         // seconds (0: no echo)
    float echoFeedback = 0.3f;      // 0..0.9
    float echoMix = 0.3f;           // 0..1
    bool ducksMusic = false;        // the music steps back while it plays (jingles)
    std::vector<ToneLayer> layers;

    static void reflect(TypeBuilder<SoundDesc>& t);
};

struct MusicTrack {
    std::string name;
    ToneLayer instrument;
    float volume = 1.0f;
    // One token a step, separated by spaces: a note ("C4", "F#3", "Bb2"), a chord of notes joined
    // by '+' ("C3+E3+G3"), "." a rest, "-" holds the note before; "|" marks bars and is ignored.
    // A pattern shorter than the loop repeats.
    std::string notes;

    static void reflect(TypeBuilder<MusicTrack>& t);
};

struct MusicDesc {
    std::string name;
    float tempo = 90.0f;  // beats per minute
    std::int32_t stepsPerBeat = 4;
    float volume = 1.0f;
    std::vector<MusicTrack> tracks;

    static void reflect(TypeBuilder<MusicDesc>& t);
};

// The data asset: every effect and music loop of a game, by name.
class SoundBank : public DataAsset {
    ANVIL_DATA_ASSET(SoundBank)
public:
    std::vector<SoundDesc> sounds;
    std::vector<MusicDesc> music;

    static void reflect(TypeBuilder<SoundBank>& t);
};

// Rules the reflection cannot express: ranges, unique names, note tokens. Each problem names the
// file (as given), the sound or loop as the object ("coin") and the field ("sounds[3].layers[0].attack").
void validateSoundBank(const SoundBank& bank, const std::string& file, ContentErrors& errors);

void registerEngineAudioTypes(TypeRegistry& registry);

}  // namespace anvil

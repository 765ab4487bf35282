// Offline synthesis: renders a SoundDesc or a MusicDesc into a mono sample buffer once, when a
// bank is loaded, so the audio thread only reads samples. Deterministic: the noise generator is
// seeded per layer, never from the game's random source.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/sound_desc.h"

namespace anvil {

inline constexpr int kAudioSampleRate = 48000;

struct SampleBuffer {
    std::vector<float> samples;  // mono, kAudioSampleRate
    bool loop = false;
    float seconds() const { return float(samples.size()) / kAudioSampleRate; }
};

// One note of a parsed track: the step it starts on, its length in steps and its pitch.
struct NoteEvent {
    int step = 0;
    int steps = 1;
    float frequency = 0;
};

// "A4" -> 440, "C#5", "Db3", "C-1" .. "G9". Returns 0 for anything else.
float noteFrequency(std::string_view name);
// Parses a track's notes (see MusicTrack::notes). Returns false with the bad token in `error`.
bool parseNotes(std::string_view text, std::vector<NoteEvent>& events, int& steps, std::string& error);

// Renders one layer into `out` (added, starting at sample `offset`; the buffer grows as needed).
void renderLayer(const ToneLayer& layer, std::vector<float>& out, std::size_t offset, std::uint32_t seed);
SampleBuffer renderSound(const SoundDesc& sound);
// The loop as long as its longest track (whole beats); notes ringing past the end wrap to the
// start so the loop is seamless.
SampleBuffer renderMusic(const MusicDesc& music);

}  // namespace anvil

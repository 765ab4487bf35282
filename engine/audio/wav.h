// WAV files of rendered sound (16-bit PCM), for the developer tool that writes a bank out and for
// checking waveforms outside the game. The game itself never reads or writes them.
#pragma once

#include <string>
#include <vector>

namespace anvil {

// `samples` holds `channels` interleaved floats a frame (-1..1, clamped). False with the reason.
bool writeWav(const std::string& path, const std::vector<float>& samples, int channels, int sampleRate,
              std::string* error);

}  // namespace anvil

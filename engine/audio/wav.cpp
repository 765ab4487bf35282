// Writing rendered sound as 16-bit PCM WAV files.
#include "engine/audio/wav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace anvil {

namespace {
// Shifting puts the lowest byte first whatever the host's byte order, as RIFF requires: 0x00010203
// goes out as 03 02 01 00.
void put32(std::ofstream& f, std::uint32_t v) {
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    f.write(b, 4);
}
void put16(std::ofstream& f, std::uint16_t v) {
    const char b[2] = {char(v), char(v >> 8)};
    f.write(b, 2);
}
}  // namespace

bool writeWav(const std::string& path, const std::vector<float>& samples, int channels, int sampleRate,
              std::string* error) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        if (error) *error = "cannot write " + path;
        return false;
    }
    const std::uint32_t data = std::uint32_t(samples.size() * 2);
    f.write("RIFF", 4);
    // The RIFF size leaves out the first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for the
    // data header make 36, so 100 samples give 236.
    put32(f, 36 + data);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, 1);  // PCM
    put16(f, std::uint16_t(channels));
    put32(f, std::uint32_t(sampleRate));
    put32(f, std::uint32_t(sampleRate * channels * 2));
    put16(f, std::uint16_t(channels * 2));
    put16(f, 16);
    f.write("data", 4);
    put32(f, data);
    // Clamping before rounding keeps loud samples from wrapping around: 1.5 becomes 32767, and -1
    // becomes -32767, so -32768 does not occur.
    for (float s : samples)
        put16(f, std::uint16_t(std::int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
    if (!f.good()) {
        if (error) *error = "write to " + path + " failed";
        return false;
    }
    return true;
}

}  // namespace anvil

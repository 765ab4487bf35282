// render-sounds [--assets D] [--bank PATH] [--mix A+B+...] OUT_DIR [NAME...]: renders the sound
// bank's effects and music loops (all, or the named ones) to 16-bit WAV files in OUT_DIR and prints
// each one's length, peak and loudness, so a designer can listen to a change without running the
// game. --mix plays the named sounds together through the game's mixer (limiter included) into
// OUT_DIR/A+B.wav. Exit status 0, 1 when the bank does not load, a name is unknown or a file cannot
// be written, 2 on a bad command line.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/audio/audio_module.h"
#include "engine/audio/wav.h"
#include "engine/content/asset_database.h"
#include "tools/register_all_types.h"

namespace {
const char* kUsage =
    "usage: render-sounds [--assets D] [--bank PATH] [--mix A+B+...] OUT_DIR [NAME...]\n"
    "Writes OUT_DIR/<name>.wav for every sound and music loop of the bank (default data/SoundBank\n"
    "under the asset root assets), or only the named ones, and prints length, peak and RMS.\n"
    "--mix A+B: instead, the named sounds started together and mixed (stereo) into OUT_DIR/A+B.wav.\n";

// RMS is taken over every float in the vector, so an interleaved stereo mix yields one figure for
// both channels together. A steady level of 0.5 gives a peak of 0.500 and 20 * log10(0.5), about
// -6.0 dB.
void printStats(const std::string& name, const std::vector<float>& s, double seconds, bool loop) {
    double peak = 0, sum = 0;
    for (float v : s) {
        peak = std::max(peak, double(std::abs(v)));
        sum += double(v) * v;
    }
    double rms = s.empty() ? 0 : std::sqrt(sum / double(s.size()));
    // Silence has no finite logarithm, so an RMS of zero prints as -999.0 and the column stays
    // numeric.
    std::printf("%-16s %8.3f %8.3f %8.1f%s\n", name.c_str(), seconds, peak,
                rms > 0 ? 20 * std::log10(rms) : -999.0, loop ? "  loop" : "");
}
}  // namespace

// With --mix the function returns before the per-sound loop, so any NAME arguments have no effect
// in that mode.
int main(int argc, char** argv) {
    std::string assets = "assets", bank = "data/SoundBank", out, mixNames;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // An option counts only when a value follows it. A trailing "--bank" fails this test,
        // falls to the dash branch below and ends with status 2.
        if ((a == "--assets" || a == "--bank" || a == "--mix") && i + 1 < argc) {
            (a == "--assets" ? assets : a == "--bank" ? bank : mixNames) = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "render-sounds: unexpected argument \"%s\"\n%s", a.c_str(), kUsage);
            return 2;
        } else if (out.empty()) {
            out = a;
        } else {
            names.push_back(a);
        }
    }
    if (out.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    anvil::TypeRegistry& registry = anvil::TypeRegistry::global();
    tools::registerAllContentTypes(registry);
    anvil::AssetDatabase db(assets, registry);
    anvil::ContentErrors errors;
    auto data = db.loadData<anvil::SoundBank>(bank, errors);
    anvil::AudioModule audio;
    if (data) audio.loadBank(*data, bank + ".json", errors);
    if (!errors.empty()) {
        std::fprintf(stderr, "%s\n", anvil::joinErrors(errors).c_str());
        return 1;
    }
    std::error_code ec;
    // The error_code overload does not throw. A directory that could not be made shows up later as
    // a failed WAV write.
    std::filesystem::create_directories(out, ec);
    int status = 0;
    std::printf("%-16s %8s %8s %8s\n", "sound", "seconds", "peak", "rms dB");
    if (!mixNames.empty()) {
        double seconds = 0.1;
        // Splits on '+': for "A+B" the first pass takes "A" and moves start to 2, the second finds
        // no plus, takes "B" and breaks. The <= lets a trailing '+' produce an empty name, which
        // is looked up like the others.
        for (std::size_t start = 0; start <= mixNames.size();) {
            std::size_t plus = mixNames.find('+', start);
            std::string name =
                mixNames.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
            const int id = audio.find(name);
            if (id < 0) {
                std::fprintf(stderr, "render-sounds: the bank has no sound named \"%s\"\n", name.c_str());
                return 1;
            }
            // Nothing is rendered until every name has been started, so all the voices begin at
            // the same point of the mix.
            audio.play(id);
            // The length follows the longest sound, capped at 10 seconds so that a long loop stays
            // short, plus a 0.1 second tail. Sounds of 0.5 and 14 seconds give 0.6 and then 10.1.
            seconds = std::max(seconds, std::min(double(audio.buffer(id)->seconds()), 10.0) + 0.1);
            if (plus == std::string::npos) break;
            start = plus + 1;
        }
        // The cast cuts to whole frames before doubling, so the buffer always holds complete left
        // and right pairs. render counts frames, not floats, hence the division by two below.
        std::vector<float> mix(std::size_t(seconds * anvil::kAudioSampleRate) * 2);
        audio.render(mix.data(), int(mix.size() / 2));
        printStats(mixNames, mix, seconds, false);
        std::string error;
        if (!anvil::writeWav((std::filesystem::path(out) / (mixNames + ".wav")).string(), mix, 2,
                             anvil::kAudioSampleRate, &error)) {
            std::fprintf(stderr, "render-sounds: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    for (int i = 0; i < audio.soundCount(); ++i) {
        std::string name(audio.nameOf(i));
        // An empty list selects everything. Output follows the bank's order, and a name given
        // twice is still written once.
        if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) continue;
        const anvil::SampleBuffer& b = *audio.buffer(i);
        printStats(name, b.samples, b.seconds(), b.loop);
        std::string error;
        if (!anvil::writeWav((std::filesystem::path(out) / (name + ".wav")).string(), b.samples, 1,
                             anvil::kAudioSampleRate, &error)) {
            std::fprintf(stderr, "render-sounds: %s\n", error.c_str());
            // One failed write is remembered in the exit status while the remaining sounds are
            // still written.
            status = 1;
        }
    }
    return status;
}

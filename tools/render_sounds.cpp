// render-sounds [--assets D] [--bank PATH] OUT_DIR [NAME...]: renders the sound bank's effects and
// music loops (all, or the named ones) to 16-bit WAV files in OUT_DIR and prints each one's length,
// peak and loudness, so a designer can listen to a change without running the game. Exit status 0,
// 1 when the bank does not load or a file cannot be written, 2 on a bad command line.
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
    "usage: render-sounds [--assets D] [--bank PATH] OUT_DIR [NAME...]\n"
    "Writes OUT_DIR/<name>.wav for every sound and music loop of the bank (default data/SoundBank\n"
    "under the asset root assets), or only the named ones, and prints length, peak and RMS.\n";
}

int main(int argc, char** argv) {
    std::string assets = "assets", bank = "data/SoundBank", out;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if ((a == "--assets" || a == "--bank") && i + 1 < argc) {
            (a == "--assets" ? assets : bank) = argv[++i];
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
    std::filesystem::create_directories(out, ec);
    int status = 0;
    std::printf("%-16s %8s %8s %8s\n", "sound", "seconds", "peak", "rms dB");
    for (int i = 0; i < audio.soundCount(); ++i) {
        std::string name(audio.nameOf(i));
        if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) continue;
        const anvil::SampleBuffer& b = *audio.buffer(i);
        double peak = 0, sum = 0;
        for (float s : b.samples) {
            peak = std::max(peak, double(std::abs(s)));
            sum += double(s) * s;
        }
        double rms = b.samples.empty() ? 0 : std::sqrt(sum / double(b.samples.size()));
        std::printf("%-16s %8.3f %8.3f %8.1f%s\n", name.c_str(), b.seconds(), peak,
                    rms > 0 ? 20 * std::log10(rms) : -999.0, b.loop ? "  loop" : "");
        std::string error;
        if (!anvil::writeWav((std::filesystem::path(out) / (name + ".wav")).string(), b.samples, 1,
                             anvil::kAudioSampleRate, &error)) {
            std::fprintf(stderr, "render-sounds: %s\n", error.c_str());
            status = 1;
        }
    }
    return status;
}

// Fuzz target: the recording reader (--replay). Each input is a recording file's text; the reader
// either refuses it with "line N: ..." or accepts it, and an accepted recording must write out
// and read back to the very same text (so a replay of a replay plays the same).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/recording.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto r = app::parseRecording(text, error);
    if (!r) {
        if (error.rfind("line ", 0) != 0) std::abort();  // every refusal names its line
        return 0;
    }
    const std::string written = app::writeRecording(*r);
    auto back = app::parseRecording(written, error);
    if (!back || app::writeRecording(*back) != written) std::abort();
    return 0;
}

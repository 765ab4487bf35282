// Fuzz target: what the services read out of a collector's answer. The input is, at once, the
// body of a 400 from each service (the refused events it names must be events of the batch), a
// 429 from Amplitude (throttled or not), GameAnalytics' answer to the init call (a server time
// the clock can be corrected by, or none), a Retry-After header (a pause of zero or more seconds,
// or none) and an os-release file (a short printable name and version).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/service_documents.h"
#include "services/service_event.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Korvel::detail;
    const std::string text(reinterpret_cast<const char*>(data), size);
    static const std::string kSent =
        R"([{"category":"design","event_id":"LevelStart:level1"},{"category":"user"},{"category":"design","event_id":"GameStarted"}])";
    for (unsigned service : {unsigned(Korvel::kTargetAmplitude), unsigned(Korvel::kTargetGameAnalytics)})
        for (std::size_t i : RefusedEvents(service, text, kSent, 3))
            if (i >= 3) std::abort();
    (void)AmplitudeSaysThrottled(text);
    const InitAnswer init = ReadInitAnswer(text);
    if (init.serverTs != 0 && (init.serverTs <= 1000000000 || init.serverTs >= 4102444800)) std::abort();
    const double pause = RetryAfterSeconds(text.substr(0, 200), 1799000000);
    if (!(pause == -1 || pause >= 0)) std::abort();
    std::string name = "Linux", version = "0";
    ReadOsRelease(text, name, version);
    if (name.empty() || name.size() > 40 || version.size() > 40) std::abort();
    for (char c : name + version)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) std::abort();
    return 0;
}

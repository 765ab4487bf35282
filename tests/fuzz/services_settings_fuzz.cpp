// Fuzz target: the services settings reader (services.json or --services FILE). Whatever the file
// holds, the reader must give settings the delivery can run with (every timing and size within
// its range, a game key that cannot change a request's path), name the file in every problem,
// and keep the keys it read out of every text that passes through Redact.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/services_settings.h"

namespace {
bool InRange(double v, double lo, double hi) {
    return v >= lo && v <= hi;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Korvel::SettingsReadResult r = Korvel::ReadServicesSettings(text, "services.json");
    const Korvel::ServicesSettings& s = r.settings;
    for (const auto& m : r.errors)
        if (m.rfind("services.json: ", 0) != 0) std::abort();
    for (const auto& m : r.warnings)
        if (m.rfind("services.json: ", 0) != 0) std::abort();
    if (!InRange(s.retryBaseSeconds, 0.001, 3600) || !InRange(s.retryMaxSeconds, s.retryBaseSeconds, 86400) ||
        !InRange(s.timeoutSeconds, 0.01, 600) || !InRange(s.quitFlushSeconds, 0, 60) || s.batchSize < 1 ||
        s.batchSize > 2000 || s.maxStoredEvents < 1 || s.maxStoredEvents > 10000000)
        std::abort();
    if (s.gameKey.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") !=
        std::string::npos)
        std::abort();
    // A key made of stars cannot be told from the mask itself; every other one must be gone.
    for (const std::string* secret : {&s.amplitudeApiKey, &s.gameKey, &s.secretKey}) {
        if (secret->empty() || secret->find('*') != std::string::npos) continue;
        for (const auto* list : {&r.errors, &r.warnings})
            for (const auto& m : *list)
                if (s.Redact(m).find(*secret) != std::string::npos) std::abort();
        const std::string probe = "answer " + *secret + " and " + *secret + std::string(text);
        if (s.Redact(probe).find(*secret) != std::string::npos) std::abort();
    }
    return 0;
}

// Fuzz target: the remote values, as the collector serves them and as their cache holds them
// (remote_config.json). The reader either refuses the document with a reason or gives every
// member's text and type, and its compact text reads back to the same values; each value is then
// checked against entries of each kind a scene declares (a whole number with a range, a number,
// true or false, a string, an A/B test), and a value that does not fit is named by its key.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/remote_config.h"
#include "services/service_documents.h"

using Korvel::RemoteConfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Korvel::detail::RemoteValues values;
    std::string why;
    if (!Korvel::detail::ReadRemoteValues(text, values, why)) {
        if (why.empty()) std::abort();
        return 0;
    }
    Korvel::detail::RemoteValues again;
    if (!Korvel::detail::ReadRemoteValues(values.content, again, why) || again.values != values.values ||
        again.kinds != values.kinds || again.content != values.content)
        std::abort();
    for (const auto& [key, value] : values.values) {
        const std::string& kind = values.kinds.at(key);
        const RemoteConfig::ConfigItem entries[] = {
            {RemoteConfig::Kind::Config, key, "3", false, {}, "0", "10"},
            {RemoteConfig::Kind::Config, key, "0.5", false, {}, "-1", ""},
            {RemoteConfig::Kind::Config, key, "true", false, {}, "", ""},
            {RemoteConfig::Kind::Config, key, "hard", false, {}, "", ""},
            {RemoteConfig::Kind::ABTest, key, "grid", false, {}, "", ""},
        };
        for (const RemoteConfig::ConfigItem& entry : entries) {
            const std::string problem = RemoteConfig::CheckValueAgainst(entry, kind, value);
            if (!problem.empty() && problem.find("`" + key + "`") != 0) std::abort();
            // What fits is what the game can use as it is.
            if (problem.empty() && entry.defaultValue == "3" && kind != "integer") std::abort();
            if (problem.empty() && entry.kind == RemoteConfig::Kind::ABTest && kind != "string") std::abort();
        }
    }
    return 0;
}

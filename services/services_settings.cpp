#include "services/services_settings.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/content/json_keys.h"

namespace Korvel {

namespace {

using nlohmann::json;

struct Reader {
    std::string source;
    SettingsReadResult& out;

    void error(const std::string& aKey, const std::string& aWhat) {
        out.errors.push_back(source + ": " + aKey + ": " + aWhat);
    }

    void str(const json& aObj, const char* aName, const std::string& aPath, std::string& aValue) {
        auto it = aObj.find(aName);
        if (it == aObj.end()) return;
        if (!it->is_string()) return error(aPath, "must be a string");
        aValue = it->get<std::string>();
    }
    void number(const json& aObj, const char* aName, const std::string& aPath, double aMin, double aMax,
                double& aValue) {
        auto it = aObj.find(aName);
        if (it == aObj.end()) return;
        if (!it->is_number()) return error(aPath, "must be a number");
        const double v = it->get<double>();
        if (!(v >= aMin && v <= aMax))
            return error(aPath, "must be between " + fmt(aMin) + " and " + fmt(aMax));
        aValue = v;
    }
    void integer(const json& aObj, const char* aName, const std::string& aPath, int aMin, int aMax,
                 int& aValue) {
        auto it = aObj.find(aName);
        if (it == aObj.end()) return;
        if (!it->is_number_integer()) return error(aPath, "must be a whole number");
        const auto v = it->get<long long>();
        if (v < aMin || v > aMax)
            return error(aPath, "must be between " + std::to_string(aMin) + " and " + std::to_string(aMax));
        aValue = static_cast<int>(v);
    }
    static std::string fmt(double v) {
        std::ostringstream s;
        s << v;
        return s.str();
    }
    void unknownKeys(const json& aObj, const std::string& aPrefix,
                     std::initializer_list<const char*> aKnown) {
        for (auto it = aObj.begin(); it != aObj.end(); ++it) {
            bool known = false;
            for (const char* k : aKnown) known = known || it.key() == k;
            if (!known) out.warnings.push_back(source + ": " + aPrefix + it.key() + ": unknown key, ignored");
        }
    }
    // A service section: an object, or false for a service the build does not use.
    const json* section(const json& aRoot, const char* aName, bool& aUse) {
        auto it = aRoot.find(aName);
        if (it == aRoot.end()) return nullptr;
        if (it->is_boolean()) {
            aUse = it->get<bool>();
            return nullptr;
        }
        if (!it->is_object()) {
            error(aName, "must be an object (or false)");
            return nullptr;
        }
        return &*it;
    }
};

}  // namespace

std::string ServicesSettings::Redact(std::string_view aText) const {
    std::string s(aText);
    for (const std::string* secret : {&amplitudeApiKey, &gameKey, &secretKey}) {
        if (secret->empty()) continue;
        for (std::size_t p = s.find(*secret); p != std::string::npos; p = s.find(*secret, p + 3))
            s.replace(p, secret->size(), "***");
    }
    return s;
}

SettingsReadResult ReadServicesSettings(std::string_view aText, std::string_view aSource) {
    SettingsReadResult result;
    Reader r{std::string(aSource), result};
    json root;
    try {
        root = json::parse(aText.begin(), aText.end());
    } catch (const json::parse_error& e) {
        // Only the position: the parser's own message quotes the text around it, which may be a key.
        result.errors.push_back(r.source + ": not valid JSON (at byte " + std::to_string(e.byte) +
                                "); no service is used");
        return result;
    } catch (const json::exception&) {
        // A number too large for any type ("1e999"): the parser reports no position for it.
        result.errors.push_back(r.source + ": not valid JSON (a number out of range); no service is used");
        return result;
    }
    if (!root.is_object()) {
        result.errors.push_back(r.source + ": must hold a JSON object; no service is used");
        return result;
    }
    ServicesSettings& s = result.settings;
    for (const std::string& key : anvil::duplicateJsonKeys(aText))  // the parser keeps the last one
        result.warnings.push_back(r.source + ": " + key + ": given more than once; the last one is used");
    r.unknownKeys(root, "", {"analytics", "amplitude", "gameAnalytics", "remoteConfig", "delivery"});
    if (auto it = root.find("analytics"); it != root.end()) {
        if (it->is_boolean())
            s.analytics = it->get<bool>();
        else
            r.error("analytics", "must be true or false");
    }
    if (const json* a = r.section(root, "amplitude", s.useAmplitude)) {
        r.unknownKeys(*a, "amplitude.", {"apiKey", "url"});
        r.str(*a, "apiKey", "amplitude.apiKey", s.amplitudeApiKey);
        r.str(*a, "url", "amplitude.url", s.amplitudeUrl);
        if (!s.amplitudeApiKey.empty() && s.amplitudeUrl.empty())
            result.warnings.push_back(r.source + ": amplitude.url: missing, so Amplitude receives nothing");
    }
    if (const json* g = r.section(root, "gameAnalytics", s.useGameAnalytics)) {
        r.unknownKeys(*g, "gameAnalytics.", {"gameKey", "secretKey", "url"});
        r.str(*g, "gameKey", "gameAnalytics.gameKey", s.gameKey);
        r.str(*g, "secretKey", "gameAnalytics.secretKey", s.secretKey);
        r.str(*g, "url", "gameAnalytics.url", s.gameAnalyticsUrl);
        if (!s.gameKey.empty() && s.gameAnalyticsUrl.empty())
            result.warnings.push_back(r.source +
                                      ": gameAnalytics.url: missing, so GameAnalytics receives nothing");
        if (!s.gameKey.empty() && s.secretKey.empty())
            result.warnings.push_back(
                r.source + ": gameAnalytics.secretKey: missing, so GameAnalytics receives nothing");
        // The game key becomes a path segment of every request: it may not change the path.
        if (s.gameKey.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_") !=
            std::string::npos) {
            r.error("gameAnalytics.gameKey", "may hold only letters, digits, '-' and '_'");
            s.gameKey.clear();
        }
    }
    bool useRemote = true;
    if (const json* rc = r.section(root, "remoteConfig", useRemote)) {
        r.unknownKeys(*rc, "remoteConfig.", {"url"});
        r.str(*rc, "url", "remoteConfig.url", s.remoteConfigUrl);
    }
    if (auto it = root.find("delivery"); it != root.end()) {
        if (!it->is_object()) {
            r.error("delivery", "must be an object");
        } else {
            const json& d = *it;
            r.unknownKeys(d, "delivery.",
                          {"retryBaseSeconds", "retryMaxSeconds", "timeoutSeconds", "quitFlushSeconds",
                           "batchSize", "maxStoredEvents"});
            r.number(d, "retryBaseSeconds", "delivery.retryBaseSeconds", 0.001, 3600, s.retryBaseSeconds);
            r.number(d, "retryMaxSeconds", "delivery.retryMaxSeconds", 0.001, 86400, s.retryMaxSeconds);
            r.number(d, "timeoutSeconds", "delivery.timeoutSeconds", 0.01, 600, s.timeoutSeconds);
            r.number(d, "quitFlushSeconds", "delivery.quitFlushSeconds", 0, 60, s.quitFlushSeconds);
            r.integer(d, "batchSize", "delivery.batchSize", 1, 2000, s.batchSize);
            r.integer(d, "maxStoredEvents", "delivery.maxStoredEvents", 1, 10000000, s.maxStoredEvents);
            if (s.retryMaxSeconds < s.retryBaseSeconds) s.retryMaxSeconds = s.retryBaseSeconds;
        }
    }
    return result;
}

SettingsReadResult ReadServicesSettingsFile(const std::filesystem::path& aFile) {
    std::error_code ec;
    if (!std::filesystem::exists(aFile, ec)) return {};
    // A folder, a FIFO or a device is said at once: reading a FIFO would wait for ever.
    if (!std::filesystem::is_regular_file(aFile, ec)) {
        SettingsReadResult r;
        r.errors.push_back(aFile.string() +
                           ": is not a regular file (a folder, a FIFO or a device); no service is used");
        return r;
    }
    std::ifstream in(aFile, std::ios::binary);
    if (!in) {
        SettingsReadResult r;
        r.errors.push_back(aFile.string() + ": cannot be read; no service is used");
        return r;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ReadServicesSettings(text.str(), aFile.string());
}

}  // namespace Korvel

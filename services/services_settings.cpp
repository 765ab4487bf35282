#include "services/services_settings.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/content/json_keys.h"
#include "services/internal/documents.h"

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
    // A key or secret: printable ASCII without spaces, of a length real keys have. A key with
    // control characters could hide from the log's redaction, and a very short one would turn
    // every log line into stars.
    void key(const json& aObj, const char* aName, const std::string& aPath, std::string& aValue) {
        std::string v;
        str(aObj, aName, aPath, v);
        if (v.empty()) return;
        if (v.size() < ServicesSettings::kMinKeyLength || v.size() > ServicesSettings::kMaxKeyLength)
            return error(aPath, "must be " + std::to_string(ServicesSettings::kMinKeyLength) + " to " +
                                    std::to_string(ServicesSettings::kMaxKeyLength) + " characters long");
        for (char c : v)
            if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
                return error(aPath, "may hold only printable characters without spaces");
        aValue = v;
    }
    // An endpoint: http or https only; anything else is refused at start instead of waiting for
    // ever. http to another machine sends the keys in the clear, which is worth a warning.
    void url(const json& aObj, const char* aName, const std::string& aPath, std::string& aValue) {
        std::string v;
        str(aObj, aName, aPath, v);
        if (v.empty()) return;
        std::string why;
        if (!CheckServiceUrl(v, why)) return error(aPath, why);
        if (!IsHttpsUrl(v) && !IsLoopbackUrl(v))
            out.warnings.push_back(
                source + ": " + aPath +
                ": plain http to another machine sends the keys and the events in the clear; "
                "use https");
        aValue = v;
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

std::string Lower(std::string_view aText) {
    std::string s(aText);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The host part of an http(s) URL ("127.0.0.1", "[::1]", "example.com"), lower case.
std::string UrlHost(std::string_view aUrl) {
    const std::size_t scheme = aUrl.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view rest = aUrl.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') return Lower(rest.substr(0, rest.find(']') + 1));
    return Lower(rest.substr(0, rest.find(':')));
}

// The forms a key takes inside a text: as it is, JSON-escaped (a collector echoing a body) and
// URL-encoded (a collector echoing a query).
std::vector<std::string> KeyForms(const std::string& aKey) {
    std::vector<std::string> forms{aKey};
    std::string escaped = json(aKey).dump(-1, ' ', false, json::error_handler_t::replace);
    escaped = escaped.substr(1, escaped.size() - 2);
    if (escaped != aKey) forms.push_back(escaped);
    std::string encoded;
    static const char* kHex = "0123456789ABCDEF";
    for (unsigned char c : aKey) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    if (encoded != aKey) {
        forms.push_back(encoded);
        forms.push_back(Lower(encoded));  // %2f as well as %2F
    }
    return forms;
}

}  // namespace

bool CheckServiceUrl(std::string_view aUrl, std::string& aWhy) {
    for (char c : aUrl)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) == 0x7f) {
            aWhy = "must not hold spaces or control characters";
            return false;
        }
    const std::string lower = Lower(aUrl);
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) {
        aWhy = "must be an http:// or https:// URL (other schemes are not used)";
        return false;
    }
    if (UrlHost(aUrl).empty()) {
        aWhy = "names no host";
        return false;
    }
    return true;
}

bool IsHttpsUrl(std::string_view aUrl) {
    return Lower(aUrl.substr(0, 8)) == "https://";
}

bool IsLoopbackUrl(std::string_view aUrl) {
    const std::string host = UrlHost(aUrl);
    return host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

std::string ServicesSettings::Redact(std::string_view aText) const {
    // Any run of kRedactRun or more characters of a key, in any of its forms, goes: a text cut
    // short (or a collector quoting part of a key) must not show the rest of it.
    std::vector<std::string> forms;
    for (const std::string* secret : {&amplitudeApiKey, &gameKey, &secretKey})
        if (!secret->empty())
            for (std::string& f : KeyForms(*secret)) forms.push_back(std::move(f));
    if (forms.empty()) return std::string(aText);
    // Where each byte occurs in each form, so that a text is walked once, not once per form.
    std::vector<std::pair<const std::string*, std::size_t>> at[256];
    for (const std::string& f : forms)
        for (std::size_t start = 0; start < f.size(); ++start)
            at[static_cast<unsigned char>(f[start])].emplace_back(&f, start);
    std::string out;
    out.reserve(aText.size());
    for (std::size_t i = 0; i < aText.size();) {
        std::size_t longest = 0;
        for (const auto& [f, start] : at[static_cast<unsigned char>(aText[i])]) {
            const std::size_t need = f->size() < kRedactRun ? f->size() : kRedactRun;
            if (start + need > f->size()) continue;
            std::size_t n = 0;
            while (i + n < aText.size() && start + n < f->size() && aText[i + n] == (*f)[start + n]) ++n;
            if (n >= need && n > longest) longest = n;
        }
        if (longest > 0) {
            out += "***";
            i += longest;
        } else {
            out += aText[i++];
        }
    }
    return out;
}

SettingsReadResult ReadServicesSettings(std::string_view aText, std::string_view aSource) {
    SettingsReadResult result;
    Reader r{std::string(aSource), result};
    json root;
    std::string why;
    if (!detail::ParseDocument(aText, root, why)) {
        result.errors.push_back(r.source + ": " + why + "; no service is used");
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
        r.key(*a, "apiKey", "amplitude.apiKey", s.amplitudeApiKey);
        r.url(*a, "url", "amplitude.url", s.amplitudeUrl);
        if (!s.amplitudeApiKey.empty() && s.amplitudeUrl.empty())
            result.warnings.push_back(r.source + ": amplitude.url: missing, so Amplitude receives nothing");
    }
    if (const json* g = r.section(root, "gameAnalytics", s.useGameAnalytics)) {
        r.unknownKeys(*g, "gameAnalytics.", {"gameKey", "secretKey", "url"});
        r.key(*g, "gameKey", "gameAnalytics.gameKey", s.gameKey);
        r.key(*g, "secretKey", "gameAnalytics.secretKey", s.secretKey);
        r.url(*g, "url", "gameAnalytics.url", s.gameAnalyticsUrl);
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
        r.url(*rc, "url", "remoteConfig.url", s.remoteConfigUrl);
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
    std::string text, why;
    switch (detail::ReadBoundedFile(aFile, ServicesSettings::kMaxFileBytes, text, why)) {
        case detail::ReadStatus::Missing:
            return {};
        case detail::ReadStatus::Refused: {
            SettingsReadResult r;
            r.errors.push_back(aFile.string() + ": " + why + "; no service is used");
            return r;
        }
        case detail::ReadStatus::Read:
            break;
    }
    return ReadServicesSettings(text, aFile.string());
}

}  // namespace Korvel

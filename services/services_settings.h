// The services' settings: which analytics services receive events, their endpoints and keys, the
// remote-configuration endpoint and the delivery timings. They come from <data dir>/services.json
// or the file given with --services, never from code or scenes, so a studio points a build at its
// own accounts by shipping one file. Keys and secrets never appear in logs: Redact() takes them out
// of any text before it is written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Korvel {

struct ServicesSettings {
    static constexpr std::string_view kFileName = "services.json";
    // A settings file is a few hundred bytes; anything far larger is not one.
    static constexpr std::size_t kMaxFileBytes = 64 * 1024;
    // Keys and secrets: real ones are 20 to 64 characters.
    static constexpr std::size_t kMinKeyLength = 8;
    static constexpr std::size_t kMaxKeyLength = 256;
    // Redact() takes out any run of this many characters of a key.
    static constexpr std::size_t kRedactRun = 6;

    // "analytics": false turns tracking off: nothing is stored or sent.
    bool analytics = true;

    // A service that is "false" in the file is not used at all: no events are kept for it.
    bool useAmplitude = true;
    std::string amplitudeApiKey;
    std::string amplitudeUrl;

    bool useGameAnalytics = true;
    std::string gameKey;
    std::string secretKey;
    std::string gameAnalyticsUrl;

    std::string remoteConfigUrl;

    // Delivery timings (the file's "delivery" object); tests shorten them.
    double retryBaseSeconds = 1.0;
    double retryMaxSeconds = 300.0;
    double timeoutSeconds = 10.0;
    double quitFlushSeconds = 0.5;
    int batchSize = 100;
    int maxStoredEvents = 50000;

    // Ready: events are sent to the service (it has its keys and its endpoint).
    bool amplitudeReady() const {
        return analytics && useAmplitude && !amplitudeApiKey.empty() && !amplitudeUrl.empty();
    }
    bool gameAnalyticsReady() const {
        return analytics && useGameAnalytics && !gameKey.empty() && !secretKey.empty() &&
               !gameAnalyticsUrl.empty();
    }

    // Replaces every key and secret inside aText with "***": as they are, JSON-escaped and
    // URL-encoded, and any run of kRedactRun or more of their characters.
    std::string Redact(std::string_view aText) const;
};

// An endpoint the services may use: http or https with a host, no spaces or control characters.
bool CheckServiceUrl(std::string_view aUrl, std::string& aWhy);
bool IsHttpsUrl(std::string_view aUrl);
bool IsLoopbackUrl(std::string_view aUrl);

struct SettingsReadResult {
    ServicesSettings settings;
    // Problems, each naming the file and the key ("services.json: amplitude.apiKey: must be a
    // string"). A key with a problem keeps its default; the others are used.
    std::vector<std::string> errors;
    std::vector<std::string> warnings;  // unknown keys, keys without their endpoint
};

// Reads settings from JSON text; aSource names the file in messages.
SettingsReadResult ReadServicesSettings(std::string_view aText, std::string_view aSource);
// Reads the file; a missing file gives the defaults (no keys: nothing is sent) without an error.
SettingsReadResult ReadServicesSettingsFile(const std::filesystem::path& aFile);

}  // namespace Korvel

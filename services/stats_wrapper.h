// StatsWrapper: the analytics facade. A scene component that starts the analytics services when
// it is created; from then on anyone sends an event with the static Track operations, which hand
// it to a background writer and return at once (no disk or network on the calling thread). The
// events are stored in the outbox in the data folder and delivered, at least once, to Amplitude
// (HTTP V2 event API) and GameAnalytics (REST collector) when the services settings give their
// keys; without keys they wait in the outbox. Every operation works whether or not a service is
// ready. Log lines carry the prefix "[StatsWrapper] " and appear only with `debugLog`.
//
//   StatsWrapper::Track(TrackId::GameStarted);
//   StatsWrapper::Track(TrackId::LevelStart, "level", save.displayLevelIndex);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "framework/log/a.h"
#include "services/service_event.h"
#include "services/stats_ids.h"

namespace Korvel {

// What the delivery has done so far in this run (for the debug overlay, tests and tools).
struct DeliveryStatus {
    bool running = false;      // the pipeline is up (tracking is on)
    bool outboxReady = false;  // the outbox is open
    std::int64_t stored = 0;   // events stored in the outbox
    std::int64_t deliveredAmplitude = 0;
    std::int64_t deliveredGameAnalytics = 0;
    std::int64_t refusedBatches = 0;
    std::int64_t droppedOldest = 0;
    std::int64_t retries = 0;
    // The wait each service is in before its next attempt, in seconds (0: none).
    double waitAmplitude = 0;
    double waitGameAnalytics = 0;
};

class StatsWrapper : public anvil::Component {
    ANVIL_COMPONENT(StatsWrapper)
public:
    using Property = std::pair<std::string, std::string>;
    using Properties = std::vector<Property>;

    static void reflect(anvil::TypeBuilder<StatsWrapper>& t) {
        t.field("debugLog", &StatsWrapper::debugLog);
        t.field("enableFacebook", &StatsWrapper::enableFacebook);
        t.field("enableAmplitude", &StatsWrapper::enableAmplitude);
        t.field("enableFirebase", &StatsWrapper::enableFirebase);
        t.field("enableGameAnalytics", &StatsWrapper::enableGameAnalytics);
        t.field("apiKey", &StatsWrapper::apiKey);
        t.field("projectId", &StatsWrapper::projectId);
        t.field("secretKey", &StatsWrapper::secretKey);
    }

    // Settings of the component (scene). Keys belong in the services settings file; a key set
    // here is not used (and is never logged).
    bool debugLog = false;
    bool enableFacebook = false;
    bool enableAmplitude = false;
    bool enableFirebase = false;
    bool enableGameAnalytics = false;
    std::string apiKey;
    std::string projectId;
    std::string secretKey;

    static StatsWrapper* Instance();
    static bool IsReadyAmplitude();
    static bool IsReadyGameAnalytics();
    static bool IsReadyFirebase();
    static std::int64_t SessionID();
    static std::string DeviceID();

    template <class T>
    requires std::is_enum_v<T>
    static void Track(T aEnumID) { TrackNamed(EnumMemberName(aEnumID), nullptr); }
    template <class T>
    requires std::is_enum_v<T>
    static void Track(T aEnumID, const Properties& aProperties) {
        TrackNamed(EnumMemberName(aEnumID), &aProperties);
    }
    template <class T, class V>
    requires std::is_enum_v<T>
    static void Track(T aEnumID, std::string_view aKey, const V& aValue) {
        std::string text;
        Hivekit::detail::AppendText(text, aValue);
        const Properties properties{{std::string(aKey), std::move(text)}};
        TrackNamed(EnumMemberName(aEnumID), &properties);
    }
    // The core of every Track: aProperties null means "no properties" (the design event id is
    // then the bare name), an empty list gives "name:".
    static void TrackNamed(const std::string& aName, const Properties* aProperties);

    static void SetOnceUserProperty(const std::string& aKey, const std::string& aValue);
    static void SetCustomDimension(const std::string& aValue, int aDimensionIndex);
    static void TrackVirtualCurrency(const std::string& aItemName, int aCost, const std::string& aCurrency);
    static void Log(std::string_view aValue);

    // GameAnalytics' named timers (the ad objects time an ad on screen by its place name).
    static void StartTimer(const std::string& aKey);
    static void PauseTimer(const std::string& aKey);
    static void ResumeTimer(const std::string& aKey);
    // Milliseconds the timer ran (pauses excluded); 0 for an unknown timer, which it forgets.
    static std::int64_t StopTimer(const std::string& aKey);

    // The remote configuration, as the analytics service serves it: fetched from the settings'
    // remoteConfig.url at start (on the sender thread), or taken from the cache of the last run.
    static bool IsRemoteConfigsReady();
    static std::string GetRemoteConfigsValueAsString(const std::string& aKey, const std::string& aDefault);
    static std::string GetRemoteConfigsContentAsString();
    // Raised on the main thread each time remote values arrive (from the collector or the cache).
    static anvil::Event<>& OnRemoteConfigsUpdated();
    // Checks one remote value before a document is taken: its name, its JSON type ("string",
    // "integer", "number", "boolean", "null", "array", "object") and its text. Returns what is
    // wrong, or empty. A document with a value that does not fit is not taken, and the cache
    // keeps the last one that fit. RemoteConfig sets it from the entries of its scene.
    using RemoteValueCheck = std::function<std::string(const std::string& aKey, const std::string& aKind,
                                                       const std::string& aText)>;
    static void SetRemoteValueCheck(RemoteValueCheck aCheck);

    static DeliveryStatus Delivery();
    // Takes what the background threads reported and writes it to the log (each frame, by the
    // services module; tests without frames call it themselves).
    static void PumpNotices();
    // Stores everything tracked, sends for at most the quit window, then stops the threads; the
    // rest is sent by the next run. Called when the engine shuts down.
    static void Shutdown();

protected:
    void onCreate() override;
    void onDestroy() override;
};

}  // namespace Korvel

#include "services/stats_wrapper.h"

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <set>

#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "services/internal/pipeline.h"
#include "services/services_launch.h"
#include "services/services_module.h"
#include "services/services_settings.h"

namespace Korvel {

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    Clock::duration accumulated{};
    Clock::time_point since{};
    bool running = false;
};

// The facade's shared state: one per process, set at creation, used by the static operations.
struct State {
    anvil::Ref<StatsWrapper> instance;
    bool readyAmplitude = false;
    bool readyGameAnalytics = false;
    bool debug = false;
    std::unique_ptr<detail::Pipeline> pipeline;
    unsigned targets = 0;
    std::int64_t sessionId = 0;
    std::string gaSessionId;
    Clock::time_point sessionStart{};
    std::array<std::string, 3> dimensions;
    ServiceProperties setOnce;
    std::map<std::string, Timer> timers;
    std::set<std::string> warnedDesignIds;
    bool remoteReady = false;
    std::map<std::string, std::string> remoteValues;
    std::string remoteContent;
    anvil::Event<> remoteUpdated;
    StatsWrapper::RemoteValueCheck remoteCheck;
};

State& S() {
    static State s;
    return s;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ServiceEvent NewEvent(ServiceEvent::Kind aKind, unsigned aTargets) {
    State& s = S();
    ServiceEvent e;
    e.kind = aKind;
    e.insertId = RandomUuid();
    e.timeMs = NowMs();
    e.sessionId = s.sessionId;
    e.gaSessionId = s.gaSessionId;
    e.dimensions = s.dimensions;
    e.setOnce = s.setOnce;
    e.targets = aTargets;
    return e;
}

}  // namespace

StatsWrapper* StatsWrapper::Instance() {
    return S().instance.get();
}
bool StatsWrapper::IsReadyAmplitude() {
    return S().readyAmplitude;
}
bool StatsWrapper::IsReadyGameAnalytics() {
    return S().readyGameAnalytics;
}
bool StatsWrapper::IsReadyFirebase() {
    return false;
}  // named by the game, never started

std::int64_t StatsWrapper::SessionID() {
    if (S().readyAmplitude) return S().sessionId;
    return anvil::Random::range(1000, 9999);
}

std::string StatsWrapper::DeviceID() {
    if (S().readyAmplitude && S().pipeline) {
        std::string id = S().pipeline->DeviceId();
        if (!id.empty()) return id;
    }
    return "<Undifined>";
}

void StatsWrapper::Log(std::string_view aValue) {
    if (!S().debug) return;
    std::string line = "[StatsWrapper] ";
    line += aValue;
    A::Log(line);
}

void StatsWrapper::onCreate() {
    State& s = S();
    s.instance = this;
    s.debug = debugLog;

    // Facebook: there is no Facebook client on this platform, so its init handler reports that.
    Log("IsLoggedIn='False' IsInitialized='False', AppID=''");

    if (!apiKey.empty() || !secretKey.empty())
        A::Warning(std::string("[StatsWrapper] the scene sets an analytics key; keys belong in ") +
                   std::string(ServicesSettings::kFileName) + " and the scene's is not used");

    const std::filesystem::path dataDir = ServicesLaunch::ResolvedDataDir();
    const std::filesystem::path file = ServicesLaunch::ResolvedSettingsFile();
    SettingsReadResult read = file.empty() ? SettingsReadResult() : ReadServicesSettingsFile(file);
    for (const std::string& e : read.errors) A::Error("[StatsWrapper] " + read.settings.Redact(e));
    for (const std::string& w : read.warnings) A::Warning("[StatsWrapper] " + read.settings.Redact(w));
    const ServicesSettings& settings = read.settings;

    // A second start in one process (a new engine) starts over with its own settings.
    Shutdown();
    s.remoteReady = false;
    s.remoteValues.clear();
    s.remoteContent.clear();
    s.dimensions = {};
    s.setOnce.clear();
    s.warnedDesignIds.clear();
    s.sessionId = NowMs();
    s.gaSessionId = RandomUuid();
    s.sessionStart = Clock::now();
    s.targets = (settings.useAmplitude ? kTargetAmplitude : 0u) |
                (settings.useGameAnalytics ? kTargetGameAnalytics : 0u);

    if (!settings.analytics) {
        Log("Analytics are turned off in " + file.string() + ": nothing is stored or sent.");
    } else if (dataDir.empty()) {
        Log("No data folder: events are only logged.");
    } else {
        s.pipeline =
            std::make_unique<detail::Pipeline>(settings, dataDir, ServicesLaunch::Get().deliveryClock);
        if (s.targets & kTargetGameAnalytics)
            s.pipeline->Submit(NewEvent(ServiceEvent::Kind::SessionStart, kTargetGameAnalytics));
    }

    s.readyAmplitude = s.pipeline && settings.amplitudeReady();
    if (s.readyAmplitude)
        Log("Amplitude Initialized!");
    else if (settings.analytics && settings.useAmplitude)
        Log("Amplitude has no key and url in " + file.string() + "; its events wait in the outbox.");

    s.readyGameAnalytics = s.pipeline && settings.gameAnalyticsReady();
    if (s.readyGameAnalytics)
        Log("GameAnalytics Initialized!");
    else if (settings.analytics && settings.useGameAnalytics)
        Log("GameAnalytics has no keys and url in " + file.string() + "; its events wait in the outbox.");

    engine().getOrAddModule<ServicesModule>();
}

void StatsWrapper::onDestroy() {
    if (S().instance.get() == this) S().instance.reset();
}

void StatsWrapper::TrackNamed(const std::string& aName, const Properties* aProperties) {
    State& s = S();
    if (s.pipeline && s.targets) {
        ServiceEvent e = NewEvent(ServiceEvent::Kind::Event, s.targets);
        e.name = aName;
        if (aProperties) e.properties = *aProperties;
        std::string problem;
        e.designId = DesignEventId(aName, aProperties, problem);
        // Once per name and run: a name tracked every frame must not flood the log.
        if (!problem.empty() && (s.targets & kTargetGameAnalytics) && s.warnedDesignIds.insert(aName).second)
            A::Warning("[StatsWrapper] the GameAnalytics event id of `" + aName + "` has " + problem +
                       ", which GameAnalytics refuses; it is sent as `" + e.designId + "`");
        s.pipeline->Submit(std::move(e));
    }
    if (!s.debug) return;
    if (!aProperties) {
        Log("Event: <b>" + aName + "</b>.");
        return;
    }
    std::string line = "TrackEventProperty: <b>" + aName + "</b> (";
    for (std::size_t i = 0; i < aProperties->size(); ++i) {
        if (i) line += ',';
        line += (*aProperties)[i].first;
        line += '=';
        line += (*aProperties)[i].second;
    }
    line += ')';
    Log(line);
}

void StatsWrapper::SetOnceUserProperty(const std::string& aKey, const std::string& aValue) {
    State& s = S();
    if (!s.readyAmplitude) return;
    for (const auto& [k, v] : s.setOnce)
        if (k == aKey) return;  // the service keeps the first value anyway
    s.setOnce.emplace_back(aKey, aValue);
    if (s.pipeline) {
        ServiceEvent e = NewEvent(ServiceEvent::Kind::Identify, kTargetAmplitude);
        e.name = "$identify";
        e.setOnce = {{aKey, aValue}};
        s.pipeline->Submit(std::move(e));
    }
}

void StatsWrapper::SetCustomDimension(const std::string& aValue, int aDimensionIndex) {
    State& s = S();
    if (s.readyGameAnalytics) {
        if (aDimensionIndex >= 1 && aDimensionIndex <= 3)
            s.dimensions[static_cast<std::size_t>(aDimensionIndex - 1)] = aValue;
        else
            A::Warning("[StatsWrapper] Dimension `" + std::to_string(aDimensionIndex) + "` not available!");
    }
    Log("Set value `" + aValue + "` to `" + std::to_string(aDimensionIndex) + "` dimension.");
}

void StatsWrapper::TrackVirtualCurrency(const std::string& aItemName, int aCost, const std::string&) {
    A::Warning("TrackCurrency for Amplitude not implemented yet!");
    A::Warning("TrackCurrence for GameAnalytics not implemented yet!");
    Log("TrackCurrency: <b>" + aItemName + "</b>, cost: " + std::to_string(aCost) + ".");
}

void StatsWrapper::StartTimer(const std::string& aKey) {
    Timer& t = S().timers[aKey];
    t.accumulated = {};
    t.since = Clock::now();
    t.running = true;
}

void StatsWrapper::PauseTimer(const std::string& aKey) {
    auto it = S().timers.find(aKey);
    if (it == S().timers.end() || !it->second.running) return;
    it->second.accumulated += Clock::now() - it->second.since;
    it->second.running = false;
}

void StatsWrapper::ResumeTimer(const std::string& aKey) {
    auto it = S().timers.find(aKey);
    if (it == S().timers.end() || it->second.running) return;
    it->second.since = Clock::now();
    it->second.running = true;
}

std::int64_t StatsWrapper::StopTimer(const std::string& aKey) {
    auto it = S().timers.find(aKey);
    if (it == S().timers.end()) return 0;
    Clock::duration total = it->second.accumulated;
    if (it->second.running) total += Clock::now() - it->second.since;
    S().timers.erase(it);
    return std::chrono::duration_cast<std::chrono::milliseconds>(total).count();
}

bool StatsWrapper::IsRemoteConfigsReady() {
    return S().remoteReady;
}

std::string StatsWrapper::GetRemoteConfigsValueAsString(const std::string& aKey,
                                                        const std::string& aDefault) {
    auto it = S().remoteValues.find(aKey);
    return it == S().remoteValues.end() ? aDefault : it->second;
}

std::string StatsWrapper::GetRemoteConfigsContentAsString() {
    return S().remoteContent;
}

anvil::Event<>& StatsWrapper::OnRemoteConfigsUpdated() {
    return S().remoteUpdated;
}

void StatsWrapper::SetRemoteValueCheck(RemoteValueCheck aCheck) {
    S().remoteCheck = std::move(aCheck);
}

DeliveryStatus StatsWrapper::Delivery() {
    DeliveryStatus d;
    const detail::Pipeline* p = S().pipeline.get();
    if (!p) return d;
    const detail::DeliveryCounters& c = p->Counters();
    d.running = true;
    d.outboxReady = c.outboxReady;
    d.stored = c.stored;
    d.deliveredAmplitude = c.deliveredAmplitude;
    d.deliveredGameAnalytics = c.deliveredGameAnalytics;
    d.refusedBatches = c.refused;
    d.droppedOldest = c.droppedOldest;
    d.retries = c.retries;
    d.waitAmplitude = c.waitAmplitude;
    d.waitGameAnalytics = c.waitGameAnalytics;
    return d;
}

void StatsWrapper::PumpNotices() {
    State& s = S();
    if (!s.pipeline) return;
    for (detail::ServiceNotice& n : s.pipeline->TakeNotices()) {
        switch (n.kind) {
            case detail::ServiceNotice::Kind::Debug:
                if (s.debug) A::Log(n.text);
                break;
            case detail::ServiceNotice::Kind::Warning:
                A::Warning(n.text);
                break;
            case detail::ServiceNotice::Kind::Error:
                A::Error(n.text);
                break;
            case detail::ServiceNotice::Kind::RemoteValues: {
                // Every value must fit what the scene declares before any of them is used.
                std::string problem;
                if (s.remoteCheck)
                    for (const auto& [key, text] : n.values) {
                        problem = s.remoteCheck(key, n.kinds[key], text);
                        if (!problem.empty()) break;
                    }
                if (!problem.empty()) {
                    A::Warning(
                        "[RemoteConfig] the " + std::string(n.fromCache ? "cached" : "new") +
                        " remote values do not fit the scene (" + s.pipeline->Settings().Redact(problem) +
                        "); " +
                        (n.fromCache ? "the defaults apply" : "the values in use and the cache are kept"));
                    break;
                }
                if (!n.fromCache) s.pipeline->KeepRemoteValues(n.content);
                s.remoteReady = true;
                s.remoteValues = std::move(n.values);
                s.remoteContent = std::move(n.content);
                s.remoteUpdated.invoke();
                break;
            }
        }
    }
}

void StatsWrapper::Shutdown() {
    State& s = S();
    if (!s.pipeline) return;
    if (s.targets & kTargetGameAnalytics) {
        ServiceEvent end = NewEvent(ServiceEvent::Kind::SessionEnd, kTargetGameAnalytics);
        end.lengthSeconds = std::chrono::duration<double>(Clock::now() - s.sessionStart).count();
        s.pipeline->Submit(std::move(end));
    }
    s.pipeline->Shutdown();
    PumpNotices();
    s.pipeline.reset();
}

}  // namespace Korvel

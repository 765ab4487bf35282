#include "services/remote_config.h"

#include "services/stats_wrapper.h"

namespace Korvel {

namespace {

struct State {
    anvil::Ref<RemoteConfig> current;
    bool log = false;
    std::map<std::string, std::string> debugKeys;
};

State& S() {
    static State s;
    return s;
}

std::string KindName(RemoteConfig::Kind aKind) {
    return EnumMemberName(aKind);
}

const std::string* DebugKey(const std::string& aId) {
    auto it = S().debugKeys.find(aId);
    return it == S().debugKeys.end() ? nullptr : &it->second;
}

// The live value when the remote configuration is ready, else the entry's default.
std::string RemoteOrDefault(const std::string& aId, const RemoteConfig::ConfigItem& aEntry) {
    if (StatsWrapper::IsRemoteConfigsReady())
        return StatsWrapper::GetRemoteConfigsValueAsString(aId, aEntry.defaultValue);
    return aEntry.defaultValue;
}

Decision* FirstWithKey(const RemoteConfig::ConfigItem& aEntry, const std::string& aKey) {
    for (const DecisionItem& d : aEntry.decisions)
        if (d.key == aKey) return d.decision.get();
    return nullptr;
}

bool HasKey(const RemoteConfig::ConfigItem& aEntry, const std::string& aKey) {
    for (const DecisionItem& d : aEntry.decisions)
        if (d.key == aKey) return true;
    return false;
}

}  // namespace

RemoteConfig* RemoteConfig::Current() {
    RemoteConfig* c = S().current.get();
    if (!c) A::Error("[RemoteConfig] Not initialized yet!");
    return c;
}

bool RemoteConfig::IsInitialized() {
    return Current() != nullptr;
}

void RemoteConfig::OnConfigUpdate(std::function<void()> aCallback) {
    if (RemoteConfig* c = Current()) *c->_onUpdate = std::move(aCallback);
}

void RemoteConfig::LogText(const std::string& aText) {
    if (S().log) A::Log("[RemoteConfig] " + aText);
}

void RemoteConfig::onCreate() {
    S().log = debugLog;
    S().current = this;
    Log("Remote Config Initialize!");
    StatsWrapper::OnRemoteConfigsUpdated().add(this, &RemoteConfig::UpdateHandler);
    _subscribed = true;
}

void RemoteConfig::onDestroy() {
    if (*_subscribed) StatsWrapper::OnRemoteConfigsUpdated().remove(this, &RemoteConfig::UpdateHandler);
    _subscribed = false;
}

void RemoteConfig::UpdateHandler() {
    Log("Got configuration from GA.");
    Log("JSON: " + StatsWrapper::GetRemoteConfigsContentAsString());
    EventConfigUpdate->invoke();
    if (*_onUpdate) {
        auto callback = std::move(*_onUpdate);
        *_onUpdate = nullptr;
        callback();
    }
}

RemoteConfig::ConfigItem RemoteConfig::GetConfigItemText(const std::string& aId) {
    RemoteConfig* c = Current();
    if (!c) return {};
    for (const ConfigItem& item : c->configs)
        if (item.name == aId) return item;
    A::Error("[RemoteConfig] Can't find `" + aId + "` test! (-1)");
    return {};
}

void RemoteConfig::SetDebugKeyText(const std::string& aId, const std::string& aKey) {
    S().debugKeys[aId] = aKey;
    Log("Set debug key `" + aKey + "` for `" + aId + "` test.");
}

std::string RemoteConfig::GetConfigText(const std::string& aId) {
    const ConfigItem entry = GetConfigItemText(aId);
    if (entry.kind != Kind::Config)
        A::Warning("[RemoteConfig] Requesting `" + aId + "` as config value but it's a `" +
                   KindName(entry.kind) + "` value.");
    if (StatsWrapper::IsRemoteConfigsReady())
        return StatsWrapper::GetRemoteConfigsValueAsString(aId, entry.defaultValue);
    if (const std::string* key = DebugKey(aId)) return *key;
    return entry.defaultValue;
}

std::string RemoteConfig::GetKeyText(const std::string& aId) {
    const ConfigItem entry = GetConfigItemText(aId);
    if (const std::string* key = DebugKey(aId)) return *key;
    return RemoteOrDefault(aId, entry);
}

const std::vector<std::string>* RemoteConfig::GetKeysText(const std::string& aId) {
    RemoteConfig* c = S().current.get();
    if (!c) {
        Current();  // logs that it is not initialized
        return nullptr;
    }
    const ConfigItem entry = GetConfigItemText(aId);
    c->_keys->clear();
    for (const DecisionItem& d : entry.decisions) c->_keys->push_back(d.key);
    return &*c->_keys;
}

Decision* RemoteConfig::GetDecisionText(const std::string& aId) {
    RemoteConfig* c = S().current.get();
    if (!c) {
        Current();
        return nullptr;
    }
    bool known = false;
    for (const ConfigItem& item : c->configs) known = known || item.name == aId;
    const ConfigItem entry = GetConfigItemText(aId);
    if (!known) return nullptr;  // an unknown test has no variants to choose from
    if (entry.kind != Kind::ABTest) {
        A::Warning("[RemoteConfig] Requesting `" + aId + "` as ABTest value but it's a `" +
                   KindName(entry.kind) + "` value.");
        return nullptr;
    }
    std::string key = RemoteOrDefault(aId, entry);
    if (const std::string* debug = DebugKey(aId)) {
        key = *debug;
        Log("Select decision `" + key + "` by debug key.");
    } else {
        Log("Select decision `" + key + "`.");
    }
    if (HasKey(entry, key)) return FirstWithKey(entry, key);
    A::Warning("[RemoteConfig] Can't find `" + key + "` decision! Try to select default decision.");
    key = entry.defaultValue;
    if (!HasKey(entry, key)) return nullptr;
    Log("Selected default `" + key + "` decision.");
    return FirstWithKey(entry, key);
}

}  // namespace Korvel

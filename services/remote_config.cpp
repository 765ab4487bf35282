#include "services/remote_config.h"

#include <cmath>
#include <cstdlib>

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

bool WholeNumber(const std::string& aText) {
    std::size_t i = !aText.empty() && aText[0] == '-' ? 1 : 0;
    return i < aText.size() && aText.find_first_not_of("0123456789", i) == std::string::npos;
}

bool Number(const std::string& aText, double& aValue) {
    if (aText.empty()) return false;
    char* end = nullptr;
    aValue = std::strtod(aText.c_str(), &end);
    return end && *end == '\0' && std::isfinite(aValue);
}

}  // namespace

std::string RemoteConfig::CheckRemoteValue(const std::string& aKey, const std::string& aKind,
                                           const std::string& aText) {
    RemoteConfig* c = S().current.get();
    if (!c) return {};
    const ConfigItem* entry = nullptr;
    for (const ConfigItem& item : c->configs)
        if (item.name == aKey) {
            entry = &item;
            break;
        }
    if (!entry) return {};
    return CheckValueAgainst(*entry, aKind, aText);
}

std::string RemoteConfig::CheckValueAgainst(const ConfigItem& aEntry, const std::string& aKind,
                                            const std::string& aText) {
    const ConfigItem* entry = &aEntry;
    const std::string& aKey = aEntry.name;
    const std::string shown = aText.size() > 40 ? aText.substr(0, 40) + "..." : aText;
    auto wrong = [&](const std::string& aWhat) {
        return "`" + aKey + "` must be " + aWhat + ", not " + aKind + " " + shown;
    };
    if (entry->kind == Kind::ABTest)
        return aKind == "string" ? std::string() : wrong("a variant key (a string)");
    const std::string& d = entry->defaultValue;
    double value = 0, bound = 0;
    if (d == "true" || d == "false") return aKind == "boolean" ? std::string() : wrong("true or false");
    if (WholeNumber(d)) {
        if (aKind != "integer") return wrong("a whole number");
    } else if (Number(d, value)) {
        if (aKind != "integer" && aKind != "number") return wrong("a number");
    } else {
        return aKind == "string" ? std::string() : wrong("a string");
    }
    Number(aText, value);
    if (Number(entry->minValue, bound) && value < bound)
        return "`" + aKey + "` must be at least " + entry->minValue + ", not " + shown;
    if (Number(entry->maxValue, bound) && value > bound)
        return "`" + aKey + "` must be at most " + entry->maxValue + ", not " + shown;
    return {};
}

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
    StatsWrapper::SetRemoteValueCheck(&RemoteConfig::CheckRemoteValue);
}

void RemoteConfig::onDestroy() {
    if (*_subscribed) StatsWrapper::OnRemoteConfigsUpdated().remove(this, &RemoteConfig::UpdateHandler);
    _subscribed = false;
    if (S().current.get() == this) StatsWrapper::SetRemoteValueCheck({});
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

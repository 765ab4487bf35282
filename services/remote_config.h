// RemoteConfig: answers two kinds of questions by name, plain values (GetConfig) and A/B tests
// (GetDecision: which variant applies, as a Decision component to execute). The entries, their
// defaults and the variants are set up in the scene; live values come from the analytics
// service's remote configuration (StatsWrapper), and a debug key set at run time wins for A/B
// tests and keys. Everything is static: callers use the class, not the component.
//
//   if (Decision* d = RemoteConfig::GetDecision("shop_layout")) d->Execute();
//   std::string waves = RemoteConfig::GetConfig(MyConfig::Waves);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/transient.h"
#include "framework/log/a.h"
#include "services/stats_ids.h"

namespace Korvel {

// One variant of an A/B test: a component whose Execute() applies it. The variants are
// subclasses supplied with the scene; the base does nothing.
class Decision : public anvil::Component {
    ANVIL_COMPONENT(Decision)
public:
    virtual void Execute() {}
};

struct DecisionItem {
    std::string key;
    anvil::Ref<Decision> decision;
    static void reflect(anvil::TypeBuilder<DecisionItem>& t) {
        t.field("key", &DecisionItem::key);
        t.field("decision", &DecisionItem::decision);
    }
};

class RemoteConfig : public anvil::Component {
    ANVIL_COMPONENT(RemoteConfig)
public:
    enum class Kind : std::int32_t { ABTest = 0, Config = 1 };

    struct ConfigItem {
        Kind kind = Kind::ABTest;
        std::string name;
        std::string defaultValue;
        bool isOpened = false;
        std::vector<DecisionItem> decisions;
        // For a number: the range a remote value must keep to (empty: no bound).
        std::string minValue;
        std::string maxValue;
        static void reflect(anvil::TypeBuilder<ConfigItem>& t) {
            t.field("kind", &ConfigItem::kind);
            t.field("name", &ConfigItem::name);
            t.field("defaultValue", &ConfigItem::defaultValue);
            t.field("isOpened", &ConfigItem::isOpened);
            t.field("decisions", &ConfigItem::decisions);
            t.field("minValue", &ConfigItem::minValue);
            t.field("maxValue", &ConfigItem::maxValue);
        }
    };

    static void reflect(anvil::TypeBuilder<RemoteConfig>& t) {
        t.field("debugLog", &RemoteConfig::debugLog);
        t.field("configs", &RemoteConfig::configs);
    }

    bool debugLog = false;
    std::vector<ConfigItem> configs;

    // Raised on every update of the remote values (run-time: a copy starts without handlers).
    anvil::Transient<anvil::Event<>> EventConfigUpdate;

    // The component; logs the error "[RemoteConfig] Not initialized yet!" when there is none.
    static RemoteConfig* Current();
    static bool IsInitialized();
    static void OnConfigUpdate(std::function<void()> aCallback);

    template <class T>
    static void SetDebugKey(const T& aConfigId, const std::string& aKey) {
        SetDebugKeyText(IdText(aConfigId), aKey);
    }
    template <class T>
    static std::string GetKey(const T& aConfigId) {
        return GetKeyText(IdText(aConfigId));
    }
    template <class T>
    static std::string GetConfig(const T& aConfigId) {
        return GetConfigText(IdText(aConfigId));
    }
    template <class T>
    static ConfigItem GetConfigItem(const T& aConfigId) {
        return GetConfigItemText(IdText(aConfigId));
    }
    // Null before start-up; the variant keys of the entry, in order (none for an unknown name).
    template <class T>
    static const std::vector<std::string>* GetKeys(const T& aConfigId) {
        return GetKeysText(IdText(aConfigId));
    }
    template <class T>
    static Decision* GetDecision(const T& aConfigId) {
        return GetDecisionText(IdText(aConfigId));
    }
    template <class V>
    static void Log(const V& aValue) {
        std::string text;
        Hivekit::detail::AppendText(text, aValue);
        LogText(text);
    }

    // The text form an id is matched by: an enum's member name, a string as it is.
    template <class T>
    static std::string IdText(const T& aId) {
        if constexpr (std::is_enum_v<T>)
            return EnumMemberName(aId);
        else {
            std::string text;
            Hivekit::detail::AppendText(text, aId);
            return text;
        }
    }

    static void SetDebugKeyText(const std::string& aId, const std::string& aKey);
    static std::string GetKeyText(const std::string& aId);
    static std::string GetConfigText(const std::string& aId);
    static ConfigItem GetConfigItemText(const std::string& aId);
    static const std::vector<std::string>* GetKeysText(const std::string& aId);
    static Decision* GetDecisionText(const std::string& aId);
    static void LogText(const std::string& aText);
    // Whether a remote value fits its entry: an A/B test takes a variant key (a string); a value
    // takes the type of its default ("3": a whole number, "0.5": a number, "true": true or false,
    // anything else: a string) within the entry's range. Empty when it fits, or when no entry
    // has that name; otherwise what is wrong, naming the key.
    static std::string CheckRemoteValue(const std::string& aKey, const std::string& aKind,
                                        const std::string& aText);
    // The same against one entry.
    static std::string CheckValueAgainst(const ConfigItem& aEntry, const std::string& aKind,
                                         const std::string& aText);

protected:
    void onCreate() override;
    void onDestroy() override;

private:
    void UpdateHandler();
    anvil::Transient<std::function<void()>> _onUpdate;
    anvil::Transient<std::vector<std::string>> _keys;  // GetKeys' answer, kept so the pointer stays valid
    anvil::Transient<bool> _subscribed;
};

inline const anvil::EnumInfo& reflectEnum(RemoteConfig::Kind) {
    return anvil::enumNames<RemoteConfig::Kind>(
        "RemoteConfig.Kind",
        {{"ABTest", RemoteConfig::Kind::ABTest}, {"Config", RemoteConfig::Kind::Config}});
}

}  // namespace Korvel

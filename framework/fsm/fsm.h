// A finite-state machine whose states are scene objects. HiveFsmAgent builds its states from a
// HiveFsmPreset when it is created: each state is a child object (a copy of the state's template)
// carrying a HiveFsmState, active only while it is the current state. Moves follow the preset's
// transitions unless forced. A state index stays the index of its preset item for good: a state
// that could not be built, or was removed, leaves an empty slot instead of moving the others.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"

namespace Hivekit::Fsm {

enum class PropKind { Bool, Int, Float, Trigger };
inline const anvil::EnumInfo& reflectEnum(PropKind) {
    return anvil::enumNames<PropKind>("PropKind", {{"Bool", PropKind::Bool},
                                                   {"Int", PropKind::Int},
                                                   {"Float", PropKind::Float},
                                                   {"Trigger", PropKind::Trigger}});
}

class HiveFsmPreset : public anvil::DataAsset {
    ANVIL_DATA_ASSET(HiveFsmPreset)
public:
    struct StateItem {
        std::string name;
        anvil::AssetRef<anvil::GameObject> prefab;
        anvil::Vec2 position{0};  // editing tools only
        bool isDefault = false;
        static void reflect(anvil::TypeBuilder<StateItem>& t) {
            t.field("name", &StateItem::name)
                .field("prefab", &StateItem::prefab)
                .field("position", &StateItem::position)
                .field("isDefault", &StateItem::isDefault);
        }
    };
    struct TransitionItem {
        std::int32_t fromStateIndex = 0;
        std::int32_t toStateIndex = 0;
        static void reflect(anvil::TypeBuilder<TransitionItem>& t) {
            t.field("fromStateIndex", &TransitionItem::fromStateIndex)
                .field("toStateIndex", &TransitionItem::toStateIndex);
        }
    };
    // Named values for the states' own use; the agent does not read them.
    struct PropItem {
        std::string name;
        PropKind kind = PropKind::Bool;
        bool boolValue = false;
        std::int32_t intValue = 0;
        float floatValue = 0;
        static void reflect(anvil::TypeBuilder<PropItem>& t) {
            t.field("name", &PropItem::name)
                .field("kind", &PropItem::kind)
                .field("boolValue", &PropItem::boolValue)
                .field("intValue", &PropItem::intValue)
                .field("floatValue", &PropItem::floatValue);
        }
    };

    std::vector<StateItem> states;
    std::vector<TransitionItem> transitions;
    std::vector<PropItem> properties;

    static void reflect(anvil::TypeBuilder<HiveFsmPreset>& t);
};

// Base of the states' behaviour; every operation does nothing unless overridden.
class HiveFsmState : public anvil::Component {
    ANVIL_COMPONENT_NOCOPY(HiveFsmState)
public:
    // Once, right after the state's object was made, with the agent's object.
    virtual void Create(anvil::GameObject& aAgent) { (void)aAgent; }
    virtual void Enter() {}
    // Every frame while current.
    virtual void Execute() {}
    virtual void Exit() {}
};

inline void HiveFsmPreset::reflect(anvil::TypeBuilder<HiveFsmPreset>& t) {
    t.field("states", &HiveFsmPreset::states)
        .field("transitions", &HiveFsmPreset::transitions)
        .field("properties", &HiveFsmPreset::properties);
    // The agent cannot make a state from a missing template or one without its state component.
    t.rule([](const HiveFsmPreset& p, anvil::RuleReport& r) {
        for (std::size_t i = 0; i < p.states.size(); ++i) {
            const std::string at = "states[" + std::to_string(i) + "].prefab";
            const anvil::GameObject* prefab = p.states[i].prefab.get();
            if (!prefab)
                r.error(at, "state \"" + p.states[i].name + "\" has no template");
            else if (!prefab->getComponent<HiveFsmState>())
                r.error(at, "the template of state \"" + p.states[i].name +
                                "\" has no HiveFsmState component on its root");
        }
    });
}

class HiveFsmAgent : public anvil::Component {
    ANVIL_COMPONENT(HiveFsmAgent)
public:
    HiveFsmAgent() = default;
    // A copy is configured like the original and builds its own states when it is created.
    HiveFsmAgent(const HiveFsmAgent& aOther)
        : anvil::Component(aOther),
          finiteStateMachinePreset(aOther.finiteStateMachinePreset),
          debugLog(aOther.debugLog) {}

    static void reflect(anvil::TypeBuilder<HiveFsmAgent>& t) {
        t.field("finiteStateMachinePreset", &HiveFsmAgent::finiteStateMachinePreset)
            .field("debugLog", &HiveFsmAgent::debugLog);
    }

    anvil::AssetRef<HiveFsmPreset> finiteStateMachinePreset;
    bool debugLog = false;  // warnings for refused moves and duplicate states or transitions

    int DefaultStateIndex() const { return _defaultStateIndex; }
    int CurrentStateIndex() const { return _currentStateIndex; }
    HiveFsmState* CurrentState() const { return _currentState.get(); }
    int StateCount() const { return int(_states.size()); }
    HiveFsmState* State(int aIndex) const;

    // Moves to a state when forced or when (current, aToStateIndex) is a transition.
    bool PerformState(int aToStateIndex, bool aForce = false);
    void AddState(HiveFsmState& aState, bool aIsDefault);
    bool Contains(const HiveFsmState& aState) const;
    // Destroys the state's object and drops its transitions; other indices stay as they are.
    void RemoveState(HiveFsmState& aState);
    void AddTransition(int aFromStateIndex, int aToStateIndex);
    bool ContainsTransition(int aFromStateIndex, int aToStateIndex) const;
    void RemoveTransition(int aFromStateIndex, int aToStateIndex);
    // No current state; every state's object destroyed; no states or transitions left.
    void Clear();

protected:
    void onCreate() override;
    void onUpdate() override;

private:
    std::string StateName(int aIndex) const;
    void Activate(int aIndex);

    int _currentStateIndex = -1;
    int _defaultStateIndex = -1;
    std::vector<anvil::Ref<HiveFsmState>> _states;  // empty: a slot without a (living) state
    anvil::Ref<HiveFsmState> _currentState;
    std::vector<std::pair<int, int>> _transitions;
};

}  // namespace Hivekit::Fsm

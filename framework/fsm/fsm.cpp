// The state machine: building states from a preset, and moving between them.
#include "framework/fsm/fsm.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "framework/log/a.h"

namespace Hivekit::Fsm {

// Builds child objects from a preset's templates and keeps at most one of their states current,
// running it on each update. onCreate fills one slot per preset item and enters the default
// through AddState and Activate; PerformState later exits the current state and activates another.
// These methods share the slot list, the current index and the current reference, and a state's
// position in the list is its index. An index outside the list gives null, just like an empty
// slot.
HiveFsmState* HiveFsmAgent::State(int aIndex) const {
    return aIndex >= 0 && aIndex < int(_states.size()) ? _states[std::size_t(aIndex)].get() : nullptr;
}

// Falls back to the number for a slot without a state, so having no current state reads as "#-1"
// in warnings.
std::string HiveFsmAgent::StateName(int aIndex) const {
    HiveFsmState* s = State(aIndex);
    return s ? s->gameObject().name() : "#" + std::to_string(aIndex);
}

void HiveFsmAgent::onCreate() {
    _currentStateIndex = -1;
    const HiveFsmPreset* preset = finiteStateMachinePreset.get();
    if (!preset) {
        A::Warning("HiveFsmAgent `" + gameObject().name() + "` have no FSM preset.");
        return;
    }
    _defaultStateIndex = -1;
    // The first marked item wins: with items 1 and 3 marked, the index is 1. With none marked it
    // stays -1 and no state is entered here.
    for (std::size_t i = 0; i < preset->states.size(); ++i)
        if (preset->states[i].isDefault) {
            _defaultStateIndex = int(i);
            break;
        }
    anvil::Engine& engine = this->engine();
    for (std::size_t i = 0; i < preset->states.size(); ++i) {
        const auto& item = preset->states[i];
        const anvil::GameObject* prefab = item.prefab.get();
        A::Assert(prefab == nullptr, "State `" + item.name + "` has no template.", "HiveFsmAgent");
        HiveFsmState* state = nullptr;
        if (prefab) {
            anvil::GameObject& instance = engine.instantiate(*prefab, &transform());
            instance.setName(item.name);
            state = instance.getComponent<HiveFsmState>();
            A::Assert(state == nullptr, "State `" + instance.name() + "` has no HiveFsmState component.",
                      "HiveFsmAgent");
            if (state) {
                state->Create(gameObject());
                // Create has already run by now, while the copy was not yet switched off here;
                // Activate switches the default state back on.
                instance.setActive(false);
            } else {
                engine.destroy(instance);
            }
        }
        if (!state) {
            _states.emplace_back();  // keeps later states at their preset index
            continue;
        }
        // Only the first item marked default is entered: a second would leave two states active.
        AddState(*state, int(i) == _defaultStateIndex);
    }
    // The default state's Enter has already run in the loop above, before these transitions were
    // added.
    for (const auto& t : preset->transitions) AddTransition(t.fromStateIndex, t.toStateIndex);
}

void HiveFsmAgent::onUpdate() {
    if (_currentStateIndex >= 0 && _currentState) _currentState->Execute();
}

void HiveFsmAgent::Activate(int aIndex) {
    _currentStateIndex = aIndex;
    // Index and reference are both set before Enter, so a state that asks the agent there sees
    // itself as current.
    _currentState.reset(State(aIndex));
    if (!_currentState) return;
    _currentState->gameObject().setActive(true);
    _currentState->Enter();
}

bool HiveFsmAgent::PerformState(int aToStateIndex, bool aForce) {
    // An empty or out-of-range slot is refused even when forced: there is no state to enter.
    if ((aForce || ContainsTransition(_currentStateIndex, aToStateIndex)) && State(aToStateIndex)) {
        // Exit runs while the object is still active. A forced move to the current state also
        // passes here, so it exits and enters again.
        if (_currentState) {
            _currentState->Exit();
            _currentState->gameObject().setActive(false);
        }
        Activate(aToStateIndex);
        return true;
    }
    if (debugLog)
        A::Warning("Can't find transition from `" + StateName(_currentStateIndex) + "` to `" +
                   StateName(aToStateIndex) + "` state!");
    return false;
}

void HiveFsmAgent::AddState(HiveFsmState& aState, bool aIsDefault) {
    if (Contains(aState)) {
        if (debugLog)
            A::Warning("Can't to add state `" + aState.gameObject().name() +
                       "` because it is already exists!");
        return;
    }
    _states.emplace_back(&aState);
    // The new slot is the last one, so its index is the size minus one.
    if (aIsDefault) Activate(int(_states.size()) - 1);
}

bool HiveFsmAgent::Contains(const HiveFsmState& aState) const {
    return std::any_of(_states.begin(), _states.end(), [&](auto& s) { return s.get() == &aState; });
}

void HiveFsmAgent::RemoveState(HiveFsmState& aState) {
    auto it = std::find_if(_states.begin(), _states.end(), [&](auto& s) { return s.get() == &aState; });
    if (it == _states.end()) return;
    int k = int(it - _states.begin());
    // The current state is forgotten without a call to Exit.
    if (k == _currentStateIndex) {
        _currentStateIndex = -1;
        _currentState.reset();
    }
    engine().destroy(aState.gameObject());
    it->reset();
    // Removing state 1 drops (0,1) and (1,2) but keeps (0,2), as state 2 keeps its index.
    std::erase_if(_transitions, [k](auto& t) { return t.first == k || t.second == k; });
}

void HiveFsmAgent::AddTransition(int aFromStateIndex, int aToStateIndex) {
    if (debugLog && ContainsTransition(aFromStateIndex, aToStateIndex))
        A::Warning("Transition from `" + StateName(aFromStateIndex) + "` to `" + StateName(aToStateIndex) +
                   " already exists!");
    _transitions.emplace_back(aFromStateIndex, aToStateIndex);
}

bool HiveFsmAgent::ContainsTransition(int aFromStateIndex, int aToStateIndex) const {
    return std::find(_transitions.begin(), _transitions.end(),
                     std::make_pair(aFromStateIndex, aToStateIndex)) != _transitions.end();
}

void HiveFsmAgent::RemoveTransition(int aFromStateIndex, int aToStateIndex) {
    auto it =
        std::find(_transitions.begin(), _transitions.end(), std::make_pair(aFromStateIndex, aToStateIndex));
    // Erases one matching entry; AddTransition stores repeated pairs, so another copy may still
    // allow the move.
    if (it != _transitions.end()) _transitions.erase(it);
}

// Exit is not called. The slots go too, so the next state added gets index 0.
void HiveFsmAgent::Clear() {
    _currentStateIndex = -1;
    _currentState.reset();
    for (auto& s : _states)
        if (s) engine().destroy(s->gameObject());
    _states.clear();
    _transitions.clear();
}

}  // namespace Hivekit::Fsm

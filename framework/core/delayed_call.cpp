// Delayed calls and the system that counts them down.
#include "framework/core/delayed_call.h"

#include <exception>
#include <string>

#include "engine/core/engine.h"
#include "framework/core/hive_engine.h"
#include "framework/log/a.h"

namespace Hivekit::Core {

bool DelayedCall::Update(float aDeltaTime) {
    if (_killed) return true;
    delay -= aDeltaTime;
    if (delay > 0) return false;
    Invoke();
    return true;
}

void DelayedCall::Invoke() {
    auto process = std::move(_process);
    _process = nullptr;
    if (process) process();
}

void DelayedCall::Kill() {
    _killed = true;
    _process = nullptr;
    if (auto scenario = _scenario.lock())
        scenario->Remove(*this);
    else if (auto& current = HiveDelayed::Current())
        current->Remove(*this);
}

void HiveDelayedCallScenario::AddedToEngine() {
    // The lists exist from construction and are emptied on removal. Clearing here would lose the
    // first call of a run made while the root walks: its scenario joins the root only after the
    // walk, when that call is already in the list.
}

void HiveDelayedCallScenario::RemovedFromEngine() {
    _delayedCalls.clear();
    _callPending.clear();
}

void HiveDelayedCallScenario::Add(std::shared_ptr<DelayedCall> aCall) {
    if (!aCall) return;
    if (_lockCount > 0)
        _callPending.emplace_back(std::move(aCall), Change::Add);
    else
        _delayedCalls.push_back(std::move(aCall));
}

void HiveDelayedCallScenario::Remove(DelayedCall& aCall) {
    if (_lockCount > 0) {
        // Only calls held by a shared handle can be in the scenario at all.
        if (auto handle = aCall.weak_from_this().lock())
            _callPending.emplace_back(std::move(handle), Change::Remove);
        return;
    }
    auto it =
        std::find_if(_delayedCalls.begin(), _delayedCalls.end(), [&](auto& c) { return c.get() == &aCall; });
    if (it != _delayedCalls.end()) _delayedCalls.erase(it);
}

void HiveDelayedCallScenario::Clear() {
    _delayedCalls.clear();
}

void HiveDelayedCallScenario::Execute() {
    if (!Enabled()) return;
    HiveScenario::Execute();
    ++_lockCount;
    anvil::Engine* engine = anvil::Engine::currentOrNull();
    const float dt = engine ? engine->time().deltaTime() : 0.0f;
    for (std::size_t i = _delayedCalls.size(); i-- > 0;) {
        if (i >= _delayedCalls.size() || !_delayedCalls[i]) continue;  // an action cleared the list
        std::shared_ptr<DelayedCall> call = _delayedCalls[i];  // alive while it runs, whatever it does
        bool done = true;
        try {
            done = call->Update(dt);
        } catch (const std::exception& e) {
            // One failing action must not stop the others or wedge the lock.
            A::Error(std::string("Delayed call failed: ") + e.what(), "HiveDelayed");
        } catch (...) {
            A::Error("Delayed call failed with an unknown error", "HiveDelayed");
        }
        if (done && i < _delayedCalls.size() && _delayedCalls[i] == call) _delayedCalls[i].reset();
    }
    // One compaction pass keeps the order of the rest (erasing one by one would be quadratic).
    std::erase_if(_delayedCalls, [](const auto& c) { return c == nullptr; });
    if (--_lockCount <= 0) {
        _lockCount = 0;
        for (auto& [call, change] : _callPending) {
            if (change == Change::Add)
                Add(std::move(call));
            else
                Remove(*call);
        }
        _callPending.clear();
    }
}

std::shared_ptr<HiveDelayedCallScenario>& HiveDelayed::Current() {
    static std::shared_ptr<HiveDelayedCallScenario> scenario;
    return scenario;
}

void HiveDelayed::Schedule(const std::shared_ptr<DelayedCall>& aCall) {
    HiveDelayedCallScenario& scenario = Scenario();
    aCall->_scenario = Current();
    scenario.Add(aCall);
}

HiveDelayedCallScenario& HiveDelayed::Scenario() {
    std::shared_ptr<HiveDelayedCallScenario>& scenario = Current();
    static std::uint64_t generation = 0;
    if (!scenario || generation != HiveEngine::ScenarioGeneration()) {
        scenario = std::make_shared<HiveDelayedCallScenario>();
        generation = HiveEngine::ScenarioGeneration();
        HiveEngine::Add(scenario, -1);
    }
    return *scenario;
}

std::shared_ptr<DelayedCall> HiveDelayed::Call(float aDelay, std::function<void()> aFunc) {
    auto call = std::make_shared<DelayedCall>();
    call->delay = aDelay;
    call->SetProcess(std::move(aFunc));
    Schedule(call);
    return call;
}

}  // namespace Hivekit::Core

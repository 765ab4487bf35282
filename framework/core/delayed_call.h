// Delayed calls: an action that runs once after a number of seconds of scaled game time, driven
// by the delayed-call scenario inside the engine of systems (priority -1, created on first use).
//
//   HiveDelayed::Call(0.25f, [this] { Show(); });
//   auto call = HiveDelayed::Call(5.0f, ...); call->Kill();   // keep the handle only to cancel
//
// A call is first updated at the next pass of the scenario; each pass subtracts the whole frame
// time, and the call fires at the first pass at which its delay is used up. Calls made while the
// scenario runs (from another call's action) join after the walk, so they never fire in the same
// frame. The action runs even if the object that made it is gone: callers that may vanish Kill()
// their call. A killed call never runs, even when killed during the walk that would have fired it.
#pragma once

#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/core/scenario.h"

namespace Hivekit::Core {

class DelayedCall : public std::enable_shared_from_this<DelayedCall> {
public:
    DelayedCall() = default;
    virtual ~DelayedCall() = default;
    DelayedCall(const DelayedCall&) = delete;
    DelayedCall& operator=(const DelayedCall&) = delete;

    float delay = 0;  // seconds left

    // Subtracts the frame time; fires and returns true once the delay is used up.
    virtual bool Update(float aDeltaTime);
    void SetProcess(std::function<void()> aProcess) { _process = std::move(aProcess); }
    // Cancels the call: it is taken out of the scenario and its action will not run.
    void Kill();
    bool IsKilled() const { return _killed; }

protected:
    // Runs the action once and forgets it.
    virtual void Invoke();
    std::function<void()> _process;
    bool _killed = false;

private:
    friend class HiveDelayed;
    std::weak_ptr<class HiveDelayedCallScenario> _scenario;  // where HiveDelayed put it
};

// A call whose action takes arguments, captured when the call is made.
template <class... Args>
class DelayedCallOf : public DelayedCall {
public:
    void SetProcess(std::function<void(Args...)> aProcess) { _action = std::move(aProcess); }
    void SetArgumens(Args... aArgs) { _args = std::make_tuple(std::move(aArgs)...); }

protected:
    void Invoke() override {
        auto action = std::move(_action);
        _action = nullptr;
        if (action) std::apply(action, std::move(_args));
    }

private:
    std::function<void(Args...)> _action;
    std::tuple<Args...> _args;
};

class HiveDelayedCallScenario : public HiveScenario {
public:
    HiveDelayedCallScenario() : HiveScenario("Delayed Call Scenario") {}

    using HiveScenario::Add;
    using HiveScenario::Remove;
    void Add(std::shared_ptr<DelayedCall> aCall);
    void Remove(DelayedCall& aCall);
    void Clear();
    std::size_t CallCount() const { return _delayedCalls.size(); }

    void AddedToEngine() override;
    void RemovedFromEngine() override;
    void Execute() override;

private:
    enum class Change { Add = 0, Remove = 1 };
    int _lockCount = 0;
    std::vector<std::shared_ptr<DelayedCall>> _delayedCalls;
    std::vector<std::pair<std::shared_ptr<DelayedCall>, Change>> _callPending;
};

class HiveDelayed {
public:
    friend class DelayedCall;
    // The delayed-call scenario, added to the engine's root at priority -1 on first use.
    static HiveDelayedCallScenario& Scenario();

    static std::shared_ptr<DelayedCall> Call(float aDelay, std::function<void()> aFunc);

    template <class... Args, class Fn>
    requires(sizeof...(Args) >
             0) static std::shared_ptr<DelayedCallOf<std::decay_t<Args>...>> Call(float aDelay, Fn&& aFunc,
                                                                                  Args&&... aArgs) {
        auto call = std::make_shared<DelayedCallOf<std::decay_t<Args>...>>();
        call->delay = aDelay;
        call->SetProcess(std::function<void(std::decay_t<Args>...)>(std::forward<Fn>(aFunc)));
        call->SetArgumens(std::forward<Args>(aArgs)...);
        Schedule(call);
        return call;
    }

private:
    static void Schedule(const std::shared_ptr<DelayedCall>& aCall);
    static std::shared_ptr<HiveDelayedCallScenario>& Current();
};

}  // namespace Hivekit::Core

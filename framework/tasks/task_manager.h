// HiveTaskManager: runs a queue of small steps one after another across frames. A step is a task
// called every frame until it reports completion, an instant task that runs once, or a delay of
// scaled game time. A cycled manager puts finished steps back at the end of its queue and so runs
// until killed (steps added with aIgnoreCycle run once). Managers in the Auto mode are driven by
// the task-manager scenario of the engine of systems (priority -1, created on first use); in the
// Manual mode the owner calls Execute().
//
//   auto hint = HiveTaskManager::Do(true);
//   hint->Task([&] { return ShowHand(); }).Delay(0.5f).InstantTask([&] { HideHand(); });
//
// Each step takes at least one frame: a step that completes hands over to the next one, which
// first runs at the next Execute().
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/core/event.h"
#include "framework/core/scenario.h"

namespace Hivekit::Tasks {

class ITask {
public:
    virtual ~ITask() = default;
    virtual bool IgnoreCycle() const = 0;
    virtual void SetIgnoreCycle(bool aValue) = 0;
    // True when the step is finished.
    virtual bool Execute() = 0;
    // Drops the step's action.
    virtual void Release() = 0;
};

// A step whose action is a callable; releasing it while the action runs (a task that breaks or
// kills its own manager) waits until the action has returned.
template <class Fn>
class HiveTaskBase : public ITask {
public:
    explicit HiveTaskBase(bool aIgnoreCycle) : _ignoreCycle(aIgnoreCycle) {}
    bool IgnoreCycle() const override { return _ignoreCycle; }
    void SetIgnoreCycle(bool aValue) override { _ignoreCycle = aValue; }
    void SetProcess(std::function<Fn> aProcess) { _process = std::move(aProcess); }
    void Release() override {
        if (_running)
            _releasePending = true;
        else
            _process = nullptr;
    }

protected:
    template <class Call>
    bool Run(Call&& aCall) {
        if (!_process) return true;
        struct Guard {
            HiveTaskBase& t;
            ~Guard() {
                t._running = false;
                if (t._releasePending) {
                    t._releasePending = false;
                    t._process = nullptr;
                }
            }
        } guard{*this};
        _running = true;
        return aCall(_process);
    }

private:
    std::function<Fn> _process;
    bool _ignoreCycle;
    bool _running = false;
    bool _releasePending = false;
};

// Called every frame until its action returns true.
class HiveTask : public HiveTaskBase<bool()> {
public:
    explicit HiveTask(bool aIgnoreCycle = false) : HiveTaskBase(aIgnoreCycle) {}
    bool Execute() override {
        return Run([](auto& fn) { return fn(); });
    }
};

// Runs its action once.
class HiveInstantTask : public HiveTaskBase<void()> {
public:
    explicit HiveInstantTask(bool aIgnoreCycle = false) : HiveTaskBase(aIgnoreCycle) {}
    bool Execute() override {
        return Run([](auto& fn) {
            fn();
            return true;
        });
    }
};

enum class UpdateMode { Auto = 0, Manual = 1 };

class HiveTaskManagerScenario;

class HiveTaskManager : public std::enable_shared_from_this<HiveTaskManager> {
public:
    // A new manager: not started, not paused. The scenario keeps a started Auto manager alive.
    static std::shared_ptr<HiveTaskManager> Do(bool aIsCycled = false);
    // The task-manager scenario, added to the engine's root at priority -1 on first use.
    static HiveTaskManagerScenario& Scenario();

    // Managers are made by Do() only: the scenario and the steps rely on a shared handle.
    struct Key {
    private:
        friend class HiveTaskManager;
        Key() = default;
    };
    explicit HiveTaskManager(Key) {}
    HiveTaskManager(const HiveTaskManager&) = delete;
    HiveTaskManager& operator=(const HiveTaskManager&) = delete;
    ~HiveTaskManager();

    anvil::Event<HiveTaskManager&> EventFinished;

    HiveTaskManager& Task(std::function<bool()> aAction, bool aIgnoreCycle = false);
    HiveTaskManager& InstantTask(std::function<void()> aAction, bool aIgnoreCycle = false);
    HiveTaskManager& UrgentTask(std::function<bool()> aAction, bool aIgnoreCycle = false);
    HiveTaskManager& UrgentInstantTask(std::function<void()> aAction, bool aIgnoreCycle = false);
    HiveTaskManager& Delay(float aTime, bool aIgnoreCycle = false);
    HiveTaskManager& UrgentDelay(float aTime, bool aIgnoreCycle = false);
    // Any step; urgent ones go to the front of the queue.
    HiveTaskManager& Add(std::unique_ptr<ITask> aTask, bool aUrgent = false);

    HiveTaskManager& SetUpdateMode(UpdateMode aMode);
    UpdateMode GetUpdateMode() const { return _updateMode; }
    // One-shot: runs after EventFinished, then is cleared.
    HiveTaskManager& OnComplete(std::function<void()> aCallback);

    // One step of the manager.
    void Execute();
    // Abandons the current step and moves to the next.
    void Break();
    // Stops and drops every queued step (the current one stays current).
    void Kill();

    int TaskCount() const { return int(_queue.size()); }
    bool IsCycled() const { return _isCycled; }
    void SetIsCycled(bool aValue) { _isCycled = aValue; }
    bool IsPaused() const { return _isPaused; }
    void SetIsPaused(bool aValue) { _isPaused = aValue; }
    bool IsStarted() const { return _isStarted; }
    bool HasTask() const { return _isHasTask; }

private:
    friend class HiveTaskManagerScenario;
    void Start();
    void Stop();
    void NextTask(bool aIgnoreCycle);
    bool DelayProcess(float aTime);

    std::function<void()> _completeDelegate;
    std::vector<std::unique_ptr<ITask>> _queue;
    std::unique_ptr<ITask> _currentTask;
    std::unique_ptr<ITask> _retired;  // a dropped step, kept until its Execute has surely returned
    bool _isHasTask = false;
    float _delay = 0;
    UpdateMode _updateMode = UpdateMode::Auto;
    bool _isCycled = false;
    bool _isPaused = false;
    bool _isStarted = false;
    bool _inScenario = false;
};

class HiveTaskManagerScenario : public Core::HiveScenario {
public:
    HiveTaskManagerScenario() : HiveScenario("Task Manager Scenario") {}

    using HiveScenario::Add;
    using HiveScenario::Remove;
    void Add(HiveTaskManager& aManager);
    void Remove(HiveTaskManager& aManager);
    void KillAll();
    std::size_t ManagerCount() const { return _managers.size(); }

    void AddedToEngine() override;
    void RemovedFromEngine() override;
    void Execute() override;

private:
    std::vector<std::shared_ptr<HiveTaskManager>> _managers;
    std::vector<std::shared_ptr<HiveTaskManager>> _walk;  // reused snapshot: no allocation per frame
};

}  // namespace Hivekit::Tasks

// HiveTaskManager: running queued steps across frames.
#include "framework/tasks/task_manager.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "framework/core/hive_engine.h"

namespace Hivekit::Tasks {

// make_shared needs a public constructor. The Key argument, whose constructor is private to this
// class, still makes Do() the way to get a manager, so shared_from_this() has an owner to work
// with.
std::shared_ptr<HiveTaskManager> HiveTaskManager::Do(bool aIsCycled) {
    auto manager = std::make_shared<HiveTaskManager>(Key{});
    manager->_isCycled = aIsCycled;
    return manager;
}

HiveTaskManagerScenario& HiveTaskManager::Scenario() {
    static std::shared_ptr<HiveTaskManagerScenario> scenario;
    static std::uint64_t generation = 0;
    // One scenario serves one engine generation. When the number differs from the remembered one,
    // a new scenario is built and added to the engine again.
    if (!scenario || generation != Core::HiveEngine::ScenarioGeneration()) {
        scenario = std::make_shared<HiveTaskManagerScenario>();
        generation = Core::HiveEngine::ScenarioGeneration();
        Core::HiveEngine::Add(scenario, -1);
    }
    return *scenario;
}

HiveTaskManager::~HiveTaskManager() = default;

// The first step added to an idle manager becomes current at once, through Start(), and leaves the
// queue. Add A, then urgent B, then urgent C: A stays current, and C runs before B because each
// urgent step goes in front of the earlier ones.
HiveTaskManager& HiveTaskManager::Add(std::unique_ptr<ITask> aTask, bool aUrgent) {
    if (aUrgent)
        _queue.insert(_queue.begin(), std::move(aTask));
    else
        _queue.push_back(std::move(aTask));
    Start();
    return *this;
}

HiveTaskManager& HiveTaskManager::Task(std::function<bool()> aAction, bool aIgnoreCycle) {
    auto t = std::make_unique<HiveTask>(aIgnoreCycle);
    t->SetProcess(std::move(aAction));
    return Add(std::move(t), false);
}

HiveTaskManager& HiveTaskManager::UrgentTask(std::function<bool()> aAction, bool aIgnoreCycle) {
    auto t = std::make_unique<HiveTask>(aIgnoreCycle);
    t->SetProcess(std::move(aAction));
    return Add(std::move(t), true);
}

HiveTaskManager& HiveTaskManager::InstantTask(std::function<void()> aAction, bool aIgnoreCycle) {
    auto t = std::make_unique<HiveInstantTask>(aIgnoreCycle);
    t->SetProcess(std::move(aAction));
    return Add(std::move(t), false);
}

HiveTaskManager& HiveTaskManager::UrgentInstantTask(std::function<void()> aAction, bool aIgnoreCycle) {
    auto t = std::make_unique<HiveInstantTask>(aIgnoreCycle);
    t->SetProcess(std::move(aAction));
    return Add(std::move(t), true);
}

// The step lives in this manager's own queue, so a plain this is enough; capturing a shared handle
// would make the manager keep itself alive.
HiveTaskManager& HiveTaskManager::Delay(float aTime, bool aIgnoreCycle) {
    return Task([this, aTime] { return DelayProcess(aTime); }, aIgnoreCycle);
}

HiveTaskManager& HiveTaskManager::UrgentDelay(float aTime, bool aIgnoreCycle) {
    return UrgentTask([this, aTime] { return DelayProcess(aTime); }, aIgnoreCycle);
}

// Sums frame times in _delay, which is shared by all delay steps because only one step is current.
// With a delay of 0.5 and frames of 0.2 the sum goes 0.2, 0.4, 0.6 and the third call finishes;
// the extra 0.1 is dropped. Without an engine the sum does not grow, so a positive delay keeps
// waiting.
bool HiveTaskManager::DelayProcess(float aTime) {
    anvil::Engine* engine = anvil::Engine::currentOrNull();
    _delay += engine ? engine->time().deltaTime() : 0.0f;
    if (_delay >= aTime) {
        _delay = 0;
        return true;
    }
    return false;
}

// Holds a single callback: a later call replaces the earlier one.
HiveTaskManager& HiveTaskManager::OnComplete(std::function<void()> aCallback) {
    _completeDelegate = std::move(aCallback);
    return *this;
}

HiveTaskManager& HiveTaskManager::SetUpdateMode(UpdateMode aMode) {
    if (aMode == _updateMode) return *this;
    _updateMode = aMode;
    // Only a started manager joins or leaves the scenario here. For one not started the mode is
    // just stored, and Start() reads it later.
    if (_isStarted) {
        if (aMode == UpdateMode::Manual)
            Scenario().Remove(*this);
        else
            Scenario().Add(*this);
    }
    return *this;
}

void HiveTaskManager::Start() {
    if (_isStarted) return;
    if (_updateMode == UpdateMode::Auto) Scenario().Add(*this);
    // A step can still be current here after Kill(). It is put away before the first queued step
    // is taken: retired, or sent to the back of the queue when the manager is cycled and the step
    // does not ignore the cycle.
    NextTask(_currentTask ? _currentTask->IgnoreCycle() : false);
    // Starting lifts a pause, so SetIsPaused(true) holds only when set on a manager that is
    // already started.
    _isPaused = false;
    _isStarted = true;
}

// Halts the manager but leaves the queue and the current step as they are.
void HiveTaskManager::Stop() {
    if (!_isStarted) return;
    if (_updateMode == UpdateMode::Auto) Scenario().Remove(*this);
    _isStarted = false;
}

void HiveTaskManager::NextTask(bool aIgnoreCycle) {
    _delay = 0;  // a delay left by Break or Kill must not shorten the next one
    if (_currentTask) {
        if (!_isCycled || aIgnoreCycle) {
            _currentTask->Release();
            _retired = std::move(_currentTask);  // it may be the step that is running right now
        } else {
            // Requeued before the next step is taken: with A current and B queued the queue
            // becomes B, A and B is taken, and a lone step in a cycled manager simply gets its
            // turn again.
            _queue.push_back(std::move(_currentTask));
        }
        _currentTask.reset();
    }
    if (!_queue.empty()) {
        _currentTask = std::move(_queue.front());
        _queue.erase(_queue.begin());
    }
    _isHasTask = _currentTask != nullptr;
}

void HiveTaskManager::Execute() {
    if (!_isStarted || _isPaused) return;
    auto keepAlive = shared_from_this();  // a callback may drop the last handle
    _retired.reset();
    // The last step was put away earlier, so the finish is reported one Execute() after that step
    // completed.
    if (!_currentTask) {
        // Stops before notifying, so that a listener or callback can add steps: Add() then finds
        // the manager stopped and starts it anew. Stopping afterwards would halt that new run.
        Stop();
        EventFinished.invoke(*this);
        if (auto done = std::move(_completeDelegate)) {
            // Cleared before the call, so an OnComplete() made inside the callback is kept for the
            // next finish.
            _completeDelegate = nullptr;
            done();
        }
        return;
    }
    ITask* running = _currentTask.get();
    // The action may have called Break() and moved the manager on already. Comparing the pointers
    // keeps a second NextTask() from skipping the step that has just become current.
    if (running->Execute() && _currentTask.get() == running) NextTask(running->IgnoreCycle());
}

// Treats the abandoned step like a finished one: in a cycled manager it returns to the back of the
// queue unless it ignores the cycle.
void HiveTaskManager::Break() {
    if (_currentTask) NextTask(_currentTask->IgnoreCycle());
}

// Neither EventFinished nor the OnComplete callback is raised by a kill.
void HiveTaskManager::Kill() {
    Stop();
    for (auto& t : _queue) t->Release();
    _queue.clear();
}

void HiveTaskManagerScenario::Add(HiveTaskManager& aManager) {
    if (aManager._inScenario) return;
    aManager._inScenario = true;
    _managers.push_back(aManager.shared_from_this());
}

void HiveTaskManagerScenario::Remove(HiveTaskManager& aManager) {
    if (!aManager._inScenario) return;
    // Clearing the flag also makes a walk in progress skip this manager, although the snapshot
    // still lists it.
    aManager._inScenario = false;
    std::erase_if(_managers, [&](auto& m) { return m.get() == &aManager; });
}

void HiveTaskManagerScenario::KillAll() {
    // Kill() removes each manager from _managers through Stop(), so the loop runs over a copy,
    // which also keeps the managers alive meanwhile.
    auto managers = _managers;
    for (std::size_t i = managers.size(); i-- > 0;) managers[i]->Kill();
}

void HiveTaskManagerScenario::AddedToEngine() {
    // Nothing to set up: a scenario created while the root walks joins it after the walk and must
    // keep the manager it was given meanwhile (the list is emptied on removal instead).
}

void HiveTaskManagerScenario::RemovedFromEngine() {
    // Add() returns early while the flag is set, so without this reset these managers could not
    // join a scenario again.
    for (auto& m : _managers) m->_inScenario = false;
    _managers.clear();
}

void HiveTaskManagerScenario::Execute() {
    if (!Enabled()) return;
    HiveScenario::Execute();
    // Managers leave and join while they run: walk a snapshot, skipping those that left.
    _walk.assign(_managers.begin(), _managers.end());
    // Runs the newest manager first. One that joins during the walk is not in the snapshot and
    // waits for the next Execute().
    for (std::size_t i = _walk.size(); i-- > 0;)
        if (_walk[i]->_inScenario) _walk[i]->Execute();
    // Drops the snapshot's shared handles, so that finished managers are not held until the next
    // frame; the vector keeps its capacity.
    _walk.clear();
}

}  // namespace Hivekit::Tasks

// Scenarios: adding, removing and running systems phase by phase.
#include "framework/core/scenario.h"

#include <algorithm>

namespace Hivekit::Core {

namespace {
// Keeps systems in one list of handles and in a separate list for each phase interface they
// implement, so a phase call visits just the systems that take part. Add and Remove update these
// lists together and then tell the system. Walk runs a phase under a lock; Add and Remove calls
// made meanwhile are queued, and Unlock applies them once the outermost walk ends.
template <class I>
void InsertSorted(std::vector<HivePriorityPair<I*>>& aList, ISystem& aSystem, int aPriority) {
    I* asPhase = dynamic_cast<I*>(&aSystem);
    if (!asPhase) return;
    aList.push_back({asPhase, aPriority});
    std::stable_sort(aList.begin(), aList.end(), [](auto& a, auto& b) { return a.Priority < b.Priority; });
}

template <class I>
void EraseSystem(std::vector<HivePriorityPair<I*>>& aList, ISystem& aSystem) {
    // The lists hold interface pointers, whose addresses can differ from that of the ISystem, so
    // both sides are compared as the same interface.
    I* asPhase = dynamic_cast<I*>(&aSystem);
    if (!asPhase) return;
    std::erase_if(aList, [&](auto& p) { return p.System == asPhase; });
}
}  // namespace

HiveBaseScenario::HiveBaseScenario(std::string aName) : _name(std::move(aName)) {}

HiveBaseScenario::~HiveBaseScenario() = default;

// The caller must keep the system alive until it has been removed.
ISystem& HiveBaseScenario::Add(ISystem& aSystem, int aPriority) {
    // Aliasing constructor: a handle that does not own the system.
    return Add(std::shared_ptr<ISystem>(std::shared_ptr<void>(), &aSystem), aPriority);
}

// aSystem must not be null. Each phase list filled here needs its counterpart in Remove, or it
// would keep a pointer to a system that may be gone.
ISystem& HiveBaseScenario::Add(std::shared_ptr<ISystem> aSystem, int aPriority) {
    ISystem& system = *aSystem;
    if (IsLocked()) {
        _pending.push_back({{std::move(aSystem), aPriority}, Change::Add});
        return system;
    }
    _systems.push_back({std::move(aSystem), aPriority});
    std::stable_sort(_systems.begin(), _systems.end(),
                     [](auto& a, auto& b) { return a.Priority < b.Priority; });
    InsertSorted(_initializeSystems, system, aPriority);
    InsertSorted(_deinitializeSystems, system, aPriority);
    InsertSorted(_disableSystems, system, aPriority);
    InsertSorted(_enableSystems, system, aPriority);
    InsertSorted(_executeSystems, system, aPriority);
    InsertSorted(_executeFixedSystems, system, aPriority);
    InsertSorted(_cleanupSystems, system, aPriority);
    InsertSorted(_resetSystems, system, aPriority);
    system.AddedToEngine();
    return system;
}

std::shared_ptr<ISystem> HiveBaseScenario::Remove(ISystem& aSystem) {
    std::shared_ptr<ISystem> handle;
    for (auto& p : _systems)
        if (p.System.get() == &aSystem) handle = p.System;
    if (IsLocked()) {
        // Also a system still waiting to be added can be taken out again.
        for (auto& q : _pending)
            if (!handle && q.pair.System.get() == &aSystem) handle = q.pair.System;
        // A listed system stays in its lists until the lock ends, so the current walk can still
        // call it. The 0 is not read for a removal.
        if (handle) _pending.push_back({{handle, 0}, Change::Remove});
        return handle;
    }
    if (!handle) return nullptr;  // not in this scenario: nothing to tell it
    std::erase_if(_systems, [&](auto& p) { return p.System.get() == &aSystem; });
    EraseSystem(_initializeSystems, aSystem);
    EraseSystem(_deinitializeSystems, aSystem);
    EraseSystem(_disableSystems, aSystem);
    EraseSystem(_enableSystems, aSystem);
    EraseSystem(_executeSystems, aSystem);
    EraseSystem(_executeFixedSystems, aSystem);
    EraseSystem(_cleanupSystems, aSystem);
    EraseSystem(_resetSystems, aSystem);
    aSystem.RemovedFromEngine();
    return handle;
}

void HiveBaseScenario::RemoveAll() {
    for (std::size_t i = _systems.size(); i-- > 0;) {
        if (i >= _systems.size()) continue;  // a RemovedFromEngine may remove others
        std::shared_ptr<ISystem> keep = _systems[i].System;
        Remove(*keep);
    }
}

void HiveBaseScenario::Unlock() {
    if (--_lockCount <= 0) {
        _lockCount = 0;
        ApplyPending();
    }
}

void HiveBaseScenario::ApplyPending() {
    if (_pending.empty()) return;
    // Emptied first because AddedToEngine and RemovedFromEngine may start walks that queue more
    // changes. Order counts: a system added and then removed in one walk ends up absent, while the
    // reverse leaves it present.
    std::vector<Pending> queue;
    queue.swap(_pending);
    for (auto& p : queue) {
        if (p.change == Change::Add)
            Add(std::move(p.pair.System), p.pair.Priority);
        else
            Remove(*p.pair.System);
    }
}

template <class I, class Fn>
void HiveBaseScenario::Walk(List<I>& aList, Fn&& aCall) {
    WalkLock lock(*this);
    // Back to front means higher priorities first and, among equals, the latest added first: a
    // list of -1, 5 (a), 5 (b) runs as b, a, -1. Indexes stay valid because the lock holds changes
    // back.
    for (std::size_t i = aList.size(); i-- > 0;) aCall(*aList[i].System);
}

void HiveBaseScenario::Initialize() {
    Walk(_initializeSystems, [](IInitializeSystem& s) { s.Initialize(); });
}
void HiveBaseScenario::Deinitialize() {
    Walk(_deinitializeSystems, [](IDeinitializeSystem& s) { s.Deinitialize(); });
}
void HiveBaseScenario::Execute() {
    if (!_enabled) return;
    Walk(_executeSystems, [](IExecuteSystem& s) { s.Execute(); });
}
void HiveBaseScenario::ExecuteFixed() {
    if (!_enabled) return;
    Walk(_executeFixedSystems, [](IExecuteFixedSystem& s) { s.ExecuteFixed(); });
}
void HiveBaseScenario::Cleanup() {
    if (!_enabled) return;
    Walk(_cleanupSystems, [](ICleanupSystem& s) { s.Cleanup(); });
}
// Systems get this call while _enabled still has its old value. Afterwards Execute, ExecuteFixed
// and Cleanup return at once, while Initialize, Deinitialize and Reset still run.
void HiveBaseScenario::Disable() {
    Walk(_disableSystems, [](IDisableSystem& s) { s.Disable(); });
    _enabled = false;
}
void HiveBaseScenario::Enable() {
    Walk(_enableSystems, [](IEnableSystem& s) { s.Enable(); });
    _enabled = true;
}
void HiveBaseScenario::Reset() {
    Walk(_resetSystems, [](IResetSystem& s) { s.Reset(); });
}

}  // namespace Hivekit::Core

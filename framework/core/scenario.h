// Scenarios: ordered sets of systems, run phase by phase. A scenario is itself a system of every
// phase, so scenarios nest. Phases walk their list from the last entry to the first: the highest
// priority runs first, and among equal priorities the one added last runs first.
//
// Ownership: Add<T>() and Add(shared_ptr) keep the system alive while it is in the scenario;
// Add(ISystem&) does not own it (the caller removes it before destroying it). Remove returns the
// system's handle so that a caller can keep it.
//
// While a phase is walking, the scenario is locked: adds and removes made by its systems are
// queued and applied, in order, right after the walk, so a walk never sees its list change.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/systems.h"

namespace Hivekit::Core {

class HiveBaseScenario : public ISystem,
                         public IInitializeSystem,
                         public IDeinitializeSystem,
                         public IExecuteSystem,
                         public IExecuteFixedSystem,
                         public ICleanupSystem,
                         public IEnableSystem,
                         public IDisableSystem,
                         public IResetSystem {
public:
    explicit HiveBaseScenario(std::string aName);
    ~HiveBaseScenario() override;
    HiveBaseScenario(const HiveBaseScenario&) = delete;
    HiveBaseScenario& operator=(const HiveBaseScenario&) = delete;

    const std::string& Name() const { return _name; }
    bool Enabled() const { return _enabled; }
    bool IsLocked() const { return _lockCount > 0; }

    template <class T>
    T& Add(int aPriority) {
        auto system = std::make_shared<T>();
        T& ref = *system;
        Add(std::shared_ptr<ISystem>(std::move(system)), aPriority);
        return ref;
    }
    virtual ISystem& Add(std::shared_ptr<ISystem> aSystem, int aPriority);
    // Adds a system the caller keeps ownership of.
    ISystem& Add(ISystem& aSystem, int aPriority);
    virtual std::shared_ptr<ISystem> Remove(ISystem& aSystem);

    template <class T>
    std::shared_ptr<T> Remove() {
        T* found = Get<T>();
        if (!found) return nullptr;
        return std::dynamic_pointer_cast<T>(Remove(static_cast<ISystem&>(*found)));
    }
    // First system of type T (in priority order), or null.
    template <class T>
    T* Get() const {
        for (auto& pair : _systems)
            if (auto* t = dynamic_cast<T*>(pair.System.get())) return t;
        return nullptr;
    }
    std::size_t Count() const { return _systems.size(); }
    // Removes every system, highest priority first (each is told RemovedFromEngine).
    void RemoveAll();

    void AddedToEngine() override {}
    void RemovedFromEngine() override {}
    void Initialize() override;
    void Deinitialize() override;
    void Execute() override;
    void ExecuteFixed() override;
    void Cleanup() override;
    void Disable() override;
    void Enable() override;
    void Reset() override;

private:
    enum class Change { Add = 0, Remove = 1 };
    struct Pending {
        HivePriorityPair<std::shared_ptr<ISystem>> pair;
        Change change;
    };
    // Locks for the scope of a walk, also when a system throws.
    struct WalkLock {
        explicit WalkLock(HiveBaseScenario& s) : scenario(s) { scenario.Lock(); }
        ~WalkLock() { scenario.Unlock(); }
        HiveBaseScenario& scenario;
    };
    template <class I>
    using List = std::vector<HivePriorityPair<I*>>;
    template <class I, class Fn>
    void Walk(List<I>& aList, Fn&& aCall);
    void Lock() { ++_lockCount; }
    void Unlock();
    void ApplyPending();

    std::string _name;
    int _lockCount = 0;
    bool _enabled = true;
    std::vector<HivePriorityPair<std::shared_ptr<ISystem>>> _systems;
    List<IInitializeSystem> _initializeSystems;
    List<IDeinitializeSystem> _deinitializeSystems;
    List<IDisableSystem> _disableSystems;
    List<IEnableSystem> _enableSystems;
    List<IExecuteSystem> _executeSystems;
    List<IExecuteFixedSystem> _executeFixedSystems;
    List<ICleanupSystem> _cleanupSystems;
    List<IResetSystem> _resetSystems;
    std::vector<Pending> _pending;
};

class HiveScenario : public HiveBaseScenario {
public:
    explicit HiveScenario(std::string aName) : HiveBaseScenario(std::move(aName)) {}
};

}  // namespace Hivekit::Core

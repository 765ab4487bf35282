// HiveEngine: the static root of the engine of systems (a scenario named "Systems") and the
// entity layer (registered entities and their families of node lists, see entity.h).
// The game root drives it: Execute() every frame, ExecuteFixed() every physics step.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <typeindex>
#include <vector>

#include "framework/core/family.h"
#include "framework/core/scenario.h"

namespace anvil {
class GameObject;
class Transform;
}  // namespace anvil

namespace Hivekit::Core {

class HiveEntity;

class HiveEngine {
public:
    // The root scenario. Replacing it (SetScenario) also makes the delayed-call and task-manager
    // scenarios start afresh under the new root on their next use.
    static HiveScenario& Scenario();
    static void SetScenario(std::shared_ptr<HiveScenario> aScenario);
    // Counts root replacements, so that lazily created sub-scenarios notice a new root.
    static std::uint64_t ScenarioGeneration();

    template <class T>
    static T& Add(int aPriority) {
        return Scenario().Add<T>(aPriority);
    }
    static ISystem& Add(std::shared_ptr<ISystem> aSystem, int aPriority) {
        return Scenario().Add(std::move(aSystem), aPriority);
    }
    static ISystem& Add(ISystem& aSystem, int aPriority) { return Scenario().Add(aSystem, aPriority); }
    template <class T>
    static std::shared_ptr<T> Remove() {
        return Scenario().Remove<T>();
    }
    static std::shared_ptr<ISystem> Remove(ISystem& aSystem) { return Scenario().Remove(aSystem); }
    template <class T>
    static T* Get() {
        return Scenario().Get<T>();
    }

    // The same phase of the root scenario (kept alive for the walk even if a system replaces it).
    static void Initialize();
    static void Deinitialize();
    static void Execute();
    static void ExecuteFixed();
    static void Cleanup();
    static void Disable();
    static void Enable();
    static void Reset();

    // Entities.
    static void AddEntitiesFromHierarchy(std::string_view aTransformName);
    static void AddEntitiesFromHierarchy(anvil::Transform& aParent);
    static void RemoveEntitiesFromHierarchy(std::string_view aTransformName);
    static void RemoveEntitiesFromHierarchy(anvil::Transform& aParent);
    static void AddEntity(HiveEntity& aEntity);
    static void RemoveEntity(HiveEntity& aEntity);
    // The entity of that object (when it has one), and of its descendants when asked.
    static void AddEntity(anvil::GameObject& aObject, bool aIncludeChildren);
    static const std::vector<HiveEntity*>& Entities();

    // The live node list of node type T (built on first use, then kept up to date).
    template <class T>
    static std::shared_ptr<HiveNodeList<T>> GetNodes() {
        for (auto& f : Families())
            if (f.type == std::type_index(typeid(T))) return static_cast<HiveFamily<T>&>(*f.family).Nodes();
        auto family = std::make_shared<HiveFamily<T>>();
        auto nodes = family->Nodes();
        Families().push_back({std::type_index(typeid(T)), family});
        for (HiveEntity* e : Entities()) family->EntityAdded(*e);
        return nodes;
    }
    // Forgets the family of node type T; the list stops updating and a later GetNodes builds anew.
    template <class T>
    static void ReleaseNodes(const std::shared_ptr<HiveNodeList<T>>& = nullptr) {
        std::erase_if(Families(), [](auto& f) { return f.type == std::type_index(typeid(T)); });
    }

    // Drops every system, entity and family: a fresh root, as at process start.
    static void Shutdown();

private:
    friend class HiveEntity;
    struct FamilyEntry {
        std::type_index type;
        std::shared_ptr<IFamily> family;
    };
    static std::vector<FamilyEntry>& Families();
    static void ComponentAddedHandler(HiveEntity& aEntity, std::type_index aType);
    static void ComponentRemovedHandler(HiveEntity& aEntity, std::type_index aType);
};

}  // namespace Hivekit::Core

// HiveEngine: the root scenario, entity registration and node lists.
#include "framework/core/hive_engine.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "framework/core/entity.h"
#include "framework/log/a.h"

namespace Hivekit::Core {

namespace {
// Holds the root scenario and the registry of entities, and connects entities to families. Phase
// calls go to the root. Entity calls lead to AddEntity and RemoveEntity, which tell the families,
// hook or unhook the entity's component events, and keep the registry and the entity's own flag in
// step. While registered, components added or removed through the entity reach the families by way
// of the two handlers.
struct EngineState {
    std::shared_ptr<HiveScenario> scenario = std::make_shared<HiveScenario>("Systems");
    std::uint64_t generation = 0;
    std::vector<HiveEntity*> entities;
};
EngineState& State() {
    static EngineState s;
    return s;
}

// Goes depth first, parents before children; aParent itself is neither tested nor passed on. If
// its child A is active, B below A is inactive and C below B is active, A is visited while B and C
// are not.
template <class Fn>
void WalkHierarchy(anvil::Transform& aParent, Fn&& aFn) {
    for (std::size_t i = 0; i < aParent.childCount(); ++i) {
        anvil::Transform& child = aParent.child(i);
        anvil::GameObject& object = child.gameObject();
        if (!object.activeSelf()) continue;  // skipped together with everything below it
        if (auto* entity = object.getComponent<HiveEntity>()) aFn(*entity);
        if (child.childCount() > 0) WalkHierarchy(child, aFn);
    }
}

anvil::Transform* FindRoot(std::string_view aName) {
    anvil::Engine* engine = anvil::Engine::currentOrNull();
    anvil::GameObject* found = engine ? engine->find(aName) : nullptr;
    A::Assert(found == nullptr, std::string("Can't find `") + std::string(aName) + "` object on scene.");
    return found ? &found->transform() : nullptr;
}
}  // namespace

HiveScenario& HiveEngine::Scenario() {
    return *State().scenario;
}

// Null stands for a new empty root. Systems of the old root are not carried over, and the raised
// count makes a sub-scenario's holder build a new one: a remembered generation of 0 no longer
// matches 1.
void HiveEngine::SetScenario(std::shared_ptr<HiveScenario> aScenario) {
    if (!aScenario) aScenario = std::make_shared<HiveScenario>("Systems");
    State().scenario = std::move(aScenario);
    ++State().generation;
}

std::uint64_t HiveEngine::ScenarioGeneration() {
    return State().generation;
}

void HiveEngine::Initialize() {
    // The temporary handle lasts until the call returns: if a system calls SetScenario during the
    // walk, the walk finishes on the old root and the next phase call goes to the new one.
    std::shared_ptr<HiveScenario>(State().scenario)->Initialize();
}
void HiveEngine::Deinitialize() {
    std::shared_ptr<HiveScenario>(State().scenario)->Deinitialize();
}
void HiveEngine::Execute() {
    std::shared_ptr<HiveScenario>(State().scenario)->Execute();
}
void HiveEngine::ExecuteFixed() {
    std::shared_ptr<HiveScenario>(State().scenario)->ExecuteFixed();
}
void HiveEngine::Cleanup() {
    std::shared_ptr<HiveScenario>(State().scenario)->Cleanup();
}
void HiveEngine::Disable() {
    std::shared_ptr<HiveScenario>(State().scenario)->Disable();
}
void HiveEngine::Enable() {
    std::shared_ptr<HiveScenario>(State().scenario)->Enable();
}
void HiveEngine::Reset() {
    std::shared_ptr<HiveScenario>(State().scenario)->Reset();
}

std::vector<HiveEngine::FamilyEntry>& HiveEngine::Families() {
    static std::vector<FamilyEntry> families;
    return families;
}

// This is the live vector, which AddEntity and RemoveEntity change; copy it before a loop that may
// call them, as Shutdown does.
const std::vector<HiveEntity*>& HiveEngine::Entities() {
    return State().entities;
}

void HiveEngine::AddEntitiesFromHierarchy(std::string_view aTransformName) {
    if (anvil::Transform* root = FindRoot(aTransformName)) AddEntitiesFromHierarchy(*root);
}

void HiveEngine::AddEntitiesFromHierarchy(anvil::Transform& aParent) {
    WalkHierarchy(aParent, [](HiveEntity& e) { AddEntity(e); });
}

void HiveEngine::RemoveEntitiesFromHierarchy(std::string_view aTransformName) {
    if (anvil::Transform* root = FindRoot(aTransformName)) RemoveEntitiesFromHierarchy(*root);
}

// Inactive branches are passed over here too, so their entities stay registered until removed in
// another way, such as by their own destruction.
void HiveEngine::RemoveEntitiesFromHierarchy(anvil::Transform& aParent) {
    WalkHierarchy(aParent, [](HiveEntity& e) { RemoveEntity(e); });
}

// Unlike the hierarchy walk, this takes in aObject itself and does not look at the active flags.
void HiveEngine::AddEntity(anvil::GameObject& aObject, bool aIncludeChildren) {
    if (auto* entity = aObject.getComponent<HiveEntity>()) AddEntity(*entity);
    if (aIncludeChildren)
        for (std::size_t i = 0; i < aObject.childCount(); ++i) AddEntity(aObject.child(i), true);
}

void HiveEngine::AddEntity(HiveEntity& aEntity) {
    if (aEntity._isAddedToEngine) return;  // registered once; a second add would leave a stale entry
    // Families may be added or dropped by handlers: walk a snapshot.
    auto families = Families();
    for (auto& f : families) f.family->EntityAdded(aEntity);
    aEntity._addedToken = aEntity.EventComponentAdded.add(
        [](HiveEntity& e, std::type_index t) { ComponentAddedHandler(e, t); });
    aEntity._removedToken = aEntity.EventComponentRemoved.add(
        [](HiveEntity& e, std::type_index t) { ComponentRemovedHandler(e, t); });
    State().entities.push_back(&aEntity);
    // Set after the families have been told, so an EventNodeAdded handler still sees
    // IsAddedToEngine() as false, while EventEntityAddedToEngine handlers see true.
    aEntity._isAddedToEngine = true;
    aEntity.EventEntityAddedToEngine.invoke(aEntity);
}

void HiveEngine::RemoveEntity(HiveEntity& aEntity) {
    if (!aEntity._isAddedToEngine) return;
    auto families = Families();
    for (auto& f : families) f.family->EntityRemoved(aEntity);
    aEntity.EventComponentAdded.remove(aEntity._addedToken);
    aEntity.EventComponentRemoved.remove(aEntity._removedToken);
    std::erase(State().entities, &aEntity);
    aEntity._isAddedToEngine = false;
    aEntity.EventEntityRemovedFromEngine.invoke(aEntity);
}

void HiveEngine::ComponentAddedHandler(HiveEntity& aEntity, std::type_index aType) {
    auto families = Families();
    for (auto& f : families) f.family->ComponentAdded(aEntity, aType);
}

void HiveEngine::ComponentRemovedHandler(HiveEntity& aEntity, std::type_index aType) {
    auto families = Families();
    for (auto& f : families) f.family->ComponentRemoved(aEntity, aType);
}

void HiveEngine::Shutdown() {
    auto entities = State().entities;
    // Entities leave before the families are cleared, so node lists that callers still hold
    // receive the removals.
    for (HiveEntity* e : entities) RemoveEntity(*e);
    Families().clear();
    auto root = State().scenario;
    if (!root->IsLocked()) root->RemoveAll();
    SetScenario(nullptr);
}

}  // namespace Hivekit::Core

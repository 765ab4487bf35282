// HiveEntity: component lookups, additions and removals, and engine registration.
#include "framework/core/entity.h"

#include "engine/core/engine.h"
#include "framework/core/hive_engine.h"

namespace Hivekit::Core {

anvil::Vec3 HiveEntity::Position() const {
    return transform().position();
}
void HiveEntity::SetPosition(anvil::Vec3 aPosition) {
    transform().setPosition(aPosition);
}
anvil::Quat HiveEntity::Rotation() const {
    return transform().rotation();
}
void HiveEntity::SetRotation(anvil::Quat aRotation) {
    transform().setRotation(aRotation);
}

anvil::Component* HiveEntity::Get(std::type_index aType) const {
    for (auto& c : gameObject().components()) {
        const anvil::Component& component = *c;  // typeid of a named reference: no side effect to evaluate
        if (std::type_index(typeid(component)) == aType && !component.destroyRequested()) return c.get();
    }
    return nullptr;
}

void HiveEntity::Remove(anvil::Component& aComponent) {
    std::type_index type(typeid(aComponent));
    DestroyComponent(aComponent);
    EventComponentRemoved.invoke(*this, type);
}

void HiveEntity::DestroyComponent(anvil::Component& aComponent) {
    if (aComponent.inWorld()) aComponent.engine().destroy(aComponent);
}

HiveEntity::~HiveEntity() {
    // An entity registered while its object was never active gets no destroy step: unregister here.
    if (_isAddedToEngine) HiveEngine::RemoveEntity(*this);
}

void HiveEntity::onDestroy() {
    // The engine keeps plain pointers to registered entities: never leave one behind.
    if (_isAddedToEngine) HiveEngine::RemoveEntity(*this);
}

}  // namespace Hivekit::Core

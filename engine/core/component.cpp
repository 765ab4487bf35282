// Component: enabling, routines and the link to the owning object and engine.
#include "engine/core/component.h"

#include <stdexcept>

#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace anvil {

// Links a component to its owner and, through it, to the engine that runs its hooks and routines.
// Each component allocates its own token, whose expiry tells holders that this one is gone.
Component::Component() : token_(std::make_shared<const char>('c')) {}
Component::Component(const Component& other)
    : token_(std::make_shared<const char>('c')), enabled_(other.enabled_) {}
Component::~Component() = default;

Transform& Component::transform() const {
    return owner_->transform();
}
bool Component::inWorld() const {
    return owner_ && owner_->inWorld();
}

Engine& Component::engine() const {
    if (!owner_ || !owner_->engine()) throw std::logic_error("component is not in the world");
    return *owner_->engine();
}

void Component::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // Outside the world only the flag changes; the engine reads it when the object is activated.
    if (inWorld()) owner_->engine()->onComponentEnabledChanged(*this);
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && owner_ && owner_->activeInHierarchy();
}

RoutineId Component::startRoutine(Routine routine) {
    // Checked first because engine() throws for a detached component, while here the failure is
    // logged and an empty id returned. Otherwise the engine runs the routine up to its first wait
    // before this returns.
    if (!inWorld()) {
        Log::error("cannot start a routine on " + std::string(typeName()) + ": it is not in the world");
        return {};
    }
    return engine().startRoutine(*this, std::move(routine));
}
void Component::stopRoutine(RoutineId id) {
    if (inWorld()) engine().stopRoutine(id);
}
void Component::stopAllRoutines() {
    if (inWorld()) engine().stopRoutinesOf(*this);
}
bool Component::routineRunning(RoutineId id) const {
    return inWorld() && engine().routineRunning(id);
}

}  // namespace anvil

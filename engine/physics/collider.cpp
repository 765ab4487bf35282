// Colliders register with the engine's physics world while they are active and enabled; every
// change of size, centre or trigger flag is picked up at the next step.
#include "engine/physics/collider.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/physics/physics_internal.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"

namespace anvil {

Collider::Collider(const Collider& other)
    : Component(other), center_(other.center_), isTrigger_(other.isTrigger_) {}

Collider::~Collider() {
    if (world_) world_->removeCollider(*this);
}

void Collider::onEnable() { PhysicsWorld::of(engine()).addCollider(*this); }

void Collider::onDisable() {
    if (world_) world_->removeCollider(*this);
}

void Collider::markShapeDirty() {
    if (world_) world_->colliderChanged(*this);
}

void Collider::setCenter(Vec3 c) {
    if (c == center_) return;
    center_ = c;
    markShapeDirty();
}

void Collider::setIsTrigger(bool trigger) {
    if (trigger == isTrigger_) return;
    isTrigger_ = trigger;
    markShapeDirty();
    // A body with this collider must drop it from (or add it to) its shape.
    if (Rigidbody* rb = attachedRigidbody(); rb && world_) world_->bodyChanged(*rb);
}

Rigidbody* Collider::attachedRigidbody() const {
    if (proxy_) {
        if (proxy_->attached) return proxy_->attached->rb;
        // Not resolved yet: look it up the way the world will.
    }
    if (!attached()) return nullptr;
    for (const GameObject* o = &gameObject(); o; o = o->parentObject())
        for (auto& comp : o->components())
            if (auto* rb = dynamic_cast<Rigidbody*>(comp.get()); rb && rb->proxy()) return rb;
    return nullptr;
}

Vec3 Collider::worldCenter() const {
    const Transform& t = transform();
    return t.position() + t.rotation() * (center_ * t.lossyScale());
}

void BoxCollider::setSize(Vec3 s) {
    s = glm::max(s, Vec3(0.0f));
    if (s == size_) return;
    size_ = s;
    markShapeDirty();
}

void SphereCollider::setRadius(float r) {
    r = std::max(r, 0.0f);
    if (r == radius_) return;
    radius_ = r;
    markShapeDirty();
}

void CapsuleCollider::setRadius(float r) {
    r = std::max(r, 0.0f);
    if (r == radius_) return;
    radius_ = r;
    markShapeDirty();
}

void CapsuleCollider::setHeight(float h) {
    h = std::max(h, 0.0f);
    if (h == height_) return;
    height_ = h;
    markShapeDirty();
}

void CapsuleCollider::setDirection(int axis) {
    if (axis < 0 || axis > 2) {
        Log::error("capsule direction must be 0 (X), 1 (Y) or 2 (Z), not " + std::to_string(axis));
        return;
    }
    if (axis == direction_) return;
    direction_ = axis;
    markShapeDirty();
}

}  // namespace anvil

// Colliders register with the engine's physics world while they are active and enabled; every
// change of size, centre or trigger flag is picked up at the next step.
#include "engine/physics/collider.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/physics/internal/physics_internal.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"

namespace anvil {

namespace {
// NaN and infinity fail the first test and negatives the second, so 0 is the smallest length that
// passes.
bool validLength(float v) {
    return std::isfinite(v) && v >= 0;
}
bool finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
// Sizes set from code that are not finite numbers are refused loudly.
bool acceptSize(const Collider& c, bool ok, const char* what) {
    // The call only reports. Each setter returns when this gives false, so the previous value
    // stays in force.
    if (!ok)
        Log::assertion(
            false, std::string(c.typeName()) + "." + what + " got a value that is not a finite number" +
                       (c.attached() ? " (on " + c.gameObject().path() + ")" : std::string()) + "; ignored");
    return ok;
}
}  // namespace

// Covers a collider destroyed while still registered, so the world is not left with a pointer to a
// dead object.
Collider::~Collider() {
    if (world_) world_->removeCollider(*this);
}

// Values loaded through the reflected fields never pass through the setters, so they are checked
// here. Both checks must come before addCollider, so that the world builds its shape from
// corrected numbers.
void Collider::onEnable() {
    if (!std::isfinite(center_.x) || !std::isfinite(center_.y) || !std::isfinite(center_.z)) {
        reportField("center", "must be a finite vector");
        center_ = Vec3(0.0f);
    }
    checkFields();
    PhysicsWorld::of(engine()).addCollider(*this);
}

void Collider::reportField(std::string_view field, std::string_view problem) {
    Log::error(std::string(typeName()) + " on " + gameObject().path() + ": field \"" + std::string(field) +
               "\" " + std::string(problem));
}

// A configured size is mirrored rather than clamped, and what is still not finite becomes 1: (-2,
// NaN, 3) ends as (2, 1, 3).
void BoxCollider::checkFields() {
    if (!validLength(size_.x) || !validLength(size_.y) || !validLength(size_.z)) {
        reportField("size", "must not be negative; using the absolute size");
        size_ = glm::abs(size_);
        for (int i = 0; i < 3; ++i)
            if (!std::isfinite(size_[i])) size_[i] = 1;
    }
}

void SphereCollider::checkFields() {
    if (!validLength(radius_)) {
        reportField("radius", "must be a length of 0 or more; using 0.5");
        radius_ = 0.5f;
    }
}

void CapsuleCollider::checkFields() {
    if (!validLength(radius_)) {
        reportField("radius", "must be a length of 0 or more; using 0.5");
        radius_ = 0.5f;
    }
    if (!validLength(height_)) {
        reportField("height", "must be a length of 0 or more; using 2");
        height_ = 2;
    }
    if (direction_ < 0 || direction_ > 2) {
        reportField("direction", "must be 0 (X), 1 (Y) or 2 (Z); using 1");
        direction_ = 1;
    }
}

void Collider::onDisable() {
    if (world_) world_->removeCollider(*this);
}

// Does nothing while the collider is out of the world. The new value is then picked up when
// onEnable registers it.
void Collider::markShapeDirty() {
    if (world_) world_->colliderChanged(*this);
}

void Collider::setCenter(Vec3 c) {
    if (!acceptSize(*this, finite(c), "setCenter")) return;
    if (c == center_) return;
    center_ = c;
    markShapeDirty();
}

// The flag decides whether the shape is part of a body or an object of its own, so both the
// collider and its body have to be rebuilt.
void Collider::setIsTrigger(bool trigger) {
    if (trigger == isTrigger_) return;
    isTrigger_ = trigger;
    markShapeDirty();
    // A body with this collider must drop it from (or add it to) its shape.
    if (Rigidbody* rb = attachedRigidbody(); rb && world_) world_->bodyChanged(*rb);
}

// Uses the world's record when it has one. Otherwise it climbs from the collider's own object to
// the root and takes the first Rigidbody that has a proxy, so a body not registered with the world
// is passed over.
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

// The offset is scaled, then rotated, then moved. With centre (0, 1, 0), scale 2, no rotation and
// position (5, 0, 0) the result is (5, 2, 0).
Vec3 Collider::worldCenter() const {
    const Transform& t = transform();
    return t.position() + t.rotation() * (center_ * t.lossyScale());
}

// Negative extents become 0 here, unlike in checkFields, which takes the absolute value. The
// comparison follows the clamp, so setting -1 on an extent that is already 0 causes no rebuild.
void BoxCollider::setSize(Vec3 s) {
    if (!acceptSize(*this, finite(s), "setSize")) return;
    s = glm::max(s, Vec3(0.0f));
    if (s == size_) return;
    size_ = s;
    markShapeDirty();
}

void SphereCollider::setRadius(float r) {
    if (!acceptSize(*this, std::isfinite(r), "setRadius")) return;
    r = std::max(r, 0.0f);
    if (r == radius_) return;
    radius_ = r;
    markShapeDirty();
}

void CapsuleCollider::setRadius(float r) {
    if (!acceptSize(*this, std::isfinite(r), "setRadius")) return;
    r = std::max(r, 0.0f);
    if (r == radius_) return;
    radius_ = r;
    markShapeDirty();
}

// The height may be less than twice the radius. It is stored as given, and the world's shape then
// becomes a sphere of that radius.
void CapsuleCollider::setHeight(float h) {
    if (!acceptSize(*this, std::isfinite(h), "setHeight")) return;
    h = std::max(h, 0.0f);
    if (h == height_) return;
    height_ = h;
    markShapeDirty();
}

// An invalid axis is refused and the old one kept, whereas checkFields replaces a bad configured
// axis with 1.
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

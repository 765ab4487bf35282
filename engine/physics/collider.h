// Colliders: box, sphere and capsule shapes on a scene object. A collider belongs to the nearest
// enabled Rigidbody on its object or an ancestor; without one it is static. A trigger collider
// takes no part in the dynamics and reports the colliders that enter it.
#pragma once

#include <string_view>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/transient.h"

namespace anvil {

class PhysicsWorld;
class Rigidbody;
namespace physics_detail {
struct ColliderProxy;
}

enum class ColliderShape { Box, Sphere, Capsule };

class Collider : public Component {
    ANVIL_COMPONENT_NOCOPY(Collider)
public:
    Collider() = default;
    Collider(const Collider&) = default;
    ~Collider() override;

    static void reflect(TypeBuilder<Collider>& t) {
        t.field("center", &Collider::center_);
        t.field("isTrigger", &Collider::isTrigger_);
    }

    virtual ColliderShape shape() const = 0;

    // Offset of the shape's centre in the object's local space. Takes effect at the next step.
    Vec3 center() const { return center_; }
    void setCenter(Vec3 c);
    bool isTrigger() const { return isTrigger_; }
    void setIsTrigger(bool trigger);

    // The body this collider moves with, or null when it is static (or not in the world).
    Rigidbody* attachedRigidbody() const;
    // Centre of the shape in world space.
    Vec3 worldCenter() const;

    // The world's record of this collider (internal).
    physics_detail::ColliderProxy* proxy() const { return proxy_; }

protected:
    void onEnable() override;
    void onDisable() override;
    // Size or placement changed: the world rebuilds the shape at the next step.
    void markShapeDirty();
    // Configured values that make no shape are logged (naming object and field) and corrected.
    virtual void checkFields() {}
    void reportField(std::string_view field, std::string_view problem);

private:
    friend class PhysicsWorld;
    Vec3 center_{0.0f};
    bool isTrigger_ = false;
    Transient<PhysicsWorld*> world_;  // run-time: a copy joins the world when it is enabled
    Transient<physics_detail::ColliderProxy*> proxy_;
};

class BoxCollider : public Collider {
    ANVIL_COMPONENT(BoxCollider)
public:
    static void reflect(TypeBuilder<BoxCollider>& t) {
        t.base<Collider>();
        t.field("size", &BoxCollider::size_);
    }
    ColliderShape shape() const override { return ColliderShape::Box; }

protected:
    void checkFields() override;

public:
    // Full extents along the local axes (before the object's scale).
    Vec3 size() const { return size_; }
    void setSize(Vec3 s);

private:
    Vec3 size_{1.0f};
};

class SphereCollider : public Collider {
    ANVIL_COMPONENT(SphereCollider)
public:
    static void reflect(TypeBuilder<SphereCollider>& t) {
        t.base<Collider>();
        t.field("radius", &SphereCollider::radius_);
    }
    ColliderShape shape() const override { return ColliderShape::Sphere; }

protected:
    void checkFields() override;

public:
    float radius() const { return radius_; }
    // Takes effect at the next step; a growing trigger then reports the colliders it newly reaches.
    void setRadius(float r);

private:
    float radius_ = 0.5f;
};

class CapsuleCollider : public Collider {
    ANVIL_COMPONENT(CapsuleCollider)
public:
    static void reflect(TypeBuilder<CapsuleCollider>& t) {
        t.base<Collider>();
        t.field("radius", &CapsuleCollider::radius_);
        t.field("height", &CapsuleCollider::height_);
        t.field("direction", &CapsuleCollider::direction_);
    }
    ColliderShape shape() const override { return ColliderShape::Capsule; }

protected:
    void checkFields() override;

public:
    float radius() const { return radius_; }
    void setRadius(float r);
    // Total height, end cap to end cap (at least twice the radius).
    float height() const { return height_; }
    void setHeight(float h);
    // Axis of the capsule: 0 = X, 1 = Y, 2 = Z.
    int direction() const { return direction_; }
    void setDirection(int axis);

private:
    float radius_ = 0.5f;
    float height_ = 2.0f;
    std::int32_t direction_ = 1;
};

}  // namespace anvil

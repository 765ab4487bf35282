// Internals shared by the physics sources: the world's records of colliders, bodies and joints,
// and conversions between the engine's math types and Bullet's. Not for use outside engine/physics.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/physics/physics_layers.h"
#include "engine/physics/physics_types.h"

namespace anvil {
class Transform;
class Collider;
class Rigidbody;
class PhysicsWorld;
}  // namespace anvil

namespace anvil::physics_detail {

inline btVector3 toBt(Vec3 v) {
    return {v.x, v.y, v.z};
}
inline Vec3 fromBt(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
inline btQuaternion toBt(Quat q) {
    return {q.x, q.y, q.z, q.w};
}
inline Quat fromBt(const btQuaternion& q) {
    return Quat(q.w(), q.x(), q.y(), q.z());
}
inline btTransform toBt(Vec3 p, Quat q) {
    return btTransform(toBt(q), toBt(p));
}

struct BodyProxy;
struct ColliderProxy;

// The engine's drag scales velocity by 1 / (1 + drag dt) per 0.02 s step; Bullet wants the
// fraction lost per second.
inline float dampingFromDrag(float drag) {
    if (!(drag > 0)) return 0;
    float perStep = 1.0f / (1.0f + drag * 0.02f);
    float d = 1.0f - std::pow(perStep, 50.0f);
    return d < 0 ? 0 : (d > 1 ? 1 : d);
}

enum class ProxyKind : std::uint8_t { Static, Trigger, Body };

// Stored as the user pointer of every Bullet collision object we create.
struct ObjectTag {
    ProxyKind kind = ProxyKind::Static;
    ColliderProxy* collider = nullptr;  // Static and Trigger
    BodyProxy* body = nullptr;          // Body
};

struct ColliderProxy {
    std::uint32_t id = 0;
    std::size_t slot = 0;           // index in the world's list (kept up to date when it is compacted)
    Collider* collider = nullptr;   // null once the collider has left (proxy kept until rebuilt)
    BodyProxy* body = nullptr;      // the body whose shape includes this solid collider
    BodyProxy* attached = nullptr;  // the body this collider moves with (solid or trigger); set
                                    // through WorldImpl::setAttached, which keeps `members`
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btCollisionObject> object;  // own object: static or trigger colliders
    ObjectTag tag;
    int layer = 0;
    bool inWorld = false;
    bool queued = false;
    Vec3 lastPosition{0.0f};
    Quat lastRotation{1, 0, 0, 0};
    Vec3 lastScale{1.0f};
    // Placement in its body's object frame when the body was built (shape centre, rotation).
    Vec3 childPosition{0.0f};
    Quat childRotation{1, 0, 0, 0};
};

struct JointProxy;

struct BodyProxy {
    std::uint32_t id = 0;
    std::size_t slot = 0;  // index in the world's list
    Rigidbody* rb = nullptr;
    Transform* transform = nullptr;  // rb's object's, read by every step's sync and write-back
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btSphereShape> placeholder;  // stands in while the body has no solid collider
    std::vector<ColliderProxy*> colliders;       // solid colliders forming the shape
    std::vector<ColliderProxy*> members;         // every collider whose `attached` is this body
    ObjectTag tag;
    // The one collider of a body whose shape is that collider's own (no compound), beside the tag
    // that contacts are read through; null otherwise, and while `colliders` waits for a rebuild.
    ColliderProxy* sole = nullptr;
    Vec3 centerOfMass{0.0f};  // in the object's local space (scaled)
    Vec3 scale{1.0f};
    int layer = 0;
    std::uint32_t ignoreGroup = 0;  // bodies of one non-zero group never pair (Rigidbody::setIgnoreGroup)
    bool inWorld = false;
    bool queued = false;
    bool kinematic = false;
    // Moved to its target by its owner (a fully pinned ragdoll muscle) rather than simulated:
    // kinematic in Bullet, while the component stays a dynamic body (WorldImpl::setDriven).
    bool driven = false;
    bool hasShape = false;
    // Pose last written to (dynamic) or taken from (kinematic) the transform.
    Vec3 writtenPosition{0.0f};
    Quat writtenRotation{1, 0, 0, 0};
    Vec3 preStepVelocity{0.0f};  // for collision reports: the approach speed, before the solver
    bool movePending = false;
    Vec3 movePosition{0.0f};
    Quat moveRotation{1, 0, 0, 0};
    std::vector<JointProxy*> joints;
};

// Bullet transform of a body from its object's world pose, and back.
inline btTransform bodyFromObject(const BodyProxy& bp, Vec3 p, Quat q) {
    return toBt(p + q * bp.centerOfMass, q);
}
inline void objectFromBody(const BodyProxy& bp, const btTransform& t, Vec3& p, Quat& q) {
    q = fromBt(t.getRotation());
    p = fromBt(t.getOrigin()) - q * bp.centerOfMass;
}

}  // namespace anvil::physics_detail

namespace anvil::physics_detail {

struct JointProxy {
    std::uint32_t id = 0;
    BodyProxy* child = nullptr;
    BodyProxy* parent = nullptr;
    // Joint frame in each body's object space (unscaled object frame, before the centre of mass).
    Vec3 childAnchor{0.0f};
    Quat childFrame{1, 0, 0, 0};
    Vec3 parentAnchor{0.0f};
    Quat parentFrame{1, 0, 0, 0};
    float swing1 = 45, swing2 = 45, twist = 30;  // degrees
    std::unique_ptr<btConeTwistConstraint> constraint;
    bool inWorld =
        false;          // the constraint is in the Bullet world (switched off while both bodies are driven)
    bool gone = false;  // went with one of its bodies; dropped from the list at the next compaction
};

}  // namespace anvil::physics_detail

namespace anvil::physics_detail {
// The Bullet world behind a PhysicsWorld (benchmarks and diagnostics).
btDiscreteDynamicsWorld& bulletWorldOf(PhysicsWorld& world);
}  // namespace anvil::physics_detail

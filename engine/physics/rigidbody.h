// Rigidbody: gives the colliders on its object (and on descendants without a body of their own)
// mass and motion. Dynamic bodies are moved by the simulation and write their pose back to the
// transform after each step; kinematic bodies follow their transform (or movePosition/moveRotation)
// and push dynamic bodies out of the way.
#pragma once

#include <cstdint>

#include "engine/content/reflect.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/transient.h"
#include "engine/physics/physics_types.h"

namespace anvil {

class PhysicsWorld;
namespace physics_detail {
struct BodyProxy;
}

class Rigidbody : public Component {
    ANVIL_COMPONENT(Rigidbody)
public:
    Rigidbody() = default;
    Rigidbody(const Rigidbody&) = default;
    ~Rigidbody() override;

    static void reflect(TypeBuilder<Rigidbody>& t) {
        t.field("mass", &Rigidbody::mass_);
        t.field("drag", &Rigidbody::drag_);
        t.field("angularDrag", &Rigidbody::angularDrag_);
        t.field("useGravity", &Rigidbody::useGravity_);
        t.field("isKinematic", &Rigidbody::isKinematic_);
    }

    float mass() const { return mass_; }
    void setMass(float mass);  // must be > 0
    float drag() const { return drag_; }
    void setDrag(float drag);
    float angularDrag() const { return angularDrag_; }
    void setAngularDrag(float drag);
    bool useGravity() const { return useGravity_; }
    void setUseGravity(bool on);
    bool isKinematic() const { return isKinematic_; }
    void setIsKinematic(bool on);

    // Linear velocity (m/s) and angular velocity (rad/s), world space.
    Vec3 velocity() const;
    void setVelocity(Vec3 v);
    Vec3 angularVelocity() const;
    void setAngularVelocity(Vec3 w);

    // Force and torque in world space; continuous modes act over the next step.
    void addForce(Vec3 force, ForceMode mode = ForceMode::Force);
    void addTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
    // A push away from `center`: the direction runs from the centre lowered by `upwardsModifier`
    // to the body's centre of mass, the strength falls off linearly to 0 at `radius`, and bodies
    // farther than `radius` get nothing (radius 0: full strength at any distance).
    void addExplosionForce(float strength, Vec3 center, float radius, float upwardsModifier = 0,
                           ForceMode mode = ForceMode::Force);

    // The body's pose. For a kinematic body a pending move is reported once it is requested.
    Vec3 position() const;
    Quat rotation() const;
    // Kinematic bodies travel to the pose during the next step (pushing what they meet); dynamic
    // bodies are teleported at once, body and transform together.
    void movePosition(Vec3 position);
    void moveRotation(Quat rotation);

    Vec3 worldCenterOfMass() const;
    // Principal moments of inertia about the centre of mass (body axes); zero for kinematic bodies.
    Vec3 inertiaTensor() const;
    bool isSleeping() const;
    void wakeUp();
    // Bodies that share a non-zero ignore group never collide with each other: they make no
    // broadphase pair at all (a ragdoll's muscles). PhysicsWorld::newIgnoreGroup() gives a fresh one.
    std::uint32_t ignoreGroup() const { return ignoreGroup_; }
    void setIgnoreGroup(std::uint32_t group);

    physics_detail::BodyProxy* proxy() const { return proxy_; }

protected:
    void onEnable() override;
    void onDisable() override;

private:
    friend class PhysicsWorld;
    friend class RagdollController;
    // Moved to a pose its owner sets before each step instead of simulated (a fully pinned
    // ragdoll muscle): kinematic in the simulation, while the component stays a dynamic body.
    void setDriven(bool on);
    bool acceptInput(bool ok, const char* operation) const;
    float mass_ = 1;
    float drag_ = 0;
    float angularDrag_ = 0.05f;
    bool useGravity_ = true;
    bool isKinematic_ = false;
    // Run-time, fresh in a copy. Motion kept while the body is not in the simulation, handed over
    // when it enters.
    Transient<Vec3> velocity_;
    Transient<Vec3> angularVelocity_;
    Transient<PhysicsWorld*> world_;
    Transient<physics_detail::BodyProxy*> proxy_;
    Transient<std::uint32_t> ignoreGroup_;
    Transient<bool> driven_;
};

}  // namespace anvil

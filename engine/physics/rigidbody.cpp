// Rigidbody operations on the Bullet body the world keeps for it. While the component is not in
// the simulation, velocities are kept here and handed over when it enters.
#include "engine/physics/rigidbody.h"

#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/physics/internal/world_impl.h"
#include "engine/physics/physics_world.h"

namespace anvil {

using namespace physics_detail;

namespace {
bool finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool finite(Quat q) {
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}
}  // namespace

// One non-finite number would spread through the whole simulation: such calls are refused loudly.
bool Rigidbody::acceptInput(bool ok, const char* operation) const {
    if (!ok)
        Log::assertion(false,
                       std::string("Rigidbody.") + operation + " got a value that is not a finite number" +
                           (attached() ? " (on " + gameObject().path() + ")" : std::string()) + "; ignored");
    return ok;
}

Rigidbody::~Rigidbody() {
    if (world_) world_->removeBody(*this);
}

void Rigidbody::onEnable() {
    // Configured values that make no body are reported with the object and field, then corrected.
    auto report = [&](const char* field, const char* problem) {
        Log::error("Rigidbody on " + gameObject().path() + ": field \"" + field + "\" " + problem);
    };
    if (!(mass_ > 0) || !std::isfinite(mass_)) {
        report("mass", "must be a positive number; using 1");
        mass_ = 1;
    }
    if (!(drag_ >= 0) || !std::isfinite(drag_)) {
        report("drag", "must be 0 or more; using 0");
        drag_ = 0;
    }
    if (!(angularDrag_ >= 0) || !std::isfinite(angularDrag_)) {
        report("angularDrag", "must be 0 or more; using 0.05");
        angularDrag_ = 0.05f;
    }
    PhysicsWorld::of(engine()).addBody(*this);
}

void Rigidbody::onDisable() {
    if (world_) world_->removeBody(*this);
}

void Rigidbody::setMass(float mass) {
    if (!(mass > 0) || !std::isfinite(mass)) {
        Log::error("rigid body mass must be a positive number" +
                   (attached() ? " (on " + gameObject().path() + ")" : std::string()));
        return;
    }
    mass_ = mass;
    if (proxy_ && !isKinematic_ && !proxy_->driven) {
        // Mass takes effect at once, so an impulse right after it uses the new mass.
        btRigidBody& b = *proxy_->body;
        btVector3 inertia(0, 0, 0);
        if (proxy_->hasShape)
            b.getCollisionShape()->calculateLocalInertia(mass, inertia);
        else
            inertia = btVector3(1, 1, 1) * (0.1f * mass);
        b.setMassProps(mass, inertia);
        b.updateInertiaTensor();
    }
}

void Rigidbody::setDrag(float drag) {
    if (!acceptInput(std::isfinite(drag), "setDrag")) return;
    drag_ = std::max(drag, 0.0f);
    if (proxy_) proxy_->body->setDamping(dampingFromDrag(drag_), dampingFromDrag(angularDrag_));
}

void Rigidbody::setAngularDrag(float drag) {
    if (!acceptInput(std::isfinite(drag), "setAngularDrag")) return;
    angularDrag_ = std::max(drag, 0.0f);
    if (proxy_) proxy_->body->setDamping(dampingFromDrag(drag_), dampingFromDrag(angularDrag_));
}

void Rigidbody::setUseGravity(bool on) {
    if (on == useGravity_) return;
    useGravity_ = on;
    if (proxy_) {
        proxy_->body->setGravity(on && !isKinematic_ ? toBt(world_->gravity()) : btVector3(0, 0, 0));
        proxy_->body->activate(true);
    }
}

void Rigidbody::setIsKinematic(bool on) {
    if (on == isKinematic_) return;
    isKinematic_ = on;
    if (world_) {
        // At once, so a push right after switching physics on moves the body.
        world_->bodyChanged(*this);
        world_->flush();
    }
}

Vec3 Rigidbody::velocity() const {
    return proxy_ ? fromBt(proxy_->body->getLinearVelocity()) : velocity_;
}

void Rigidbody::setVelocity(Vec3 v) {
    if (!acceptInput(finite(v), "setVelocity")) return;
    velocity_ = v;
    if (proxy_ && !isKinematic_) {
        proxy_->body->setLinearVelocity(toBt(v));
        proxy_->body->activate(true);
    }
}

Vec3 Rigidbody::angularVelocity() const {
    return proxy_ ? fromBt(proxy_->body->getAngularVelocity()) : angularVelocity_;
}

void Rigidbody::setAngularVelocity(Vec3 w) {
    if (!acceptInput(finite(w), "setAngularVelocity")) return;
    angularVelocity_ = w;
    if (proxy_ && !isKinematic_) {
        proxy_->body->setAngularVelocity(toBt(w));
        proxy_->body->activate(true);
    }
}

void Rigidbody::addForce(Vec3 f, ForceMode mode) {
    if (!acceptInput(finite(f), "addForce")) return;
    if (isKinematic_) return;  // kinematic bodies move only where they are told
    if (!proxy_) {
        if (mode == ForceMode::Impulse) *velocity_ += f / mass_;
        if (mode == ForceMode::VelocityChange) *velocity_ += f;
        return;
    }
    btRigidBody& b = *proxy_->body;
    // A driven body (a fully pinned muscle) has no mass in the simulation: an impulse is the
    // velocity it would give, kept for when the body is released.
    if (proxy_->driven && mode == ForceMode::Impulse) {
        f /= mass_;
        mode = ForceMode::VelocityChange;
    }
    switch (mode) {
        case ForceMode::Force:
            b.applyCentralForce(toBt(f));
            break;
        case ForceMode::Acceleration:
            b.applyCentralForce(toBt(f * mass_));
            break;
        case ForceMode::Impulse:
            b.applyCentralImpulse(toBt(f));
            break;
        case ForceMode::VelocityChange:
            b.setLinearVelocity(b.getLinearVelocity() + toBt(f));
            break;
    }
    b.activate(true);
}

void Rigidbody::addTorque(Vec3 t, ForceMode mode) {
    if (!acceptInput(finite(t), "addTorque")) return;
    if (isKinematic_ || !proxy_) return;
    btRigidBody& b = *proxy_->body;
    switch (mode) {
        case ForceMode::Force:
            b.applyTorque(toBt(t));
            break;
        case ForceMode::Acceleration: {
            // torque = I * alpha, with I in world space
            const btMatrix3x3& r = b.getWorldTransform().getBasis();
            btVector3 inv = b.getInvInertiaDiagLocal();
            btVector3 local = r.transpose() * toBt(t);
            for (int i = 0; i < 3; ++i) local[i] = inv[i] > 0 ? local[i] / inv[i] : 0;
            b.applyTorque(r * local);
            break;
        }
        case ForceMode::Impulse:
            b.applyTorqueImpulse(toBt(t));
            break;
        case ForceMode::VelocityChange:
            b.setAngularVelocity(b.getAngularVelocity() + toBt(t));
            break;
    }
    b.activate(true);
}

void Rigidbody::addExplosionForce(float strength, Vec3 center, float radius, float upwardsModifier,
                                  ForceMode mode) {
    if (!acceptInput(finite(center) && std::isfinite(strength) && std::isfinite(radius) &&
                         std::isfinite(upwardsModifier),
                     "addExplosionForce"))
        return;
    Vec3 com = worldCenterOfMass();
    float distance = glm::length(com - center);
    if (radius > 0 && distance > radius) return;
    float falloff = radius > 0 ? 1.0f - distance / radius : 1.0f;
    Vec3 from = center - Vec3(0, upwardsModifier, 0);
    Vec3 d = com - from;
    float len = glm::length(d);
    Vec3 dir = len > 1e-6f ? d / len : Vec3(0, 1, 0);
    addForce(dir * (strength * falloff), mode);
}

Vec3 Rigidbody::position() const {
    if (proxy_) {
        if (proxy_->movePending) return proxy_->movePosition;
        if (proxy_->inWorld) {
            Vec3 p;
            Quat q;
            objectFromBody(*proxy_, proxy_->body->getWorldTransform(), p, q);
            return p;
        }
    }
    return attached() ? transform().position() : Vec3(0.0f);
}

Quat Rigidbody::rotation() const {
    if (proxy_) {
        if (proxy_->movePending) return proxy_->moveRotation;
        if (proxy_->inWorld) return fromBt(proxy_->body->getWorldTransform().getRotation());
    }
    return attached() ? transform().rotation() : math::identity();
}

void Rigidbody::movePosition(Vec3 p) {
    if (!acceptInput(finite(p), "movePosition")) return;
    if (!attached()) return;
    if (proxy_ && isKinematic_) {
        if (!proxy_->movePending) proxy_->moveRotation = rotation();
        proxy_->movePending = true;
        proxy_->movePosition = p;
        return;
    }
    transform().setPosition(p);
    if (proxy_ && proxy_->inWorld) {
        Quat q = rotation();
        btTransform pose = bodyFromObject(*proxy_, p, q);
        proxy_->body->setWorldTransform(pose);
        proxy_->body->setInterpolationWorldTransform(pose);
        proxy_->body->activate(true);
        proxy_->writtenPosition = transform().position();
        proxy_->writtenRotation = transform().rotation();
    }
}

void Rigidbody::moveRotation(Quat q) {
    if (!acceptInput(finite(q) && glm::length(q) > 1e-6f, "moveRotation")) return;
    if (!attached()) return;
    q = glm::normalize(q);
    if (proxy_ && isKinematic_) {
        if (!proxy_->movePending) proxy_->movePosition = position();
        proxy_->movePending = true;
        proxy_->moveRotation = q;
        return;
    }
    Vec3 p = position();
    transform().setRotation(q);
    if (proxy_ && proxy_->inWorld) {
        btTransform pose = bodyFromObject(*proxy_, p, q);
        proxy_->body->setWorldTransform(pose);
        proxy_->body->setInterpolationWorldTransform(pose);
        proxy_->body->activate(true);
        proxy_->writtenPosition = transform().position();
        proxy_->writtenRotation = transform().rotation();
    }
}

Vec3 Rigidbody::worldCenterOfMass() const {
    if (proxy_ && proxy_->inWorld && !proxy_->movePending)
        return fromBt(proxy_->body->getCenterOfMassPosition());
    Vec3 p = position();
    Quat q = rotation();
    return proxy_ ? p + q * proxy_->centerOfMass : p;
}

Vec3 Rigidbody::inertiaTensor() const {
    if (!proxy_ || isKinematic_) return Vec3(0.0f);
    btVector3 inv = proxy_->body->getInvInertiaDiagLocal();
    return {inv.x() > 0 ? 1 / inv.x() : 0, inv.y() > 0 ? 1 / inv.y() : 0, inv.z() > 0 ? 1 / inv.z() : 0};
}

bool Rigidbody::isSleeping() const {
    return proxy_ && proxy_->inWorld && !isKinematic_ && !proxy_->body->isActive();
}

void Rigidbody::wakeUp() {
    if (proxy_) proxy_->body->activate(true);
}

void Rigidbody::setDriven(bool on) {
    if (on == driven_) return;
    driven_ = on;
    if (proxy_) world_->impl().setDriven(*proxy_, on);
}

void Rigidbody::setIgnoreGroup(std::uint32_t group) {
    if (group == ignoreGroup_) return;
    ignoreGroup_ = group;
    if (!proxy_) return;
    proxy_->ignoreGroup = group;
    // Pairs made under the old group go when the body re-enters the broadphase.
    if (proxy_->inWorld) world_->bodyChanged(*this);
}

}  // namespace anvil

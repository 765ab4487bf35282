// BareWorld: a plain Bullet program of the same scene as one of our physics worlds, the yardstick
// of the physics benchmarks. It copies every body, collider and joint of ours (shapes shared, read
// only; masses, damping, activation states and collision filters as they are), makes the pairs a
// Bullet program would (a ragdoll's muscles never with each other; moved and static solids never
// with each other, which ours keeps for its contact reports), and moves what the scene moves, the
// least way a Bullet program would:
//   - kinematic bodies (walking characters, animated tentacles, fully pinned muscles) take the
//     pose ours gave them;
//   - partly pinned muscles are driven to their target (ours' muscle pose, the animation it follows)
//     with the same velocity change and gravity compensation;
//   - everything else is simulated, and shown the way a Bullet program shows its bodies: each has a
//     motion state, into which Bullet's step writes the pose of every body that moved.
// Only what Bullet must do is in its step: no scene to sync, no contacts reported, no game.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/physics/internal/physics_internal.h"

namespace bench {

struct BareWorld {
    // The same pairs as ours: groups and masks, and no pair within one ignore group.
    struct Filter : btOverlapFilterCallback {
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
            if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
                !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
                return false;
            auto* o0 = static_cast<btCollisionObject*>(p0->m_clientObject);
            auto* o1 = static_cast<btCollisionObject*>(p1->m_clientObject);
            if (o0->getUserIndex() != 0 && o0->getUserIndex() == o1->getUserIndex()) return false;
            // Bullet's own default: moved and static solids never pair with each other (triggers do).
            const int ghost = btCollisionObject::CF_NO_CONTACT_RESPONSE;
            return !(o0->isStaticOrKinematicObject() && o1->isStaticOrKinematicObject() &&
                     !(o0->getCollisionFlags() & ghost) && !(o1->getCollisionFlags() & ghost));
        }
    };
    struct Pin {
        btRigidBody* body;
        const btRigidBody* source;  // ours: its pose is the target
        float weight;
    };
    struct Follow {
        btRigidBody* body;
        const btRigidBody* source;
    };

    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    Filter filter;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    std::vector<std::unique_ptr<btDefaultMotionState>> motionStates;
    std::vector<std::unique_ptr<btTypedConstraint>> constraints;
    std::vector<Pin> pins;
    std::vector<Follow> follows;
    std::unordered_map<const btRigidBody*, btRigidBody*> copyOf;
    btVector3 gravity;

    // `pinWeight(body)`: the pin weight ours drives that body with (0: not pinned).
    template <class PinWeight>
    BareWorld(btDiscreteDynamicsWorld& ours, PinWeight pinWeight) : gravity(ours.getGravity()) {
        using anvil::physics_detail::ObjectTag;
        using anvil::physics_detail::ProxyKind;
        world.setGravity(gravity);
        world.getSolverInfo().m_numIterations = ours.getSolverInfo().m_numIterations;
        world.getPairCache()->setOverlapFilterCallback(&filter);
        auto& list = ours.getCollisionObjectArray();
        for (int i = 0; i < list.size(); ++i) {
            btCollisionObject* o = list[i];
            auto* b = btRigidBody::upcast(o);
            auto* proxy = o->getBroadphaseHandle();
            const auto* tag = static_cast<const ObjectTag*>(o->getUserPointer());
            int group = tag && tag->kind == ProxyKind::Body ? int(tag->body->ignoreGroup) : 0;
            if (b) {
                btVector3 inertia(0, 0, 0);
                btScalar mass = b->getInvMass() > 0 ? 1 / b->getInvMass() : 0;
                if (mass > 0) b->getCollisionShape()->calculateLocalInertia(mass, inertia);
                // A kinematic body is placed by the program (step), not read back: no motion state,
                // which Bullet would ask for its pose instead.
                btDefaultMotionState* shown = nullptr;
                if (!b->isKinematicObject()) {
                    motionStates.push_back(std::make_unique<btDefaultMotionState>(b->getWorldTransform()));
                    shown = motionStates.back().get();
                }
                btRigidBody::btRigidBodyConstructionInfo info(mass, shown, b->getCollisionShape(), inertia);
                auto copy = std::make_unique<btRigidBody>(info);
                copy->setCollisionFlags(b->getCollisionFlags());
                copy->setWorldTransform(b->getWorldTransform());
                copy->setInterpolationWorldTransform(b->getWorldTransform());
                copy->setLinearVelocity(b->getLinearVelocity());
                copy->setAngularVelocity(b->getAngularVelocity());
                copy->setDamping(b->getLinearDamping(), b->getAngularDamping());
                copy->setFlags(b->getFlags());
                copy->setGravity(b->getGravity());
                copy->setSleepingThresholds(b->getLinearSleepingThreshold(),
                                            b->getAngularSleepingThreshold());
                copy->setUserIndex(group);
                world.addRigidBody(copy.get(), proxy->m_collisionFilterGroup, proxy->m_collisionFilterMask);
                copy->forceActivationState(b->getActivationState());
                copy->setDeactivationTime(b->getDeactivationTime());
                copyOf[b] = copy.get();
                if (b->isKinematicObject())
                    follows.push_back({copy.get(), b});
                else if (float w = pinWeight(*b); w > 0)
                    pins.push_back({copy.get(), b, w});
                objects.push_back(std::move(copy));
            } else {
                auto copy = std::make_unique<btCollisionObject>();
                copy->setCollisionShape(o->getCollisionShape());
                copy->setWorldTransform(o->getWorldTransform());
                copy->setCollisionFlags(o->getCollisionFlags());
                world.addCollisionObject(copy.get(), proxy->m_collisionFilterGroup,
                                         proxy->m_collisionFilterMask);
                copy->forceActivationState(o->getActivationState());
                objects.push_back(std::move(copy));
            }
        }
        for (int i = 0; i < ours.getNumConstraints(); ++i) {
            auto* c = static_cast<btConeTwistConstraint*>(ours.getConstraint(i));
            auto a = copyOf.find(&c->getRigidBodyA()), b = copyOf.find(&c->getRigidBodyB());
            if (a == copyOf.end() || b == copyOf.end()) std::abort();
            auto copy = std::make_unique<btConeTwistConstraint>(*a->second, *b->second, c->getAFrame(),
                                                                c->getBFrame());
            copy->setLimit(c->getSwingSpan1(), c->getSwingSpan2(), c->getTwistSpan());
            copy->setEnabled(c->isEnabled());
            world.addConstraint(copy.get(), true);
            constraints.push_back(std::move(copy));
        }
    }
    BareWorld(const BareWorld&) = delete;
    BareWorld& operator=(const BareWorld&) = delete;
    ~BareWorld() {
        for (auto& c : constraints) world.removeConstraint(c.get());
        for (auto& o : objects) world.removeCollisionObject(o.get());
    }

    void step(float dt) {
        for (const Follow& f : follows) f.body->setWorldTransform(f.source->getWorldTransform());
        for (const Pin& p : pins) {
            btRigidBody& b = *p.body;
            const btTransform& target = p.source->getWorldTransform();
            btVector3 v = (target.getOrigin() - b.getCenterOfMassPosition()) / dt;
            b.setLinearVelocity(b.getLinearVelocity() + p.weight * (v - b.getLinearVelocity()));
            b.applyCentralForce(-gravity * p.weight / b.getInvMass());
            btQuaternion e = target.getRotation() * b.getOrientation().inverse();
            if (e.getW() < 0) e = -e;
            btVector3 spin = e.getAxis() * e.getAngle() / dt;
            b.setAngularVelocity(b.getAngularVelocity() + p.weight * (spin - b.getAngularVelocity()));
            b.activate(true);
        }
        world.stepSimulation(dt, 0, dt);
    }
};

}  // namespace bench

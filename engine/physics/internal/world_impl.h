// WorldImpl: the Bullet world and the records that keep it in step with the scene. Shared by the
// physics sources (stepping and registration in physics_world.cpp, queries and taps in
// physics_queries.cpp, its own work in world_impl.cpp); not for use outside engine/physics.
#pragma once

#include <algorithm>
#include <cmath>
#include <exception>
#include <glm/gtx/quaternion.hpp>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/physics/collider.h"
#include "engine/physics/internal/physics_internal.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"

namespace anvil {

namespace physics_detail {

inline constexpr float kInfiniteRay = 10000.0f;  // "infinite" ray casts stop at 10 km
inline constexpr float kPoseEpsilon = 1e-5f;

// World pose of a transform and its setter, with quaternions where the parent is an unscaled
// root (a ragdoll's muscles under their root object): no matrices built, none inverted.
inline void worldPose(const Transform& t, Vec3& p, Quat& q) {
    const Transform* parent = t.parent();
    if (!parent) {
        p = t.localPosition();
        q = t.localRotation();
    } else if (!parent->parent() && parent->localScale() == Vec3(1.0f)) {
        q = parent->localRotation() * t.localRotation();
        p = parent->localPosition() + parent->localRotation() * t.localPosition();
    } else {
        p = t.position();
        q = t.rotation();
    }
}

inline void setWorldPose(Transform& t, Vec3 p, Quat q) {
    const Transform* parent = t.parent();
    if (!parent) {
        t.setLocalPosition(p);
        t.setLocalRotation(q);
    } else if (!parent->parent() && parent->localScale() == Vec3(1.0f)) {
        const Quat inv = glm::inverse(parent->localRotation());
        t.setLocalPosition(inv * (p - parent->localPosition()));
        t.setLocalRotation(inv * q);
    } else {
        t.setPosition(p);
        t.setRotation(q);
    }
}

// The broadphase's pair rule (pairAllowed in world_impl.cpp).
struct PairFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
};

template <class Fn>
inline void guardedHook(Component& c, const char* hook, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        Log::error(std::string(hook) + " of " + std::string(c.typeName()) +
                   (c.attached() ? " on " + c.gameObject().path() : std::string()) + " failed: " + e.what());
    }
}

struct ContactEntry {
    std::uint64_t key = 0;
    ColliderProxy* a = nullptr;
    ColliderProxy* b = nullptr;
    Vec3 point{0.0f};
    Vec3 normalOnB{0.0f};  // points from b towards a
    bool touching = false;
};

struct PendingReport {
    Ref<Collider> a, b;
    Vec3 point{0.0f};
    Vec3 normalOnB{0.0f};
    bool trigger = false;
};

struct WorldImpl {
    PhysicsWorld* owner = nullptr;
    const Engine* engine = nullptr;  // the engine it is the module of (null: stepped on its own)
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    PairFilter filter;
    Vec3 gravity{0, -9.81f, 0};
    CollisionMatrix matrix;
    bool matrixDirty = false;
    std::uint64_t layerChangesSeen = 0;  // the engine's count of layer changes at the last sync

    std::uint32_t nextId = 1;
    // Live records in order of registration. Removal leaves a null slot (or marks a joint gone),
    // so taking a whole level out costs one pass, not one search per object; compact() closes
    // the gaps, keeping the order. Every walk skips them.
    std::vector<std::unique_ptr<ColliderProxy>> colliders;
    std::vector<std::unique_ptr<BodyProxy>> bodies;
    std::vector<std::unique_ptr<JointProxy>> joints;
    bool listsHaveGaps = false;
    std::vector<std::unique_ptr<ColliderProxy>> retired;  // left colliders whose shape a body still uses
    std::vector<ColliderProxy*> dirtyColliders;
    std::vector<BodyProxy*> dirtyBodies;
    bool jointsDirty = false;

    std::vector<ContactEntry> current, previous;
    // Bodies of a scene still being activated, frozen for the step, with their own state.
    std::vector<std::pair<btRigidBody*, int>> frozen;
    std::vector<PendingReport> reports;

    // Query helpers kept to avoid allocating per query.
    btSphereShape queryShape{1.0f};
    btCollisionObject queryObject;

    WorldImpl();

    ~WorldImpl();

    // ---- lookup ----

    BodyProxy* findBody(const Collider& c) const;

    ColliderProxy* colliderOf(const btCollisionObject* obj, int childIndex) const;

    int groupOf(int layer) const { return static_cast<int>(1u << layer); }
    int maskOf(int layer) const { return static_cast<int>(matrix.maskOf(layer)); }

    // ---- registration ----

    // Bodies that fell asleep on something would hang in the air once it leaves, shrinks or stops
    // colliding with them: everything asleep within its bounds is woken first.
    struct WakeCallback : btBroadphaseAabbCallback {
        const btCollisionObject* self = nullptr;
        bool process(const btBroadphaseProxy* proxy) override {
            auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
            if (o && o != self && !o->isStaticOrKinematicObject() &&
                o->getActivationState() == ISLAND_SLEEPING)
                o->activate();
            return true;
        }
    };
    void wakeAround(const btCollisionObject& o);

    void queue(ColliderProxy* cp);
    void queue(BodyProxy* bp);
    // Sets cp.attached, keeping the bodies' member lists.
    void setAttached(ColliderProxy& cp, BodyProxy* bp);
    void compact();

    void removeOwnObject(ColliderProxy& cp);

    void addOwnObject(ColliderProxy& cp);

    // World pose of a collider's own object: its transform plus the scaled centre offset.
    btTransform colliderPose(const ColliderProxy& cp) const;

    void resolveCollider(ColliderProxy& cp);

    void applyMassProps(BodyProxy& bp);

    void applyFlags(BodyProxy& bp);

    void rebuildBody(BodyProxy& bp);

    void destroyJoint(JointProxy& j);
    // A joint between two driven bodies has nothing to solve: it is switched off until one is
    // released (it stays in the world, so the solver keeps the joints in the order they were made).
    void placeJoint(JointProxy& j);
    // Drives a dynamic body (its owner sets its pose before each step; Bullet gives it the
    // velocity of that move and nothing pushes it) or releases it to the simulation again, with
    // the velocity it had. In place: the body keeps its pairs and its place in the world.
    void setDriven(BodyProxy& bp, bool driven);
    // The pose a driven body takes in the next step (its object's pose).
    static void driveTo(BodyProxy& bp, Vec3 position, Quat rotation);

    void buildJoints();

    void flush();

    // ---- per-step sync ----

    void refilter(btCollisionObject& o, int layer, bool isBody, bool hasShape);

    void syncFromScene();
    // Gives every collider and body whose object changed its layer (or all, when the collision
    // matrix changed) the filter of its layer now.
    void refilterLayers();

    // Static colliders and triggers follow their transforms.
    void syncColliders();

    void syncBodies();

    // A kinematic body's colliders on child objects may be animated (a tentacle's segments):
    // their placement in the compound follows them.
    void followAnimatedChildren(BodyProxy& bp, Transform& t);

    void writeBack();

    // ---- contacts ----

    void gatherContacts();
    // Whether some scene may be held (a world stepped without its engine cannot tell: true).
    bool anyHeld() const;

    // Velocity of a body going into this step (kinematic ones: the velocity of their move).
    static Vec3 approachVelocity(Rigidbody* rb);

    static void tellObject(GameObject& target, const PendingReport& r, Collider& self, Collider& other,
                           Vec3 normal);

    // Tells the collider's object and, when it differs, the object of its body.
    static void tell(const PendingReport& r, Collider& self, Collider& other, Vec3 normal);

    void dispatchReports();

    void step(float dt);
    // Silences every collider and body of the scene (no pairs, no contacts, no query hits) and
    // drops their pairs in one walk of the pair cache.
    void retireScene(int scene);
};

}  // namespace physics_detail
}  // namespace anvil

// PhysicsWorld: keeps the Bullet world in step with the scene. Each fixed step it brings pending
// changes in (flush), follows moved transforms (sync), steps Bullet once, writes dynamic poses
// back and reports contacts that began in this step.
#include "engine/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "engine/content/asset_database.h"
#include "engine/content/asset_path.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_internal.h"
#include "engine/physics/rigidbody.h"

#include <glm/gtx/quaternion.hpp>

namespace anvil {

using namespace physics_detail;

Rigidbody* RaycastHit::rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }

namespace physics_detail {

namespace {
constexpr float kInfiniteRay = 10000.0f;  // "infinite" ray casts stop at 10 km
constexpr float kPoseEpsilon = 1e-5f;

bool poseDiffers(Vec3 a, Quat qa, Vec3 b, Quat qb) {
    Vec3 d = a - b;
    if (std::fabs(d.x) > kPoseEpsilon * (1 + std::fabs(a.x)) || std::fabs(d.y) > kPoseEpsilon * (1 + std::fabs(a.y)) ||
        std::fabs(d.z) > kPoseEpsilon * (1 + std::fabs(a.z)))
        return true;
    return std::fabs(glm::dot(qa, qb)) < 1 - 1e-6f;
}

Vec3 absScale(Vec3 s) { return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)}; }

BodyProxy* bodyOf(const ObjectTag& t) { return t.kind == ProxyKind::Body ? t.body : t.collider->attached; }

// Broadphase pair rule: layers must collide; two static solids never pair; two triggers pair only
// when one moves with a body; nothing pairs with its own body.
bool pairAllowed(const ObjectTag& a, const ObjectTag& b) {
    bool trigA = a.kind == ProxyKind::Trigger, trigB = b.kind == ProxyKind::Trigger;
    BodyProxy* ba = bodyOf(a);
    BodyProxy* bb = bodyOf(b);
    if (ba && ba == bb) return false;
    if (!trigA && !trigB) return ba || bb;
    if (trigA && trigB) return ba || bb;
    return true;
}

struct PairFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
            !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
            return false;
        auto* o0 = static_cast<btCollisionObject*>(p0->m_clientObject);
        auto* o1 = static_cast<btCollisionObject*>(p1->m_clientObject);
        auto* t0 = o0 ? static_cast<ObjectTag*>(o0->getUserPointer()) : nullptr;
        auto* t1 = o1 ? static_cast<ObjectTag*>(o1->getUserPointer()) : nullptr;
        if (!t0 || !t1) return true;
        return pairAllowed(*t0, *t1);
    }
};

std::unique_ptr<btCollisionShape> makeShape(const Collider& c, Vec3 scale) {
    Vec3 s = absScale(scale);
    switch (c.shape()) {
        case ColliderShape::Box: {
            Vec3 h = static_cast<const BoxCollider&>(c).size() * s * 0.5f;
            h = glm::max(h, Vec3(1e-3f));
            return std::make_unique<btBoxShape>(toBt(h));
        }
        case ColliderShape::Sphere: {
            float r = static_cast<const SphereCollider&>(c).radius() * std::max({s.x, s.y, s.z});
            return std::make_unique<btSphereShape>(std::max(r, 1e-3f));
        }
        case ColliderShape::Capsule: {
            auto& cap = static_cast<const CapsuleCollider&>(c);
            int axis = std::clamp(cap.direction(), 0, 2);
            float along = s[axis];
            float across = std::max(s[(axis + 1) % 3], s[(axis + 2) % 3]);
            float r = std::max(cap.radius() * across, 1e-3f);
            float cyl = std::max(cap.height() * along - 2 * r, 0.0f);
            if (axis == 0) return std::make_unique<btCapsuleShapeX>(r, cyl);
            if (axis == 2) return std::make_unique<btCapsuleShapeZ>(r, cyl);
            return std::make_unique<btCapsuleShape>(r, cyl);
        }
    }
    return std::make_unique<btSphereShape>(0.5f);
}

float shapeVolume(const btCollisionShape& s) {
    btVector3 lo, hi;
    s.getAabb(btTransform::getIdentity(), lo, hi);
    btVector3 d = hi - lo;
    return std::max(d.x() * d.y() * d.z(), 1e-9f);
}

template <class Fn>
void guardedHook(Component& c, const char* hook, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        Log::error(std::string(hook) + " of " + std::string(c.typeName()) +
                   (c.attached() ? " on " + c.gameObject().path() : std::string()) + " failed: " + e.what());
    }
}
}  // namespace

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
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    PairFilter filter;
    Vec3 gravity{0, -9.81f, 0};
    CollisionMatrix matrix;
    bool matrixDirty = false;

    std::uint32_t nextId = 1;
    std::vector<std::unique_ptr<ColliderProxy>> colliders;  // live, in order of registration
    std::vector<std::unique_ptr<BodyProxy>> bodies;
    std::vector<std::unique_ptr<JointProxy>> joints;
    std::vector<std::unique_ptr<ColliderProxy>> retired;  // left colliders whose shape a body still uses
    std::vector<ColliderProxy*> dirtyColliders;
    std::vector<BodyProxy*> dirtyBodies;
    bool jointsDirty = false;

    std::vector<ContactEntry> current, previous;
    std::vector<PendingReport> reports;

    // Query helpers kept to avoid allocating per query.
    btSphereShape queryShape{1.0f};
    btCollisionObject queryObject;

    WorldImpl() {
        world.setGravity(toBt(gravity));
        world.getPairCache()->setOverlapFilterCallback(&filter);
        queryObject.setCollisionShape(&queryShape);
        current.reserve(256);
        previous.reserve(256);
    }

    ~WorldImpl() {
        for (auto& j : joints)
            if (j->constraint) world.removeConstraint(j->constraint.get());
        for (auto& b : bodies)
            if (b->inWorld) world.removeRigidBody(b->body.get());
        for (auto& c : colliders)
            if (c->inWorld) world.removeCollisionObject(c->object.get());
    }

    // ---- lookup ----

    BodyProxy* findBody(const Collider& c) const {
        for (const GameObject* o = &c.gameObject(); o; o = o->parentObject())
            for (auto& comp : o->components())
                if (auto* rb = dynamic_cast<Rigidbody*>(comp.get()); rb && rb->proxy()) return rb->proxy();
        return nullptr;
    }

    ColliderProxy* colliderOf(const btCollisionObject* obj, int childIndex) const {
        auto* tag = obj ? static_cast<ObjectTag*>(obj->getUserPointer()) : nullptr;
        if (!tag) return nullptr;
        if (tag->kind != ProxyKind::Body) return tag->collider;
        BodyProxy* bp = tag->body;
        if (!bp->hasShape) return nullptr;
        if (bp->compound) {
            if (childIndex < 0 || childIndex >= bp->compound->getNumChildShapes()) childIndex = 0;
            return static_cast<ColliderProxy*>(bp->compound->getChildShape(childIndex)->getUserPointer());
        }
        return bp->colliders.empty() ? nullptr : bp->colliders.front();
    }

    int groupOf(int layer) const { return static_cast<int>(1u << layer); }
    int maskOf(int layer) const { return static_cast<int>(matrix.maskOf(layer)); }

    // ---- registration ----

    void queue(ColliderProxy* cp) {
        if (!cp->queued) {
            cp->queued = true;
            dirtyColliders.push_back(cp);
        }
    }
    void queue(BodyProxy* bp) {
        if (!bp->queued) {
            bp->queued = true;
            dirtyBodies.push_back(bp);
        }
    }

    void removeOwnObject(ColliderProxy& cp) {
        if (cp.inWorld) world.removeCollisionObject(cp.object.get());
        cp.inWorld = false;
    }

    void addOwnObject(ColliderProxy& cp) {
        Collider& c = *cp.collider;
        Transform& t = c.transform();
        cp.lastPosition = t.position();
        cp.lastRotation = t.rotation();
        cp.lastScale = t.lossyScale();
        cp.shape = makeShape(c, cp.lastScale);
        if (!cp.object) cp.object = std::make_unique<btCollisionObject>();
        btCollisionObject& o = *cp.object;
        o.setCollisionShape(cp.shape.get());
        o.setWorldTransform(colliderPose(cp));
        bool trigger = c.isTrigger();
        cp.tag.kind = trigger ? ProxyKind::Trigger : ProxyKind::Static;
        cp.tag.collider = &cp;
        o.setUserPointer(&cp.tag);
        if (trigger) {
            o.setCollisionFlags(o.getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
            o.setActivationState(DISABLE_DEACTIVATION);  // a trigger looks for everything, sleeping or not
        } else {
            o.setCollisionFlags((o.getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT) &
                                ~btCollisionObject::CF_NO_CONTACT_RESPONSE);
            o.forceActivationState(ISLAND_SLEEPING);
        }
        cp.layer = c.gameObject().layer();
        world.addCollisionObject(&o, groupOf(cp.layer), maskOf(cp.layer));
        cp.inWorld = true;
    }

    // World pose of a collider's own object: its transform plus the scaled centre offset.
    btTransform colliderPose(const ColliderProxy& cp) const {
        const Collider& c = *cp.collider;
        Vec3 off = c.center() * cp.lastScale;
        return toBt(cp.lastPosition + cp.lastRotation * off, cp.lastRotation);
    }

    void resolveCollider(ColliderProxy& cp) {
        cp.queued = false;
        if (!cp.collider) return;
        Collider& c = *cp.collider;
        BodyProxy* attached = findBody(c);
        BodyProxy* solidBody = c.isTrigger() ? nullptr : attached;
        if (cp.body && cp.body != solidBody) {
            auto& v = cp.body->colliders;
            v.erase(std::remove(v.begin(), v.end(), &cp), v.end());
            queue(cp.body);
        }
        cp.attached = attached;
        removeOwnObject(cp);
        if (solidBody) {
            cp.body = solidBody;
            queue(solidBody);
            return;
        }
        if (cp.body && cp.shape) {
            // The old body may still point at this shape until it is rebuilt in this flush.
            auto keep = std::make_unique<ColliderProxy>();
            keep->shape = std::move(cp.shape);
            retired.push_back(std::move(keep));
        }
        cp.body = nullptr;
        addOwnObject(cp);
    }

    void applyMassProps(BodyProxy& bp) {
        Rigidbody& rb = *bp.rb;
        btRigidBody& body = *bp.body;
        btCollisionShape* shape = body.getCollisionShape();
        if (rb.isKinematic()) {
            body.setMassProps(0, btVector3(0, 0, 0));
        } else {
            btVector3 inertia(0, 0, 0);
            float m = std::max(rb.mass(), 1e-6f);
            if (bp.hasShape)
                shape->calculateLocalInertia(m, inertia);
            else
                inertia = btVector3(1, 1, 1) * (0.4f * m * 0.25f);  // a sphere of radius 0.5
            body.setMassProps(m, inertia);
        }
        body.updateInertiaTensor();
    }

    void applyFlags(BodyProxy& bp) {
        Rigidbody& rb = *bp.rb;
        btRigidBody& body = *bp.body;
        int flags = body.getCollisionFlags() & ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
        bp.kinematic = rb.isKinematic();
        if (bp.kinematic) {
            flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
            body.setActivationState(DISABLE_DEACTIVATION);
        } else if (body.getActivationState() == DISABLE_DEACTIVATION) {
            body.forceActivationState(ACTIVE_TAG);
        }
        body.setCollisionFlags(flags);
        body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(rb.useGravity() && !bp.kinematic ? toBt(gravity) : btVector3(0, 0, 0));
        body.setDamping(dampingFromDrag(rb.drag()), dampingFromDrag(rb.angularDrag()));
    }

    static float dampingFromDrag(float drag) {
        // The engine's drag scales velocity by 1 / (1 + drag dt) per 0.02 s step; Bullet wants
        // the fraction lost per second.
        if (drag <= 0) return 0;
        float perStep = 1.0f / (1.0f + drag * 0.02f);
        return std::clamp(1.0f - std::pow(perStep, 50.0f), 0.0f, 1.0f);
    }

    void rebuildBody(BodyProxy& bp) {
        bp.queued = false;
        if (!bp.rb) return;
        Rigidbody& rb = *bp.rb;
        Transform& t = rb.transform();
        btRigidBody& body = *bp.body;
        btVector3 linVel = body.getLinearVelocity(), angVel = body.getAngularVelocity();
        if (bp.inWorld) world.removeRigidBody(&body);
        bp.inWorld = false;

        // Gather the solid colliders that belong to this body, in hierarchy order.
        bp.colliders.clear();
        for (Collider* c : rb.gameObject().getComponentsInChildren<Collider>()) {
            ColliderProxy* cp = c->proxy();
            if (!cp || c->isTrigger() || findBody(*c) != &bp) continue;
            if (cp->queued) resolveCollider(*cp);
            cp->body = &bp;
            cp->attached = &bp;
            bp.colliders.push_back(cp);
        }

        Vec3 objPos = t.position();
        Quat objRot = t.rotation();
        bp.scale = t.lossyScale();
        Quat invRot = glm::inverse(objRot);
        bp.compound.reset();
        bp.hasShape = !bp.colliders.empty();
        bp.centerOfMass = Vec3(0.0f);
        if (!bp.hasShape) {
            if (!bp.placeholder) bp.placeholder = std::make_unique<btSphereShape>(0.5f);
            body.setCollisionShape(bp.placeholder.get());
        } else {
            struct Child {
                ColliderProxy* cp;
                Vec3 pos;  // in the body object's frame (world units)
                Quat rot;
                float volume;
            };
            std::vector<Child> children;
            children.reserve(bp.colliders.size());
            float totalVolume = 0;
            Vec3 weighted(0.0f);
            for (ColliderProxy* cp : bp.colliders) {
                Collider& c = *cp->collider;
                Transform& ct = c.transform();
                cp->lastScale = ct.lossyScale();
                cp->shape = makeShape(c, cp->lastScale);
                cp->shape->setUserPointer(cp);
                Vec3 wc = ct.position() + ct.rotation() * (c.center() * cp->lastScale);
                Child ch{cp, invRot * (wc - objPos), invRot * ct.rotation(), shapeVolume(*cp->shape)};
                totalVolume += ch.volume;
                weighted += ch.pos * ch.volume;
                children.push_back(ch);
            }
            bp.centerOfMass = weighted / totalVolume;
            const Child& only = children.front();
            // One unrotated shape needs no compound: the body's frame sits at the shape's centre.
            bool direct = children.size() == 1 && std::fabs(glm::dot(only.rot, math::identity())) > 1 - 1e-6f;
            if (direct) {
                bp.centerOfMass = only.pos;
                body.setCollisionShape(only.cp->shape.get());
            } else {
                bp.compound = std::make_unique<btCompoundShape>(false, int(children.size()));
                for (auto& ch : children)
                    bp.compound->addChildShape(toBt(ch.pos - bp.centerOfMass, ch.rot), ch.cp->shape.get());
                for (auto& ch : children) {
                    ch.cp->childPosition = ch.pos;
                    ch.cp->childRotation = ch.rot;
                }
                body.setCollisionShape(bp.compound.get());
            }
        }
        bp.tag.kind = ProxyKind::Body;
        bp.tag.body = &bp;
        body.setUserPointer(&bp.tag);

        applyFlags(bp);
        applyMassProps(bp);
        btTransform pose = bodyFromObject(bp, objPos, objRot);
        body.setWorldTransform(pose);
        body.setInterpolationWorldTransform(pose);
        bp.writtenPosition = objPos;
        bp.writtenRotation = objRot;
        if (!bp.kinematic) {
            body.setLinearVelocity(linVel);
            body.setAngularVelocity(angVel);
        } else {
            body.setLinearVelocity(btVector3(0, 0, 0));
            body.setAngularVelocity(btVector3(0, 0, 0));
        }
        bp.layer = rb.gameObject().layer();
        int group = bp.hasShape ? groupOf(bp.layer) : 0;
        int mask = bp.hasShape ? maskOf(bp.layer) : 0;
        world.addRigidBody(&body, group, mask);
        bp.inWorld = true;
        body.activate(true);
        jointsDirty = true;
    }

    void destroyJoint(JointProxy& j) {
        if (j.constraint) world.removeConstraint(j.constraint.get());
        j.constraint.reset();
        for (BodyProxy* b : {j.child, j.parent}) {
            if (!b) continue;
            auto& v = b->joints;
            v.erase(std::remove(v.begin(), v.end(), &j), v.end());
        }
    }

    void buildJoints() {
        jointsDirty = false;
        for (auto& jp : joints) {
            JointProxy& j = *jp;
            if (j.constraint || !j.child->inWorld || !j.parent->inWorld) continue;
            if (j.child->kinematic && j.parent->kinematic) continue;
            btRigidBody& a = *j.parent->body;
            btRigidBody& b = *j.child->body;
            btTransform frameB = toBt(j.childAnchor - j.child->centerOfMass, j.childFrame);
            btTransform frameA = toBt(j.parentAnchor - j.parent->centerOfMass, j.parentFrame);
            j.constraint = std::make_unique<btConeTwistConstraint>(a, b, frameA, frameB);
            j.constraint->setLimit(j.swing1 * math::kDeg2Rad, j.swing2 * math::kDeg2Rad, j.twist * math::kDeg2Rad);
            world.addConstraint(j.constraint.get(), true);  // jointed bodies do not collide
        }
    }

    void flush() {
        if (dirtyColliders.empty() && dirtyBodies.empty() && !jointsDirty) return;
        // Bodies about to be rebuilt leave the simulation first, so no shape they use is live.
        for (BodyProxy* bp : dirtyBodies)
            if (bp->inWorld) {
                world.removeRigidBody(bp->body.get());
                bp->inWorld = false;
            }
        // Colliders first: they tell bodies which shapes they now own.
        for (std::size_t i = 0; i < dirtyColliders.size(); ++i)
            if (dirtyColliders[i]->queued) resolveCollider(*dirtyColliders[i]);
        dirtyColliders.clear();
        for (std::size_t i = 0; i < dirtyBodies.size(); ++i)
            if (dirtyBodies[i]->queued) rebuildBody(*dirtyBodies[i]);
        dirtyBodies.clear();
        retired.clear();
        if (jointsDirty) buildJoints();
    }

    // ---- per-step sync ----

    void refilter(btCollisionObject& o, int layer, bool isBody, bool hasShape) {
        int group = hasShape ? groupOf(layer) : 0;
        int mask = hasShape ? maskOf(layer) : 0;
        if (isBody) {
            world.removeRigidBody(static_cast<btRigidBody*>(&o));
            world.addRigidBody(static_cast<btRigidBody*>(&o), group, mask);
        } else {
            world.removeCollisionObject(&o);
            world.addCollisionObject(&o, group, mask);
        }
    }

    void syncFromScene() {
        // Layer changes and the collision matrix.
        for (auto& cpu : colliders) {
            ColliderProxy& cp = *cpu;
            if (!cp.inWorld) continue;
            int layer = cp.collider->gameObject().layer();
            if (layer != cp.layer || matrixDirty) {
                cp.layer = layer;
                refilter(*cp.object, layer, false, true);
            }
        }
        for (auto& bpu : bodies) {
            BodyProxy& bp = *bpu;
            if (!bp.inWorld) continue;
            int layer = bp.rb->gameObject().layer();
            if (layer != bp.layer || matrixDirty) {
                bp.layer = layer;
                refilter(*bp.body, layer, true, bp.hasShape);
            }
        }
        matrixDirty = false;

        syncColliders();

        // Bodies: kinematic ones travel to their target; dynamic ones moved by hand are teleported.
        syncBodies();
    }

    // Static colliders and triggers follow their transforms.
    void syncColliders() {
        for (auto& cpu : colliders) {
            ColliderProxy& cp = *cpu;
            if (!cp.inWorld) continue;
            Transform& t = cp.collider->transform();
            Vec3 p = t.position();
            Quat q = t.rotation();
            Vec3 s = t.lossyScale();
            if (s != cp.lastScale) {
                removeOwnObject(cp);
                addOwnObject(cp);
                continue;
            }
            if (!poseDiffers(p, q, cp.lastPosition, cp.lastRotation)) continue;
            cp.lastPosition = p;
            cp.lastRotation = q;
            cp.object->setWorldTransform(colliderPose(cp));
            world.updateSingleAabb(cp.object.get());
        }
    }

    void syncBodies() {
        bool rescaled = false;
        for (auto& bpu : bodies) {
            BodyProxy& bp = *bpu;
            if (!bp.inWorld) continue;
            Transform& t = bp.rb->transform();
            btRigidBody& body = *bp.body;
            if (bp.hasShape && t.lossyScale() != bp.scale) {
                // A body that swells or shrinks gets its shapes rebuilt at the new size.
                queue(&bp);
                rescaled = true;
            }
            bp.preStepVelocity = fromBt(body.getLinearVelocity());
            if (bp.kinematic) {
                Vec3 p = bp.movePending ? bp.movePosition : t.position();
                Quat q = bp.movePending ? bp.moveRotation : t.rotation();
                if (bp.compound) followAnimatedChildren(bp, t);
                // Bullet derives the kinematic velocity from the last pose to this one.
                body.setWorldTransform(bodyFromObject(bp, p, q));
                bp.writtenPosition = p;
                bp.writtenRotation = q;
            } else {
                Vec3 p = t.position();
                Quat q = t.rotation();
                if (poseDiffers(p, q, bp.writtenPosition, bp.writtenRotation)) {
                    btTransform pose = bodyFromObject(bp, p, q);
                    body.setWorldTransform(pose);
                    body.setInterpolationWorldTransform(pose);
                    body.activate(true);
                    bp.writtenPosition = p;
                    bp.writtenRotation = q;
                }
            }
        }
        if (rescaled) flush();
    }

    // A kinematic body's colliders on child objects may be animated (a tentacle's segments):
    // their placement in the compound follows them.
    void followAnimatedChildren(BodyProxy& bp, Transform& t) {
        Vec3 objPos = t.position();
        Quat invRot = glm::inverse(t.rotation());
        bool moved = false;
        for (int i = 0; i < int(bp.colliders.size()); ++i) {
            ColliderProxy* cp = bp.colliders[std::size_t(i)];
            if (!cp->collider) continue;
            Collider& c = *cp->collider;
            Transform& ct = c.transform();
            if (&ct == &t) continue;
            Vec3 pos = invRot * (ct.position() + ct.rotation() * (c.center() * cp->lastScale) - objPos);
            Quat rot = invRot * ct.rotation();
            if (!poseDiffers(pos, rot, cp->childPosition, cp->childRotation)) continue;
            cp->childPosition = pos;
            cp->childRotation = rot;
            bp.compound->updateChildTransform(i, toBt(pos - bp.centerOfMass, rot), false);
            moved = true;
        }
        if (moved) bp.compound->recalculateLocalAabb();
    }

    void writeBack() {
        for (auto& bpu : bodies) {
            BodyProxy& bp = *bpu;
            if (!bp.inWorld) continue;
            Transform& t = bp.rb->transform();
            if (bp.kinematic) {
                if (bp.movePending) {
                    bp.movePending = false;
                    t.setPosition(bp.movePosition);
                    t.setRotation(bp.moveRotation);
                }
                continue;
            }
            if (!bp.body->isActive()) continue;
            Vec3 p;
            Quat q;
            objectFromBody(bp, bp.body->getWorldTransform(), p, q);
            t.setPosition(p);
            t.setRotation(q);
            bp.writtenPosition = p;
            bp.writtenRotation = q;
        }
    }

    // ---- contacts ----

    void gatherContacts() {
        std::swap(previous, current);
        current.clear();
        const int n = dispatcher.getNumManifolds();
        for (int i = 0; i < n; ++i) {
            btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
            int points = m->getNumContacts();
            if (points == 0) continue;
            const btManifoldPoint& first = m->getContactPoint(0);
            ColliderProxy* a = colliderOf(m->getBody0(), first.m_index0);
            ColliderProxy* b = colliderOf(m->getBody1(), first.m_index1);
            if (!a || !b || !a->collider || !b->collider || a == b) continue;
            ContactEntry e;
            if (a->id > b->id) {
                std::swap(a, b);
                e.normalOnB = -fromBt(first.m_normalWorldOnB);
            } else {
                e.normalOnB = fromBt(first.m_normalWorldOnB);
            }
            e.a = a;
            e.b = b;
            e.key = (std::uint64_t(a->id) << 32) | b->id;
            float best = first.getDistance();
            int bestIndex = 0;
            for (int k = 1; k < points; ++k)
                if (m->getContactPoint(k).getDistance() < best) {
                    best = m->getContactPoint(k).getDistance();
                    bestIndex = k;
                }
            const btManifoldPoint& cp = m->getContactPoint(bestIndex);
            e.point = (fromBt(cp.getPositionWorldOnA()) + fromBt(cp.getPositionWorldOnB())) * 0.5f;
            e.touching = best <= 0;
            current.push_back(e);
        }
        std::sort(current.begin(), current.end(), [](const ContactEntry& x, const ContactEntry& y) {
            if (x.key != y.key) return x.key < y.key;
            return x.touching > y.touching;
        });
        // One entry per pair; a pair already in contact stays so while its manifold has points,
        // a new pair needs real penetration.
        std::size_t w = 0;
        std::size_t pi = 0;
        reports.clear();
        for (std::size_t r = 0; r < current.size(); ++r) {
            if (w > 0 && current[w - 1].key == current[r].key) continue;
            ContactEntry& e = current[r];
            while (pi < previous.size() && previous[pi].key < e.key) ++pi;
            bool wasTouching = pi < previous.size() && previous[pi].key == e.key;
            if (!wasTouching && !e.touching) continue;
            if (!wasTouching) {
                bool trigger = e.a->collider->isTrigger() || e.b->collider->isTrigger();
                reports.push_back({Ref<Collider>(e.a->collider), Ref<Collider>(e.b->collider), e.point, e.normalOnB, trigger});
            }
            current[w++] = e;
        }
        current.resize(w);
    }

    // Velocity of a body going into this step (kinematic ones: the velocity of their move).
    static Vec3 approachVelocity(Rigidbody* rb) {
        if (!rb || !rb->proxy()) return Vec3(0.0f);
        BodyProxy& bp = *rb->proxy();
        return bp.kinematic ? fromBt(bp.body->getLinearVelocity()) : bp.preStepVelocity;
    }

    static void tellObject(GameObject& target, const PendingReport& r, Collider& self, Collider& other, Vec3 normal) {
        auto& comps = target.components();
        for (std::size_t i = 0; i < comps.size(); ++i) {
            Component* c = comps[i].get();
            if (!c->isActiveAndEnabled()) continue;
            if (r.trigger) {
                guardedHook(*c, "trigger hook", [&] { HookCaller::triggerEnter(*c, other); });
            } else {
                Collision col;
                col.collider = &other;
                col.rigidbody = other.attachedRigidbody();
                col.point = r.point;
                col.normal = normal;
                Vec3 vo = approachVelocity(col.rigidbody);
                Vec3 vs = approachVelocity(self.attachedRigidbody());
                col.relativeVelocity = vo - vs;
                guardedHook(*c, "collision hook", [&] { HookCaller::collisionEnter(*c, col); });
            }
        }
    }

    // Tells the collider's object and, when it differs, the object of its body.
    static void tell(const PendingReport& r, Collider& self, Collider& other, Vec3 normal) {
        if (!self.isActiveAndEnabled() || !other.isActiveAndEnabled()) return;
        GameObject& obj = self.gameObject();
        tellObject(obj, r, self, other, normal);
        Rigidbody* rb = self.attachedRigidbody();
        if (rb && &rb->gameObject() != &obj && self.isActiveAndEnabled() && other.isActiveAndEnabled())
            tellObject(rb->gameObject(), r, self, other, normal);
    }

    void dispatchReports() {
        for (std::size_t i = 0; i < reports.size(); ++i) {
            PendingReport r = reports[i];
            Collider* a = r.a.get();
            Collider* b = r.b.get();
            if (!a || !b) continue;
            tell(r, *a, *b, r.normalOnB);
            a = r.a.get();
            b = r.b.get();
            if (!a || !b) continue;
            tell(r, *b, *a, -r.normalOnB);
        }
        reports.clear();
    }

    void step(float dt) {
        flush();
        syncFromScene();
        world.stepSimulation(dt, 0, dt);
        writeBack();
        gatherContacts();
        dispatchReports();
    }
};

btDiscreteDynamicsWorld& bulletWorldOf(PhysicsWorld& w) { return w.impl().world; }

}  // namespace physics_detail

// ---- PhysicsWorld ----------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<WorldImpl>()) {
    impl_->owner = this;
    PhysicsBuiltInLayers::define();
    ignoreTaps_ = Layers::mask({"Ignore Raycast"});
    if (AssetDatabase* db = AssetDatabase::currentOrNull()) {
        std::error_code ec;
        if (std::filesystem::exists(db->root() / (std::string(kSettingsPath) + ".json"), ec)) loadSettings(*db);
    }
}

bool PhysicsWorld::loadSettings(AssetDatabase& db, std::string_view path) {
    ContentErrors errors;
    auto settings = db.loadData<PhysicsLayerSettings>(path, errors);
    if (!settings) {
        Log::error("physics layer settings not loaded: " + (errors.empty() ? std::string(path) : joinErrors(errors)));
        return false;
    }
    return applySettings(*settings);
}

PhysicsWorld::~PhysicsWorld() {
    // Components that outlive the world must not call back into it.
    for (auto& c : impl_->colliders)
        if (c->collider) {
            c->collider->world_ = nullptr;
            c->collider->proxy_ = nullptr;
        }
    for (auto& b : impl_->bodies)
        if (b->rb) {
            b->rb->world_ = nullptr;
            b->rb->proxy_ = nullptr;
        }
}

PhysicsWorld& PhysicsWorld::of(Engine& engine) { return engine.getOrAddModule<PhysicsWorld>(); }

Vec3 PhysicsWorld::gravity() const { return impl_->gravity; }
void PhysicsWorld::setGravity(Vec3 g) {
    impl_->gravity = g;
    impl_->world.setGravity(toBt(g));
    for (auto& b : impl_->bodies) impl_->applyFlags(*b);
}

const CollisionMatrix& PhysicsWorld::collisionMatrix() const { return impl_->matrix; }
void PhysicsWorld::setCollisionMatrix(const CollisionMatrix& m) {
    impl_->matrix = m;
    impl_->matrixDirty = true;
}
void PhysicsWorld::setLayersCollide(int a, int b, bool collide) {
    impl_->matrix.setCollides(a, b, collide);
    impl_->matrixDirty = true;
}
bool PhysicsWorld::layersCollide(int a, int b) const { return impl_->matrix.collides(a, b); }

bool PhysicsWorld::applySettings(const PhysicsLayerSettings& settings) {
    CollisionMatrix m;
    LayerMask taps = 0;
    if (!settings.buildMatrix(m, taps)) return false;
    setCollisionMatrix(m);
    ignoreTaps_ = taps;
    return true;
}

LayerMask PhysicsWorld::defaultRaycastLayers() {
    int l = Layers::nameToLayer("Ignore Raycast");
    return l < 0 ? kAllLayers : ~(1u << l);
}

// ---- registration ----

void PhysicsWorld::addCollider(Collider& c) {
    if (c.proxy_) return;
    auto cp = std::make_unique<ColliderProxy>();
    cp->id = impl_->nextId++;
    cp->collider = &c;
    c.proxy_ = cp.get();
    c.world_ = this;
    impl_->queue(cp.get());
    // A collider under a body joins it: the body rebuilds its shape.
    if (BodyProxy* bp = impl_->findBody(c)) impl_->queue(bp);
    impl_->colliders.push_back(std::move(cp));
}

void PhysicsWorld::removeCollider(Collider& c) {
    ColliderProxy* cp = c.proxy_;
    if (!cp) return;
    auto& list = impl_->colliders;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& u) { return u.get() == cp; });
    impl_->removeOwnObject(*cp);
    std::unique_ptr<ColliderProxy> owned;
    if (it != list.end()) {
        owned = std::move(*it);
        list.erase(it);
    }
    auto& dirty = impl_->dirtyColliders;
    dirty.erase(std::remove(dirty.begin(), dirty.end(), cp), dirty.end());
    cp->collider = nullptr;
    c.proxy_ = nullptr;
    c.world_ = nullptr;
    if (BodyProxy* bp = cp->body) {
        auto& v = bp->colliders;
        v.erase(std::remove(v.begin(), v.end(), cp), v.end());
        impl_->queue(bp);
        // The body keeps using the shape until it is rebuilt.
        if (owned) impl_->retired.push_back(std::move(owned));
    }
}

void PhysicsWorld::colliderChanged(Collider& c) {
    if (!c.proxy_) return;
    impl_->queue(c.proxy_);
}

void PhysicsWorld::addBody(Rigidbody& rb) {
    if (rb.proxy_) return;
    auto bp = std::make_unique<BodyProxy>();
    bp->id = impl_->nextId++;
    bp->rb = &rb;
    bp->placeholder = std::make_unique<btSphereShape>(0.5f);
    btRigidBody::btRigidBodyConstructionInfo info(rb.isKinematic() ? 0 : rb.mass(), nullptr, bp->placeholder.get());
    bp->body = std::make_unique<btRigidBody>(info);
    bp->tag.kind = ProxyKind::Body;
    bp->tag.body = bp.get();
    bp->body->setUserPointer(&bp->tag);
    bp->body->setLinearVelocity(toBt(rb.velocity_));
    bp->body->setAngularVelocity(toBt(rb.angularVelocity_));
    impl_->applyFlags(*bp);
    impl_->applyMassProps(*bp);
    rb.proxy_ = bp.get();
    rb.world_ = this;
    impl_->queue(bp.get());
    // Colliders already registered below this body now belong to it.
    for (Collider* c : rb.gameObject().getComponentsInChildren<Collider>())
        if (c->proxy()) impl_->queue(c->proxy());
    impl_->bodies.push_back(std::move(bp));
}

void PhysicsWorld::removeBody(Rigidbody& rb) {
    BodyProxy* bp = rb.proxy_;
    if (!bp) return;
    rb.velocity_ = fromBt(bp->body->getLinearVelocity());
    rb.angularVelocity_ = fromBt(bp->body->getAngularVelocity());
    // Joints go with the body.
    for (auto it = impl_->joints.begin(); it != impl_->joints.end();) {
        if ((*it)->child == bp || (*it)->parent == bp) {
            impl_->destroyJoint(**it);
            it = impl_->joints.erase(it);
        } else {
            ++it;
        }
    }
    if (bp->inWorld) impl_->world.removeRigidBody(bp->body.get());
    bp->inWorld = false;
    for (auto& cp : impl_->colliders) {
        if (cp->body == bp || cp->attached == bp) {
            cp->body = nullptr;
            cp->attached = nullptr;
            impl_->queue(cp.get());
        }
    }
    for (auto& cp : impl_->retired) cp->body = nullptr;
    auto& dirty = impl_->dirtyBodies;
    dirty.erase(std::remove(dirty.begin(), dirty.end(), bp), dirty.end());
    rb.proxy_ = nullptr;
    rb.world_ = nullptr;
    auto& list = impl_->bodies;
    list.erase(std::remove_if(list.begin(), list.end(), [&](auto& u) { return u.get() == bp; }), list.end());
    // Remove contact records that named this body's colliders is not needed: collider ids stay valid.
}

void PhysicsWorld::bodyChanged(Rigidbody& rb) {
    if (rb.proxy_) impl_->queue(rb.proxy_);
}

JointId PhysicsWorld::createJoint(Rigidbody& child, Rigidbody& parent, const JointSettings& s) {
    if (!child.proxy_ || !parent.proxy_ || &child == &parent) {
        Log::error("a joint needs two different rigid bodies in the world");
        return 0;
    }
    auto j = std::make_unique<JointProxy>();
    j->id = impl_->nextId++;
    j->child = child.proxy_;
    j->parent = parent.proxy_;
    // The joint frame: twist along the bone axis; the parent's frame is where the child's sits now.
    Vec3 axis = glm::length(s.twistAxis) > 1e-6f ? glm::normalize(s.twistAxis) : Vec3(0, 1, 0);
    Quat frame = glm::rotation(Vec3(1, 0, 0), axis);
    j->childAnchor = s.anchor;
    j->childFrame = frame;
    if (s.useRestPose) {
        j->parentAnchor = s.restPosition + s.restRotation * s.anchor;
        j->parentFrame = glm::normalize(s.restRotation * frame);
    } else {
        Transform& ct = child.transform();
        Transform& pt = parent.transform();
        Vec3 worldAnchor = ct.position() + ct.rotation() * s.anchor;
        Quat worldFrame = ct.rotation() * frame;
        Quat pinv = glm::inverse(pt.rotation());
        j->parentAnchor = pinv * (worldAnchor - pt.position());
        j->parentFrame = pinv * worldFrame;
    }
    j->swing1 = s.swingLimit;
    j->swing2 = s.swing2Limit;
    j->twist = s.twistLimit;
    child.proxy_->joints.push_back(j.get());
    parent.proxy_->joints.push_back(j.get());
    JointId id = j->id;
    impl_->joints.push_back(std::move(j));
    impl_->jointsDirty = true;
    return id;
}

void PhysicsWorld::destroyJoint(JointId id) {
    auto& list = impl_->joints;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& j) { return j->id == id; });
    if (it == list.end()) return;
    impl_->destroyJoint(**it);
    list.erase(it);
}

bool PhysicsWorld::jointExists(JointId id) const {
    return std::any_of(impl_->joints.begin(), impl_->joints.end(), [&](auto& j) { return j->id == id; });
}

void PhysicsWorld::flush() { impl_->flush(); }

// ---- stepping ----

void PhysicsWorld::onInput(Engine&) { frameStarted.invoke(); }

void PhysicsWorld::onPhysicsStep(Engine&, float dt) { step(dt); }

void PhysicsWorld::step(float dt) {
    ++stepCount_;
    impl_->step(dt);
}

void PhysicsWorld::onShutdown(Engine&) {}

void PhysicsWorld::onTaps(Engine& engine) {
    bool any = false;
    for (const Pointer& p : engine.input().pointers()) any = any || p.wentDown;
    if (!any) return;
    CameraView view;
    if (!engine.mainCameraView(view)) return;
    // A frame without a physics step (time scale 0) still taps what is on screen now.
    impl_->flush();
    impl_->syncColliders();
    for (const Pointer& p : engine.input().pointers()) {
        if (!p.wentDown) continue;
        Ray ray = view.screenPointToRay(p.position);
        RaycastHit hit;
        float reach = view.farClip > view.nearClip ? view.farClip : kInfinity;
        if (!raycast(ray, hit, reach, ~ignoreTaps_, QueryTriggers::Collide)) continue;
        Ref<Collider> target(hit.collider);
        GameObject& obj = hit.collider->gameObject();
        auto& comps = obj.components();
        for (std::size_t i = 0; i < comps.size() && target; ++i) {
            Component* c = comps[i].get();
            if (!c->isActiveAndEnabled()) continue;
            guardedHook(*c, "tap hook", [&] { HookCaller::tapped(*c); });
        }
    }
}

// ---- queries ----

namespace {
bool acceptObject(const btCollisionObject* o, LayerMask mask, QueryTriggers triggers) {
    auto* tag = o ? static_cast<const ObjectTag*>(o->getUserPointer()) : nullptr;
    if (!tag) return false;
    int layer = 0;
    if (tag->kind == ProxyKind::Body) {
        if (!tag->body->hasShape) return false;
        layer = tag->body->layer;
    } else {
        if (!tag->collider->collider) return false;
        if (tag->kind == ProxyKind::Trigger && triggers == QueryTriggers::Ignore) return false;
        layer = tag->collider->layer;
    }
    return (mask >> layer) & 1u;
}

struct RayCallback : btCollisionWorld::ClosestRayResultCallback {
    LayerMask mask;
    QueryTriggers triggers;
    int childIndex = -1;
    RayCallback(const btVector3& from, const btVector3& to, LayerMask m, QueryTriggers t)
        : ClosestRayResultCallback(from, to), mask(m), triggers(t) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return acceptObject(static_cast<const btCollisionObject*>(proxy->m_clientObject), mask, triggers);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        if (r.m_hitFraction <= m_closestHitFraction)
            childIndex = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }
};

struct OverlapCallback : btCollisionWorld::ContactResultCallback {
    const WorldImpl& world;
    const btCollisionObject* self;
    LayerMask mask;
    QueryTriggers triggers;
    std::span<Collider*> out;
    int count = 0;
    OverlapCallback(const WorldImpl& w, const btCollisionObject* s, LayerMask m, QueryTriggers t, std::span<Collider*> o)
        : world(w), self(s), mask(m), triggers(t), out(o) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        if (count >= int(out.size())) return false;
        return acceptObject(static_cast<const btCollisionObject*>(proxy->m_clientObject), mask, triggers);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper* w1, int, int index1) override {
        if (cp.getDistance() > 0 || count >= int(out.size())) return 0;
        bool selfIs0 = w0->getCollisionObject() == self;
        const btCollisionObject* other = selfIs0 ? w1->getCollisionObject() : w0->getCollisionObject();
        ColliderProxy* p = world.colliderOf(other, selfIs0 ? index1 : index0);
        if (!p || !p->collider) return 0;
        Collider* c = p->collider;
        for (int i = 0; i < count; ++i)
            if (out[std::size_t(i)] == c) return 0;
        out[std::size_t(count++)] = c;
        return 0;
    }
};
}  // namespace

bool PhysicsWorld::raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, LayerMask mask,
                           QueryTriggers triggers) const {
    impl_->flush();
    bool finite = std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(origin.z) &&
                  std::isfinite(direction.x) && std::isfinite(direction.y) && std::isfinite(direction.z) &&
                  !std::isnan(maxDistance);
    Log::assertion(finite, "raycast with a value that is not a finite number; no hit");
    float len = glm::length(direction);
    if (!finite || len < 1e-9f || !(maxDistance > 0)) return false;
    Vec3 dir = direction / len;
    float reach = std::min(maxDistance, kInfiniteRay);
    btVector3 from = toBt(origin), to = toBt(origin + dir * reach);
    RayCallback cb(from, to, mask, triggers);
    impl_->world.rayTest(from, to, cb);
    if (!cb.hasHit()) return false;
    ColliderProxy* p = impl_->colliderOf(cb.m_collisionObject, cb.childIndex);
    if (!p || !p->collider) return false;
    hit.collider = p->collider;
    hit.point = fromBt(cb.m_hitPointWorld);
    hit.normal = glm::normalize(fromBt(cb.m_hitNormalWorld));
    hit.distance = cb.m_closestHitFraction * reach;
    return true;
}

int PhysicsWorld::overlapSphere(Vec3 center, float radius, std::span<Collider*> results, LayerMask mask,
                                QueryTriggers triggers) const {
    impl_->flush();
    bool finite = std::isfinite(center.x) && std::isfinite(center.y) && std::isfinite(center.z) && std::isfinite(radius);
    Log::assertion(finite, "overlapSphere with a value that is not a finite number; no result");
    if (!finite || results.empty() || !(radius >= 0)) return 0;
    impl_->queryShape.setUnscaledRadius(std::max(radius, 1e-4f));
    impl_->queryObject.setWorldTransform(toBt(center, math::identity()));
    OverlapCallback cb(*impl_, &impl_->queryObject, mask, triggers, results);
    impl_->world.contactTest(&impl_->queryObject, cb);
    return cb.count;
}

}  // namespace anvil

// PhysicsWorld: keeps the Bullet world in step with the scene. Each fixed step it brings pending
// changes in (flush), follows moved transforms (sync), steps Bullet once, writes dynamic poses
// back and reports contacts that began in this step. Queries and taps: physics_queries.cpp.
#include "engine/physics/physics_world.h"

#include <filesystem>

#include "engine/content/asset_database.h"
#include "engine/physics/internal/world_impl.h"

namespace anvil {

using namespace physics_detail;

Rigidbody* RaycastHit::rigidbody() const {
    return collider ? collider->attachedRigidbody() : nullptr;
}

namespace physics_detail {
btDiscreteDynamicsWorld& bulletWorldOf(PhysicsWorld& w) {
    return w.impl().world;
}

}  // namespace physics_detail

// ---- PhysicsWorld ----------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<WorldImpl>()) {
    impl_->owner = this;
    PhysicsBuiltInLayers::define();
    ignoreTaps_ = Layers::mask({"Ignore Raycast"});
    if (AssetDatabase* db = AssetDatabase::currentOrNull()) {
        std::error_code ec;
        if (std::filesystem::exists(db->root() / (std::string(kSettingsPath) + ".json"), ec))
            loadSettings(*db);
    }
}

bool PhysicsWorld::loadSettings(AssetDatabase& db, std::string_view path) {
    ContentErrors errors;
    auto settings = db.loadData<PhysicsLayerSettings>(path, errors);
    if (!settings) {
        Log::error("physics layer settings not loaded: " +
                   (errors.empty() ? std::string(path) : joinErrors(errors)));
        return false;
    }
    return applySettings(*settings);
}

PhysicsWorld::~PhysicsWorld() {
    // Components that outlive the world must not call back into it.
    for (auto& c : impl_->colliders)
        if (c && c->collider) {
            c->collider->world_ = nullptr;
            c->collider->proxy_ = nullptr;
        }
    for (auto& b : impl_->bodies)
        if (b && b->rb) {
            b->rb->world_ = nullptr;
            b->rb->proxy_ = nullptr;
        }
}

PhysicsWorld& PhysicsWorld::of(Engine& engine) {
    PhysicsWorld& w = engine.getOrAddModule<PhysicsWorld>();
    w.impl_->engine = &engine;
    return w;
}

Vec3 PhysicsWorld::gravity() const {
    return impl_->gravity;
}
void PhysicsWorld::setGravity(Vec3 g) {
    impl_->gravity = g;
    impl_->world.setGravity(toBt(g));
    for (auto& b : impl_->bodies)
        if (b) impl_->applyFlags(*b);
}

const CollisionMatrix& PhysicsWorld::collisionMatrix() const {
    return impl_->matrix;
}
void PhysicsWorld::setCollisionMatrix(const CollisionMatrix& m) {
    impl_->matrix = m;
    impl_->matrixDirty = true;
}
void PhysicsWorld::setLayersCollide(int a, int b, bool collide) {
    impl_->matrix.setCollides(a, b, collide);
    impl_->matrixDirty = true;
}
bool PhysicsWorld::layersCollide(int a, int b) const {
    return impl_->matrix.collides(a, b);
}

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
    cp->slot = impl_->colliders.size();
    impl_->colliders.push_back(std::move(cp));
}

void PhysicsWorld::removeCollider(Collider& c) {
    ColliderProxy* cp = c.proxy_;
    if (!cp) return;
    impl_->removeOwnObject(*cp);
    std::unique_ptr<ColliderProxy> owned;
    auto& list = impl_->colliders;
    if (cp->slot < list.size() && list[cp->slot].get() == cp) {
        owned = std::move(list[cp->slot]);
        impl_->listsHaveGaps = true;
    }
    if (cp->queued) {
        auto& dirty = impl_->dirtyColliders;
        dirty.erase(std::remove(dirty.begin(), dirty.end(), cp), dirty.end());
        cp->queued = false;
    }
    cp->collider = nullptr;
    c.proxy_ = nullptr;
    c.world_ = nullptr;
    BodyProxy* bp = cp->body;
    impl_->setAttached(*cp, nullptr);
    cp->body = nullptr;
    if (bp) {
        bp->sole = nullptr;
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
    bp->transform = &rb.transform();
    bp->ignoreGroup = rb.ignoreGroup_;
    bp->driven = rb.driven_;
    bp->placeholder = std::make_unique<btSphereShape>(0.5f);
    btRigidBody::btRigidBodyConstructionInfo info(rb.isKinematic() ? 0 : rb.mass(), nullptr,
                                                  bp->placeholder.get());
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
    bp->slot = impl_->bodies.size();
    impl_->bodies.push_back(std::move(bp));
}

void PhysicsWorld::removeBody(Rigidbody& rb) {
    BodyProxy* bp = rb.proxy_;
    if (!bp) return;
    rb.velocity_ = fromBt(bp->body->getLinearVelocity());
    rb.angularVelocity_ = fromBt(bp->body->getAngularVelocity());
    // Joints go with the body (dropped from the list at the next compaction).
    for (JointProxy* j : std::vector<JointProxy*>(bp->joints)) {
        impl_->destroyJoint(*j);
        j->gone = true;
        j->child = j->parent = nullptr;
        impl_->listsHaveGaps = true;
    }
    if (bp->inWorld) {
        impl_->wakeAround(*bp->body);
        impl_->world.removeRigidBody(bp->body.get());
    }
    bp->inWorld = false;
    // Its colliders stand alone from the next flush, in the order they were registered.
    std::vector<ColliderProxy*> members = std::move(bp->members);
    bp->members.clear();
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->id < b->id; });
    for (ColliderProxy* cp : members) {
        cp->body = nullptr;
        cp->attached = nullptr;
        impl_->queue(cp);
    }
    if (bp->queued) {
        auto& dirty = impl_->dirtyBodies;
        dirty.erase(std::remove(dirty.begin(), dirty.end(), bp), dirty.end());
        bp->queued = false;
    }
    rb.proxy_ = nullptr;
    rb.world_ = nullptr;
    auto& list = impl_->bodies;
    if (bp->slot < list.size() && list[bp->slot].get() == bp) {
        list[bp->slot].reset();
        impl_->listsHaveGaps = true;
    }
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
    auto it = std::find_if(list.begin(), list.end(), [&](auto& j) { return !j->gone && j->id == id; });
    if (it == list.end()) return;
    impl_->destroyJoint(**it);
    list.erase(it);
}

bool PhysicsWorld::jointExists(JointId id) const {
    return std::any_of(impl_->joints.begin(), impl_->joints.end(),
                       [&](auto& j) { return !j->gone && j->id == id; });
}

void PhysicsWorld::flush() {
    impl_->flush();
}

// ---- stepping ----

void PhysicsWorld::onInput(Engine&) {
    frameStarted.invoke();
}

void PhysicsWorld::onPhysicsStep(Engine& engine, float dt) {
    impl_->engine = &engine;
    step(dt);
}

void PhysicsWorld::step(float dt) {
    ++stepCount_;
    impl_->step(dt);
}

void PhysicsWorld::onShutdown(Engine&) {}

void PhysicsWorld::onSceneUnloading(Engine&, int scene) {
    impl_->retireScene(scene);
}

}  // namespace anvil

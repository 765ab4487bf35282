// WorldImpl's work: keeping the Bullet world in step with the scene (colliders, bodies, joints),
// stepping it, and turning its contacts into the components' trigger and collision hooks.
#include "engine/physics/internal/world_impl.h"

namespace anvil::physics_detail {

namespace {

// The position tolerance grows with the coordinate, since floats get coarser far from the origin:
// at 99 it is 100 times kPoseEpsilon. The test is made per axis and scales with the first pose
// only.
bool poseDiffers(Vec3 a, Quat qa, Vec3 b, Quat qb) {
    Vec3 d = a - b;
    if (std::fabs(d.x) > kPoseEpsilon * (1 + std::fabs(a.x)) ||
        std::fabs(d.y) > kPoseEpsilon * (1 + std::fabs(a.y)) ||
        std::fabs(d.z) > kPoseEpsilon * (1 + std::fabs(a.z)))
        return true;
    // The absolute value is taken because q and -q are the same rotation. The limit lets about
    // 0.16 degrees pass as unchanged.
    return std::fabs(glm::dot(qa, qb)) < 1 - 1e-6f;
}

Vec3 absScale(Vec3 s) {
    return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
}

// An object of a scene whose activation is spread over frames waits out of the simulation.
bool held(const GameObject& o) {
    const Engine* e = o.engine();
    return e && e->held(o);
}

// Null means the object is a collider that moves with no body.
BodyProxy* bodyOf(const ObjectTag& t) {
    return t.kind == ProxyKind::Body ? t.body : t.collider->attached;
}

// Broadphase pair rule: layers must collide; two static solids never pair; two triggers pair only
// when one moves with a body; nothing pairs with its own body, nor a body with another of its
// ignore group (a ragdoll's muscles: jointed or not, they would only give the narrowphase and
// the solver work that nobody sees).
bool pairAllowed(const ObjectTag& a, const ObjectTag& b) {
    bool trigA = a.kind == ProxyKind::Trigger, trigB = b.kind == ProxyKind::Trigger;
    BodyProxy* ba = bodyOf(a);
    BodyProxy* bb = bodyOf(b);
    if (ba && ba == bb) return false;
    if (ba && bb && ba->ignoreGroup != 0 && ba->ignoreGroup == bb->ignoreGroup && !trigA && !trigB)
        return false;
    // A driven body (a pinned muscle) goes where its owner puts it: against a static solid or
    // another driven body there is nothing to solve, so there is no pair (triggers, simulated and
    // kinematic bodies still meet it).
    const bool drivenA = a.kind == ProxyKind::Body && a.body->driven;
    const bool drivenB = b.kind == ProxyKind::Body && b.body->driven;
    if ((drivenA && (drivenB || b.kind == ProxyKind::Static)) || (drivenB && a.kind == ProxyKind::Static))
        return false;
    if (!trigA && !trigB) return ba || bb;
    if (trigA && trigB) return ba || bb;
    return true;
}

// Bakes the object's scale into a new Bullet shape, so a change of scale needs a new shape.
// Mirroring scales count by their size alone, and very small shapes are held at a minimum so none
// becomes degenerate.
std::unique_ptr<btCollisionShape> makeShape(const Collider& c, Vec3 scale) {
    Vec3 s = absScale(scale);
    switch (c.shape()) {
        case ColliderShape::Box: {
            // Bullet takes half extents. Size (2, 0, 1) at scale (1, 1, -3) gives (1, 0.001, 1.5).
            Vec3 h = static_cast<const BoxCollider&>(c).size() * s * 0.5f;
            h = glm::max(h, Vec3(1e-3f));
            return std::make_unique<btBoxShape>(toBt(h));
        }
        case ColliderShape::Sphere: {
            // A sphere cannot be stretched, so the largest axis of the scale wins: radius 0.5 at
            // scale (1, 2, 3) gives 1.5.
            float r = static_cast<const SphereCollider&>(c).radius() * std::max({s.x, s.y, s.z});
            return std::make_unique<btSphereShape>(std::max(r, 1e-3f));
        }
        case ColliderShape::Capsule: {
            auto& cap = static_cast<const CapsuleCollider&>(c);
            int axis = std::clamp(cap.direction(), 0, 2);
            float along = s[axis];
            // The radius follows the larger of the two axes across the capsule, the height the
            // axis along it. Radius 0.5 and height 2 along Y at scale (1, 3, 2) give a radius of 1
            // and a total height of 6.
            float across = std::max(s[(axis + 1) % 3], s[(axis + 2) % 3]);
            float r = std::max(cap.radius() * across, 1e-3f);
            // Bullet's capsule height leaves out the end caps, so that example passes 6 - 2 = 4.
            // When the caps alone exceed the height this is 0 and the shape is a sphere.
            float cyl = std::max(cap.height() * along - 2 * r, 0.0f);
            if (axis == 0) return std::make_unique<btCapsuleShapeX>(r, cyl);
            if (axis == 2) return std::make_unique<btCapsuleShapeZ>(r, cyl);
            return std::make_unique<btCapsuleShape>(r, cyl);
        }
    }
    return std::make_unique<btSphereShape>(0.5f);
}

// Measures the bounding box, not the true volume, so a sphere weighs as much as the cube around
// it. The floor keeps the division by the total in rebuildBody away from zero.
float shapeVolume(const btCollisionShape& s) {
    btVector3 lo, hi;
    s.getAabb(btTransform::getIdentity(), lo, hi);
    btVector3 d = hi - lo;
    return std::max(d.x() * d.y() * d.z(), 1e-9f);
}

}  // namespace

// Both objects must accept each other's layer. An object added with group and mask 0, such as a
// body without a shape, fails here against everything.
bool PairFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
    if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) ||
        !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
        return false;
    auto* o0 = static_cast<btCollisionObject*>(p0->m_clientObject);
    auto* o1 = static_cast<btCollisionObject*>(p1->m_clientObject);
    auto* t0 = o0 ? static_cast<ObjectTag*>(o0->getUserPointer()) : nullptr;
    auto* t1 = o1 ? static_cast<ObjectTag*>(o1->getUserPointer()) : nullptr;
    // Objects that carry no tag are filtered by layer alone.
    if (!t0 || !t1) return true;
    return pairAllowed(*t0, *t1);
}

WorldImpl::WorldImpl() {
    world.setGravity(toBt(gravity));
    world.getPairCache()->setOverlapFilterCallback(&filter);
    queryObject.setCollisionShape(&queryShape);
    current.reserve(256);
    previous.reserve(256);
}

WorldImpl::~WorldImpl() {
    for (auto& j : joints)
        if (j->constraint && j->inWorld) world.removeConstraint(j->constraint.get());
    for (auto& b : bodies)
        if (b && b->inWorld) world.removeRigidBody(b->body.get());
    for (auto& c : colliders)
        if (c && c->inWorld) world.removeCollisionObject(c->object.get());
}

// The one place that keeps `attached` and the body's `members` in agreement. The early return also
// keeps a collider from being listed twice under the same body.
void WorldImpl::setAttached(ColliderProxy& cp, BodyProxy* bp) {
    if (cp.attached == bp) return;
    if (cp.attached) {
        auto& m = cp.attached->members;
        m.erase(std::remove(m.begin(), m.end(), &cp), m.end());
    }
    cp.attached = bp;
    if (bp) bp->members.push_back(&cp);
}

// Removed entries leave null slots so that the indices of the others stay valid until this runs at
// the start of a step. Every `slot` is then renumbered to match its new place.
void WorldImpl::compact() {
    if (!listsHaveGaps) return;
    listsHaveGaps = false;
    colliders.erase(std::remove(colliders.begin(), colliders.end(), nullptr), colliders.end());
    for (std::size_t i = 0; i < colliders.size(); ++i) colliders[i]->slot = i;
    bodies.erase(std::remove(bodies.begin(), bodies.end(), nullptr), bodies.end());
    for (std::size_t i = 0; i < bodies.size(); ++i) bodies[i]->slot = i;
    // Erasing frees the joint's record. It must have gone through destroyJoint by then, or the
    // bodies and Bullet would keep pointers to it.
    joints.erase(std::remove_if(joints.begin(), joints.end(), [](auto& j) { return j->gone; }), joints.end());
}

// Finds the nearest registered body, starting at the collider's own object.
// Collider::attachedRigidbody falls back on the same walk, and the two must agree.
BodyProxy* WorldImpl::findBody(const Collider& c) const {
    for (const GameObject* o = &c.gameObject(); o; o = o->parentObject())
        for (auto& comp : o->components())
            if (auto* rb = dynamic_cast<Rigidbody*>(comp.get()); rb && rb->proxy()) return rb->proxy();
    return nullptr;
}

ColliderProxy* WorldImpl::colliderOf(const btCollisionObject* obj, int childIndex) const {
    auto* tag = obj ? static_cast<ObjectTag*>(obj->getUserPointer()) : nullptr;
    if (!tag) return nullptr;
    if (tag->kind != ProxyKind::Body) return tag->collider;
    BodyProxy* bp = tag->body;
    if (bp->sole) return bp->sole;
    if (!bp->hasShape) return nullptr;
    if (bp->compound) {
        if (childIndex < 0 || childIndex >= bp->compound->getNumChildShapes()) childIndex = 0;
        return static_cast<ColliderProxy*>(bp->compound->getChildShape(childIndex)->getUserPointer());
    }
    return bp->colliders.empty() ? nullptr : bp->colliders.front();
}

// Finds neighbours by the box stored in the broadphase handle. It has to run before the object is
// removed, because removal takes the handle away. Sleeping bodies would otherwise hang in place
// when their support goes.
void WorldImpl::wakeAround(const btCollisionObject& o) {
    const btBroadphaseProxy* h = o.getBroadphaseHandle();
    if (!h) return;
    WakeCallback cb;
    cb.self = &o;
    broadphase.aabbTest(h->m_aabbMin, h->m_aabbMax, cb);
}

// The flag keeps each proxy in the list once, however many changes arrive before the next flush.
// resolveCollider clears it.
void WorldImpl::queue(ColliderProxy* cp) {
    if (!cp->queued) {
        cp->queued = true;
        dirtyColliders.push_back(cp);
    }
}

void WorldImpl::queue(BodyProxy* bp) {
    if (!bp->queued) {
        bp->queued = true;
        dirtyBodies.push_back(bp);
    }
}

void WorldImpl::removeOwnObject(ColliderProxy& cp) {
    // Only a static solid can have something resting on it, so removing a trigger wakes nothing.
    if (cp.inWorld && cp.tag.kind == ProxyKind::Static) wakeAround(*cp.object);
    if (cp.inWorld) world.removeCollisionObject(cp.object.get());
    cp.inWorld = false;
}

// Builds the separate Bullet object of a static collider or trigger. The object must be out of the
// world at this point, since its old shape is freed when the new one is assigned.
void WorldImpl::addOwnObject(ColliderProxy& cp) {
    Collider& c = *cp.collider;
    Transform& t = c.transform();
    // colliderPose works from these cached values, and syncColliders later compares the transform
    // with them, so they are set first.
    cp.lastPosition = t.position();
    cp.lastRotation = t.rotation();
    cp.lastScale = t.lossyScale();
    cp.shape = makeShape(c, cp.lastScale);
    // The object is reused over rebuilds, so the flags of an earlier life as a trigger or static
    // must be set or cleared explicitly below.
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
        // Forced, because setActivationState would not replace the DISABLE_DEACTIVATION left from
        // a time as a trigger.
        o.forceActivationState(ISLAND_SLEEPING);
    }
    cp.layer = c.gameObject().layer();
    world.addCollisionObject(&o, groupOf(cp.layer), maskOf(cp.layer));
    cp.inWorld = true;
}

// Reads the cached pose and scale, not the transform. Callers refresh the cache first.
btTransform WorldImpl::colliderPose(const ColliderProxy& cp) const {
    const Collider& c = *cp.collider;
    Vec3 off = c.center() * cp.lastScale;
    return toBt(cp.lastPosition + cp.lastRotation * off, cp.lastRotation);
}

void WorldImpl::resolveCollider(ColliderProxy& cp) {
    cp.queued = false;
    if (!cp.collider) return;
    Collider& c = *cp.collider;
    BodyProxy* attached = findBody(c);
    BodyProxy* solidBody = c.isTrigger() ? nullptr : attached;
    if (cp.body && cp.body != solidBody) {
        cp.body->sole = nullptr;
        auto& v = cp.body->colliders;
        v.erase(std::remove(v.begin(), v.end(), &cp), v.end());
        queue(cp.body);
    }
    setAttached(cp, attached);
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

void WorldImpl::applyMassProps(BodyProxy& bp) {
    Rigidbody& rb = *bp.rb;
    btRigidBody& body = *bp.body;
    btCollisionShape* shape = body.getCollisionShape();
    if (rb.isKinematic() || bp.driven) {
        body.setMassProps(0, btVector3(0, 0, 0));
        // Moved by us, never a static object: it stays in the world's list of moving bodies,
        // and is simulated again as soon as it is released.
        if (bp.driven)
            body.setCollisionFlags(body.getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT);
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

void WorldImpl::applyFlags(BodyProxy& bp) {
    Rigidbody& rb = *bp.rb;
    btRigidBody& body = *bp.body;
    int flags = body.getCollisionFlags() &
                ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
    bp.kinematic = rb.isKinematic();
    if (bp.kinematic || bp.driven) {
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

void WorldImpl::rebuildBody(BodyProxy& bp) {
    bp.queued = false;
    if (!bp.rb) return;
    Rigidbody& rb = *bp.rb;
    Transform& t = rb.transform();
    btRigidBody& body = *bp.body;
    btVector3 linVel = body.getLinearVelocity(), angVel = body.getAngularVelocity();
    if (bp.inWorld) {
        wakeAround(body);
        world.removeRigidBody(&body);
    }
    bp.inWorld = false;

    // Gather the solid colliders that belong to this body, in hierarchy order.
    bp.sole = nullptr;
    bp.colliders.clear();
    for (Collider* c : rb.gameObject().getComponentsInChildren<Collider>()) {
        ColliderProxy* cp = c->proxy();
        if (!cp || c->isTrigger() || findBody(*c) != &bp) continue;
        if (cp->queued) resolveCollider(*cp);
        cp->body = &bp;
        setAttached(*cp, &bp);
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
            bp.sole = only.cp;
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

void WorldImpl::destroyJoint(JointProxy& j) {
    if (j.constraint && j.inWorld) world.removeConstraint(j.constraint.get());
    j.constraint.reset();
    j.inWorld = false;
    for (BodyProxy* b : {j.child, j.parent}) {
        if (!b) continue;
        auto& v = b->joints;
        v.erase(std::remove(v.begin(), v.end(), &j), v.end());
    }
}

void WorldImpl::buildJoints() {
    jointsDirty = false;
    for (auto& jp : joints) {
        JointProxy& j = *jp;
        if (j.gone || j.constraint || !j.child->inWorld || !j.parent->inWorld) continue;
        if (j.child->kinematic && j.parent->kinematic) continue;
        btRigidBody& a = *j.parent->body;
        btRigidBody& b = *j.child->body;
        btTransform frameB = toBt(j.childAnchor - j.child->centerOfMass, j.childFrame);
        btTransform frameA = toBt(j.parentAnchor - j.parent->centerOfMass, j.parentFrame);
        j.constraint = std::make_unique<btConeTwistConstraint>(a, b, frameA, frameB);
        j.constraint->setLimit(j.swing1 * math::kDeg2Rad, j.swing2 * math::kDeg2Rad,
                               j.twist * math::kDeg2Rad);
        placeJoint(j);
    }
}

void WorldImpl::placeJoint(JointProxy& j) {
    if (!j.constraint) return;
    const bool solve = !(j.child && j.parent && j.child->driven && j.parent->driven);
    if (!j.inWorld) {
        world.addConstraint(j.constraint.get(), true);  // jointed bodies do not collide
        j.inWorld = true;
    }
    j.constraint->setEnabled(solve);
}

void WorldImpl::setDriven(BodyProxy& bp, bool driven) {
    if (bp.driven == driven || !bp.rb) return;
    bp.driven = driven;
    btRigidBody& body = *bp.body;
    const btVector3 v = body.getLinearVelocity(), w = body.getAngularVelocity();
    applyFlags(bp);
    applyMassProps(bp);
    // Driven: the first move starts from where it is. Released: it goes on as it moved.
    body.setInterpolationWorldTransform(body.getWorldTransform());
    body.setLinearVelocity(v);
    body.setAngularVelocity(w);
    if (!driven) body.activate(true);
    for (JointProxy* j : bp.joints) placeJoint(*j);
    // Its pairs follow the rule for what it is now: released, it meets the floor it stands on.
    if (bp.inWorld) world.refreshBroadphaseProxy(&body);
}

void WorldImpl::driveTo(BodyProxy& bp, Vec3 position, Quat rotation) {
    bp.body->setWorldTransform(bodyFromObject(bp, position, rotation));
    // The transform takes the pose now, as a kinematic body's does: nothing is written back.
    setWorldPose(*bp.transform, position, rotation);
    bp.writtenPosition = position;
    bp.writtenRotation = rotation;
}

// Applies all queued changes in one go, in a fixed order: colliders, bodies, then joints, each
// stage using the result of the one before.
void WorldImpl::flush() {
    if (dirtyColliders.empty() && dirtyBodies.empty() && !jointsDirty) return;
    // Bodies about to be rebuilt leave the simulation first, so no shape they use is live.
    for (BodyProxy* bp : dirtyBodies)
        if (bp->inWorld) {
            // Woken before the removal, while the body still has its broadphase box.
            wakeAround(*bp->body);
            world.removeRigidBody(bp->body.get());
            bp->inWorld = false;
        }
    // Colliders first: they tell bodies which shapes they now own.
    for (std::size_t i = 0; i < dirtyColliders.size(); ++i)
        if (dirtyColliders[i]->queued) resolveCollider(*dirtyColliders[i]);
    dirtyColliders.clear();
    // The loop counts by index because a rebuild can queue further bodies at the end of this list.
    for (std::size_t i = 0; i < dirtyBodies.size(); ++i)
        if (dirtyBodies[i]->queued) rebuildBody(*dirtyBodies[i]);
    dirtyBodies.clear();
    // The bodies that used these shapes have new ones by now, so the old ones can be freed.
    retired.clear();
    // Joints come last because their frames depend on the centres of mass just computed.
    if (jointsDirty) buildJoints();
}

// Bullet takes an object's group and mask when it is added, so changing them means removing and
// adding it again. That also drops the pairs formed under the old filter.
void WorldImpl::refilter(btCollisionObject& o, int layer, bool isBody, bool hasShape) {
    int group = hasShape ? groupOf(layer) : 0;
    int mask = hasShape ? maskOf(layer) : 0;
    // What rests on it, or what it rests on, may no longer collide with it.
    wakeAround(o);
    if (isBody) {
        world.removeRigidBody(static_cast<btRigidBody*>(&o));
        world.addRigidBody(static_cast<btRigidBody*>(&o), group, mask);
        // A dynamic body is woken itself, as it may no longer collide with what held it up.
        if (!o.isStaticOrKinematicObject()) o.activate();
    } else {
        world.removeCollisionObject(&o);
        world.addCollisionObject(&o, group, mask);
    }
}

void WorldImpl::syncFromScene() {
    // Layer changes and the collision matrix: only walked when some object of the engine changed
    // its layer since the last step (an object registered meanwhile took its layer then).
    const std::uint64_t layerChanges = engine ? engine->layerChanges() : layerChangesSeen + 1;
    if (layerChanges != layerChangesSeen || matrixDirty) refilterLayers();
    layerChangesSeen = layerChanges;

    // Bodies: kinematic ones travel to their target; dynamic ones moved by hand are teleported.
    syncBodies();
    // Then static colliders and triggers, so a trigger on a kinematic body is where it goes.
    syncColliders();
}

void WorldImpl::refilterLayers() {
    for (auto& cpu : colliders) {
        if (!cpu) continue;
        ColliderProxy& cp = *cpu;
        if (!cp.inWorld) continue;
        int layer = cp.collider->gameObject().layer();
        if (layer != cp.layer || matrixDirty) {
            cp.layer = layer;
            refilter(*cp.object, layer, false, true);
        }
    }
    for (auto& bpu : bodies) {
        if (!bpu) continue;
        BodyProxy& bp = *bpu;
        if (!bp.inWorld) continue;
        int layer = bp.rb->gameObject().layer();
        if (layer != bp.layer || matrixDirty) {
            bp.layer = layer;
            refilter(*bp.body, layer, true, bp.hasShape);
        }
    }
    matrixDirty = false;
}

void WorldImpl::syncColliders() {
    for (auto& cpu : colliders) {
        if (!cpu) continue;
        ColliderProxy& cp = *cpu;
        if (!cp.inWorld) continue;
        Transform& t = cp.collider->transform();
        Vec3 p = t.position();
        Quat q = t.rotation();
        Vec3 s = t.lossyScale();
        // The scale is part of the shape, so any difference at all calls for a new one. Poses, by
        // contrast, are compared with a tolerance.
        if (s != cp.lastScale) {
            removeOwnObject(cp);
            addOwnObject(cp);
            continue;
        }
        // The cached pose is left alone on a skip, so slow drift adds up against it until it
        // passes the tolerance and is applied.
        if (!poseDiffers(p, q, cp.lastPosition, cp.lastRotation)) continue;
        cp.lastPosition = p;
        cp.lastRotation = q;
        cp.object->setWorldTransform(colliderPose(cp));
        world.updateSingleAabb(cp.object.get());
    }
}

void WorldImpl::syncBodies() {
    bool rescaled = false;
    for (auto& bpu : bodies) {
        if (!bpu) continue;
        BodyProxy& bp = *bpu;
        if (!bp.inWorld) continue;
        Transform& t = *bp.transform;
        btRigidBody& body = *bp.body;
        if (bp.hasShape && t.lossyScale() != bp.scale) {
            // A body that swells or shrinks gets its shapes rebuilt at the new size.
            queue(&bp);
            rescaled = true;
        }
        bp.preStepVelocity = fromBt(body.getLinearVelocity());
        if (bp.driven) continue;  // its owner has placed it (driveTo)
        if (bp.kinematic) {
            if (bp.movePending) {
                // The transform takes the pose now (no hook runs before the step), so the
                // body's triggers and child colliders travel with it in this step.
                bp.movePending = false;
                t.setPosition(bp.movePosition);
                t.setRotation(bp.moveRotation);
            }
            Vec3 p = t.position();
            Quat q = t.rotation();
            if (bp.compound) followAnimatedChildren(bp, t);
            // Bullet derives the kinematic velocity from the last pose to this one.
            body.setWorldTransform(bodyFromObject(bp, p, q));
            bp.writtenPosition = p;
            bp.writtenRotation = q;
        } else {
            Vec3 p;
            Quat q;
            worldPose(t, p, q);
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

// Moves the compound's children to follow their objects without rebuilding the body. The centre of
// mass stays as it was when the body was built.
void WorldImpl::followAnimatedChildren(BodyProxy& bp, Transform& t) {
    Vec3 objPos = t.position();
    Quat invRot = glm::inverse(t.rotation());
    bool moved = false;
    for (int i = 0; i < int(bp.colliders.size()); ++i) {
        ColliderProxy* cp = bp.colliders[std::size_t(i)];
        if (!cp->collider) continue;
        Collider& c = *cp->collider;
        Transform& ct = c.transform();
        // A collider on the body's own object cannot move relative to it.
        if (&ct == &t) continue;
        Vec3 pos = invRot * (ct.position() + ct.rotation() * (c.center() * cp->lastScale) - objPos);
        Quat rot = invRot * ct.rotation();
        if (!poseDiffers(pos, rot, cp->childPosition, cp->childRotation)) continue;
        cp->childPosition = pos;
        cp->childRotation = rot;
        // The last argument puts off the bounding box update, which is then done once after the
        // loop.
        bp.compound->updateChildTransform(i, toBt(pos - bp.centerOfMass, rot), false);
        moved = true;
    }
    if (moved) bp.compound->recalculateLocalAabb();
}

void WorldImpl::writeBack() {
    for (auto& bpu : bodies) {
        if (!bpu) continue;
        BodyProxy& bp = *bpu;
        if (!bp.inWorld || bp.kinematic || bp.driven) continue;  // moved ones took the pose before the step
        if (!bp.body->isActive()) continue;
        Transform& t = *bp.transform;
        Vec3 p;
        Quat q;
        objectFromBody(bp, bp.body->getWorldTransform(), p, q);
        setWorldPose(t, p, q);
        bp.writtenPosition = p;
        bp.writtenRotation = q;
    }
}

bool WorldImpl::anyHeld() const {
    return !engine || engine->anyHeld();
}

void WorldImpl::gatherContacts() {
    std::swap(previous, current);
    current.clear();
    // Outside a spread activation no scene is held, and no contact's objects need asking.
    const bool checkHeld = anyHeld();
    const int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        int points = m->getNumContacts();
        if (points == 0) continue;
        const btManifoldPoint& first = m->getContactPoint(0);
        ColliderProxy* a = colliderOf(m->getBody0(), first.m_index0);
        ColliderProxy* b = colliderOf(m->getBody1(), first.m_index1);
        if (!a || !b || !a->collider || !b->collider || a == b) continue;
        // Not yet: a held scene's contacts begin, and are reported, once the scene is active.
        if (checkHeld && (held(a->collider->gameObject()) || held(b->collider->gameObject()))) continue;
        float best = first.getDistance();
        int bestIndex = 0;
        for (int k = 1; k < points; ++k)
            if (m->getContactPoint(k).getDistance() < best) {
                best = m->getContactPoint(k).getDistance();
                bestIndex = k;
            }
        const btManifoldPoint& cp = m->getContactPoint(bestIndex);
        // Filled in place: a whole entry built aside and copied in costs more than the rest.
        ContactEntry& e = current.emplace_back();
        Vec3 normal = fromBt(first.m_normalWorldOnB);
        if (a->id > b->id) {
            std::swap(a, b);
            normal = -normal;
        }
        e.normalOnB = normal;
        e.a = a;
        e.b = b;
        e.key = (std::uint64_t(a->id) << 32) | b->id;
        e.point = (fromBt(cp.getPositionWorldOnA()) + fromBt(cp.getPositionWorldOnB())) * 0.5f;
        e.touching = best <= 0;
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
            reports.push_back(
                {Ref<Collider>(e.a->collider), Ref<Collider>(e.b->collider), e.point, e.normalOnB, trigger});
        }
        current[w++] = e;
    }
    current.resize(w);
}

// The speed before the impact: by now the solver has altered a dynamic body, so the value saved in
// syncBodies is used. Kinematic bodies are not altered by contacts and give their current
// velocity. No body means standing still.
Vec3 WorldImpl::approachVelocity(Rigidbody* rb) {
    if (!rb || !rb->proxy()) return Vec3(0.0f);
    BodyProxy& bp = *rb->proxy();
    return bp.kinematic ? fromBt(bp.body->getLinearVelocity()) : bp.preStepVelocity;
}

void WorldImpl::tellObject(GameObject& target, const PendingReport& r, Collider& self, Collider& other,
                           Vec3 normal) {
    auto& comps = target.components();
    // The size is read again on each turn, since a hook may change the list of components.
    for (std::size_t i = 0; i < comps.size(); ++i) {
        Component* c = comps[i].get();
        if (!c->isActiveAndEnabled()) continue;
        if (r.trigger) {
            guardedHook(*c, "trigger hook", [&] { HookCaller::triggerEnter(*c, other); });
        } else {
            // Built anew for each component, so changes made by one hook do not reach the next.
            Collision col;
            col.collider = &other;
            col.rigidbody = other.attachedRigidbody();
            col.point = r.point;
            col.normal = normal;
            Vec3 vo = approachVelocity(col.rigidbody);
            Vec3 vs = approachVelocity(self.attachedRigidbody());
            // The other's velocity as seen from this object: falling at (0, -5, 0) onto something
            // at rest gives (0, 5, 0).
            col.relativeVelocity = vo - vs;
            guardedHook(*c, "collision hook", [&] { HookCaller::collisionEnter(*c, col); });
        }
    }
}

void WorldImpl::tell(const PendingReport& r, Collider& self, Collider& other, Vec3 normal) {
    // A hook that ran earlier in the same step may have switched one of them off.
    if (!self.isActiveAndEnabled() || !other.isActiveAndEnabled()) return;
    GameObject& obj = self.gameObject();
    tellObject(obj, r, self, other, normal);
    Rigidbody* rb = self.attachedRigidbody();
    // The body's object hears of it too, unless it is the collider's own object, which has just
    // been told. The states are checked again because the first round of hooks may have changed
    // them.
    if (rb && &rb->gameObject() != &obj && self.isActiveAndEnabled() && other.isActiveAndEnabled())
        tellObject(rb->gameObject(), r, self, other, normal);
}

void WorldImpl::dispatchReports() {
    for (std::size_t i = 0; i < reports.size(); ++i) {
        // Works on a copy, so the report stays intact whatever the hooks do to the list.
        PendingReport r = reports[i];
        Collider* a = r.a.get();
        Collider* b = r.b.get();
        if (!a || !b) continue;
        tell(r, *a, *b, r.normalOnB);
        // The first side's hooks may have destroyed either collider, so both references are
        // resolved again.
        a = r.a.get();
        b = r.b.get();
        if (!a || !b) continue;
        // The normal is reversed so that each side gets one pointing from the other collider
        // towards itself.
        tell(r, *b, *a, -r.normalOnB);
    }
    reports.clear();
}

// Cuts a scene's objects off from the simulation without removing them from the Bullet world.
void WorldImpl::retireScene(int scene) {
    // A filter of nothing pairs with nothing and no query accepts it (both sides check both).
    auto silence = [](btCollisionObject& o) {
        if (btBroadphaseProxy* h = o.getBroadphaseHandle()) {
            h->m_collisionFilterGroup = 0;
            h->m_collisionFilterMask = 0;
        }
    };
    bool any = false;
    for (auto& bp : bodies)
        if (bp && bp->inWorld && bp->rb && bp->rb->gameObject().scene() == scene) {
            silence(*bp->body);
            any = true;
        }
    for (auto& cp : colliders)
        if (cp && cp->inWorld && cp->collider && cp->collider->gameObject().scene() == scene) {
            silence(*cp->object);
            any = true;
        }
    if (!any) return;
    // Zeroing the filters only stops new pairs. Returning true here makes Bullet drop the existing
    // ones along with their contacts.
    struct Sweep : btOverlapCallback {
        bool processOverlap(btBroadphasePair& p) override {
            return p.m_pProxy0->m_collisionFilterMask == 0 || p.m_pProxy1->m_collisionFilterMask == 0;
        }
    } sweep;
    world.getPairCache()->processAllOverlappingPairs(&sweep, &dispatcher);
}

void WorldImpl::step(float dt) {
    compact();
    flush();
    syncFromScene();
    // A held scene's bodies neither fall nor are pushed before its components start (their first
    // step is the one after the whole scene is active, as for a scene activated in one frame).
    frozen.clear();
    if (anyHeld())
        for (auto& bpu : bodies)
            if (bpu && bpu->inWorld && !bpu->kinematic && bpu->rb && held(bpu->rb->gameObject())) {
                frozen.emplace_back(bpu->body.get(), bpu->body->getActivationState());
                bpu->body->forceActivationState(DISABLE_SIMULATION);
            }
    world.stepSimulation(dt, 0, dt);
    writeBack();
    for (auto& [body, state] : frozen) body->forceActivationState(state);
    gatherContacts();
    dispatchReports();
}

}  // namespace anvil::physics_detail

// Ray casts, sphere overlaps and taps on the physics world.
#include "engine/physics/internal/world_impl.h"

namespace anvil {

using namespace physics_detail;

// Answers ray casts, sphere overlaps and pointer taps from the Bullet world. Each query flushes
// pending changes, lets Bullet find candidates, filters them by layer and trigger option through
// acceptObject(), and maps the Bullet object and child index back to a Collider. A tap is a ray
// cast from the main camera through a pointer that went down this frame, followed by the tap hook
// on the active components of the object hit. Overlaps share one query sphere held by the world,
// so each call sets its radius and position before testing.
void PhysicsWorld::onTaps(Engine& engine) {
    bool any = false;
    for (const Pointer& p : engine.input().pointers()) any = any || p.wentDown;
    if (!any) return;
    CameraView view;
    if (!engine.mainCameraView(view)) return;
    // A frame without a physics step (time scale 0) still taps what is on screen now.
    impl_->flush();
    // raycast() flushes by itself but does not call syncColliders(), so colliders moved since the
    // last step are brought up to date here.
    impl_->syncColliders();
    for (const Pointer& p : engine.input().pointers()) {
        if (!p.wentDown) continue;
        Ray ray = view.screenPointToRay(p.position);
        RaycastHit hit;
        // A usable far plane limits the tap: near 0.3 and far 100 give a reach of 100. If far is
        // not beyond near, the reach is infinite and raycast() caps it.
        float reach = view.farClip > view.nearClip ? view.farClip : kInfinity;
        if (!raycast(ray, hit, reach, ~ignoreTaps_, QueryTriggers::Collide)) continue;
        Ref<Collider> target(hit.collider);
        GameObject& obj = hit.collider->gameObject();
        if (engine.held(obj)) continue;  // its scene is still being activated
        auto& comps = obj.components();
        // The index and the size are read afresh on each pass because a tap hook may add or remove
        // components. Testing target as well ends the loop once the collider hit is gone.
        for (std::size_t i = 0; i < comps.size() && target; ++i) {
            Component* c = comps[i].get();
            if (!c->isActiveAndEnabled()) continue;
            guardedHook(*c, "tap hook", [&] { HookCaller::tapped(*c); });
        }
    }
}

// ---- queries ----

namespace {
// Decides from the object's tag whether a query may see it; untagged objects are skipped. A body
// is judged as a whole by its own layer, a standalone proxy by its collider's layer.
bool acceptObject(const btCollisionObject* o, LayerMask mask, QueryTriggers triggers) {
    auto* tag = o ? static_cast<const ObjectTag*>(o->getUserPointer()) : nullptr;
    if (!tag) return false;
    int layer = 0;
    if (tag->kind == ProxyKind::Body) {
        // A body without colliders still carries its placeholder sphere, which must not be hit.
        if (!tag->body->hasShape) return false;
        layer = tag->body->layer;
    } else {
        if (!tag->collider->collider) return false;
        if (tag->kind == ProxyKind::Trigger && triggers == QueryTriggers::Ignore) return false;
        layer = tag->collider->layer;
    }
    // With mask 0x300, layer 9 shifts down to a set bit and passes, while layer 10 gives 0 and is
    // refused.
    return (mask >> layer) & 1u;
}

// Closest-hit callback that also remembers which child of a compound shape was struck, so that a
// hit on a body can be traced to one of its colliders.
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
        // This comparison must precede the base call, which overwrites m_closestHitFraction. For
        // compound shapes Bullet passes the child's index in m_triangleIndex; -1 means there is no
        // child.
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
    OverlapCallback(const WorldImpl& w, const btCollisionObject* s, LayerMask m, QueryTriggers t,
                    std::span<Collider*> o)
        : world(w), self(s), mask(m), triggers(t), out(o) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        // Once the buffer is full, the remaining candidates are refused before any narrow-phase
        // work.
        if (count >= int(out.size())) return false;
        return acceptObject(static_cast<const btCollisionObject*>(proxy->m_clientObject), mask, triggers);
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper* w1, int, int index1) override {
        // Bullet also reports points that are near but still apart; a positive distance is such a
        // gap and does not count as touching.
        if (cp.getDistance() > 0 || count >= int(out.size())) return 0;
        // Bullet may pass the query sphere as either object, so the other side and its child index
        // are picked by comparison.
        bool selfIs0 = w0->getCollisionObject() == self;
        const btCollisionObject* other = selfIs0 ? w1->getCollisionObject() : w0->getCollisionObject();
        ColliderProxy* p = world.colliderOf(other, selfIs0 ? index1 : index0);
        if (!p || !p->collider) return 0;
        Collider* c = p->collider;
        // One collider can produce several contact points but takes one place in the results.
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
    // Written as !(maxDistance > 0), the test refuses NaN as well as zero and negative distances.
    // On every false return hit is left untouched.
    if (!finite || len < 1e-9f || !(maxDistance > 0)) return false;
    Vec3 dir = direction / len;
    // An infinite reach must be capped, since infinity times a zero direction component is NaN and
    // would spoil the end point.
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
    // The fraction runs along the capped ray: 0.25 of a reach of 40 is a distance of 10.
    hit.distance = cb.m_closestHitFraction * reach;
    return true;
}

int PhysicsWorld::overlapSphere(Vec3 center, float radius, std::span<Collider*> results, LayerMask mask,
                                QueryTriggers triggers) const {
    impl_->flush();
    bool finite = std::isfinite(center.x) && std::isfinite(center.y) && std::isfinite(center.z) &&
                  std::isfinite(radius);
    Log::assertion(finite, "overlapSphere with a value that is not a finite number; no result");
    if (!finite || results.empty() || !(radius >= 0)) return 0;
    // A radius of 0 is allowed and acts as a tiny sphere of 0.0001, in effect a point test.
    impl_->queryShape.setUnscaledRadius(std::max(radius, 1e-4f));
    impl_->queryObject.setWorldTransform(toBt(center, math::identity()));
    OverlapCallback cb(*impl_, &impl_->queryObject, mask, triggers, results);
    impl_->world.contactTest(&impl_->queryObject, cb);
    return cb.count;
}

}  // namespace anvil

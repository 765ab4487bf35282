#include "gameplay/player/view_clearance.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/core/screen.h"
#include "engine/core/transform.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/camera.h"
#include "engine/render/renderer.h"

namespace Player {

namespace {
// What may stand in front of the eyes without being hidden: characters and their bodies, shots,
// the ground and the player.
anvil::LayerMask HideableLayers() {
    return ~anvil::Layers::mask({"CharCollider", "Ragdoll", "DeadEnemy", "Floor", "Player", "Projectile"});
}

// The body a collider belongs to: the nearest object up the chain with a rigid body (a crate, a
// tentacle with its segments), or the collider's own object.
anvil::GameObject& BodyOf(anvil::Collider& aCollider) {
    for (anvil::Transform* t = &aCollider.transform(); t; t = t->parent())
        if (t->gameObject().getComponent<anvil::Rigidbody>()) return t->gameObject();
    return aCollider.gameObject();
}

// Half extents of the collider's shape in world units, per axis of its own frame (rotation is
// left out: the box it gives is used only to judge how much of the view a body takes).
anvil::Vec3 HalfExtents(const anvil::Collider& aCollider) {
    const anvil::Vec3 scale = glm::abs(aCollider.transform().lossyScale());
    if (auto* box = dynamic_cast<const anvil::BoxCollider*>(&aCollider)) return 0.5f * box->size() * scale;
    if (auto* sphere = dynamic_cast<const anvil::SphereCollider*>(&aCollider))
        return anvil::Vec3(sphere->radius()) * scale;
    if (auto* capsule = dynamic_cast<const anvil::CapsuleCollider*>(&aCollider)) {
        const float r = capsule->radius(), h = std::max(r, 0.5f * capsule->height());
        return anvil::Vec3(r, h, r) * scale;  // upright, the tentacles' and characters' way
    }
    return 0.5f * scale;
}
}  // namespace

bool ViewClearance::IsHidden(const anvil::Renderer& aRenderer) const {
    return std::any_of(_hidden->begin(), _hidden->end(),
                       [&](const anvil::Ref<anvil::Renderer>& r) { return r.get() == &aRenderer; });
}

bool ViewClearance::InTheWay(const Body& aBody) const {
    if (aBody.inside) return true;
    const anvil::Vec3 eye = transform().position();
    const anvil::Vec3 centre = 0.5f * (aBody.lo + aBody.hi), half = 0.5f * (aBody.hi - aBody.lo);
    const anvil::Vec3 toCentre = centre - eye;
    const float distance = glm::length(toCentre);
    const float radius = (half.x + half.y + half.z) / 3.0f;  // the size it shows, on average
    if (distance <= radius) return true;
    // The view's narrower half-angle: the sides in portrait, the top and bottom in landscape.
    float halfFov = 30.0f;
    if (auto* camera = getComponent<anvil::Camera>()) halfFov = 0.5f * camera->fieldOfView();
    const anvil::Screen& screen = engine().screen();
    const float aspect = screen.height() > 0 ? float(screen.width()) / float(screen.height()) : 1.0f;
    const float halfVertical = glm::radians(halfFov);
    const float halfNarrow = std::min(halfVertical, std::atan(std::tan(halfVertical) * aspect));
    const float angularRadius = std::asin(std::min(1.0f, radius / distance));
    if (angularRadius < _maxCover * halfNarrow) return false;
    // Only what is on screen: its edge comes within the view (the wider half-angle, generously).
    const float offAxis =
        std::acos(std::clamp(glm::dot(toCentre / distance, transform().forward()), -1.0f, 1.0f));
    return offAxis - angularRadius < glm::radians(60.0f);
}

void ViewClearance::Collect(anvil::GameObject& aBody, std::vector<anvil::Renderer*>& aOut) const {
    // Never the rig this camera belongs to (a weapon or hand that grew a collider).
    if (transform().isChildOf(aBody.transform()) || aBody.transform().isChildOf(transform())) return;
    // A walk over the components, not getComponentsInChildren: a frame allocates nothing once
    // the lists have grown.
    aBody.visit(false, [&](const anvil::GameObject& o) {
        for (const auto& c : o.components())
            if (auto* r = dynamic_cast<anvil::Renderer*>(c.get()))
                if (std::find(aOut.begin(), aOut.end(), r) == aOut.end()) aOut.push_back(r);
        return true;
    });
}

void ViewClearance::onLateUpdate() {
    anvil::PhysicsWorld& physics = anvil::PhysicsWorld::of(engine());
    const anvil::Vec3 eye = transform().position();
    std::array<anvil::Collider*, 256> found{};  // a Storm Kraken raises five tentacles of many segments
    // Triggers too: a tentacle's segments are trigger spheres on its moving body.
    const int n = physics.overlapSphere(eye, _reach, found, HideableLayers(), anvil::QueryTriggers::Collide);
    // The colliders found, gathered into their bodies.
    auto& bodies = *_bodies;
    bodies.clear();
    for (int i = 0; i < n; ++i) {
        anvil::Collider* c = found[std::size_t(i)];
        if (!c) continue;
        anvil::GameObject& object = BodyOf(*c);
        // A trigger that is not part of a moving body is a level's volume (the finish, a
        // transition point), never something seen.
        if (c->isTrigger() && !object.getComponent<anvil::Rigidbody>()) continue;
        const anvil::Vec3 centre = c->worldCenter(), half = HalfExtents(*c);
        const bool inside = glm::length(eye - centre) <= glm::length(half);
        auto it =
            std::find_if(bodies.begin(), bodies.end(), [&](const Body& b) { return b.object == &object; });
        if (it == bodies.end()) {
            bodies.push_back({&object, centre - half, centre + half, inside});
        } else {
            it->lo = glm::min(it->lo, centre - half);
            it->hi = glm::max(it->hi, centre + half);
            it->inside = it->inside || inside;
        }
    }
    auto& inTheWay = *_inTheWay;
    inTheWay.clear();
    for (const Body& b : bodies)
        if (InTheWay(b)) Collect(*b.object, inTheWay);
    // Shown again: what no longer covers the view (or was destroyed meanwhile).
    auto& hidden = *_hidden;
    std::erase_if(hidden, [&](const anvil::Ref<anvil::Renderer>& ref) {
        anvil::Renderer* r = ref.get();
        if (!r) return true;
        if (std::find(inTheWay.begin(), inTheWay.end(), r) != inTheWay.end()) return false;
        r->setVisible(true);
        return true;
    });
    for (anvil::Renderer* r : inTheWay)
        if (r->visible()) {
            r->setVisible(false);
            hidden.emplace_back(r);
        }
}

void ViewClearance::ShowAll() {
    for (auto& ref : *_hidden)
        if (anvil::Renderer* r = ref.get()) r->setVisible(true);
    _hidden->clear();
}

void ViewClearance::onDisable() {
    ShowAll();
}

}  // namespace Player

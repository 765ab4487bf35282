// PhysicsWorld: the engine module that runs the Bullet simulation in the frame's physics-step
// slot (0.02 s), reports contacts to components, answers ray casts and sphere overlaps, and turns
// pointer presses into taps on colliders.
//
//   auto& physics = PhysicsWorld::of(engine);
//   RaycastHit hit;
//   if (physics.raycast(origin, dir, hit, 100, Layers::mask({"Box"}))) ...
//
// Contact rules (see docs/physics.md): a trigger reports every collider that enters it, static
// ones included; solid colliders report a collision when they start touching and at least one
// of the two has a rigid body (dynamic or kinematic). Both sides are told.
#pragma once

#include <limits>
#include <memory>
#include <span>
#include <string_view>

#include "engine/core/camera_math.h"
#include "engine/core/event.h"
#include "engine/core/layers.h"
#include "engine/core/math.h"
#include "engine/core/module.h"
#include "engine/physics/physics_layers.h"
#include "engine/physics/physics_types.h"

namespace anvil {

class Engine;
class AssetDatabase;
class Collider;
class Rigidbody;

namespace physics_detail {
struct WorldImpl;
}

// A ball-and-socket joint with a cone limit (two swing spans) and a twist limit.
struct JointSettings {
    Vec3 anchor{0.0f};        // joint point, in the child's object space
    Vec3 twistAxis{0, 1, 0};  // the child's bone axis, in its object space
    float swingLimit = 45;    // degrees
    float swing2Limit = 45;   // degrees
    float twistLimit = 30;    // degrees
    // Where the joint sits on the parent: by default where the child's anchor is now. A rest pose
    // can be given instead (the child's pose relative to the parent when the joint is at rest).
    bool useRestPose = false;
    Vec3 restPosition{0.0f};        // child object origin in the parent's object space
    Quat restRotation{1, 0, 0, 0};  // child rotation relative to the parent
};
using JointId = std::uint32_t;

class PhysicsWorld : public Module {
public:
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();

    PhysicsWorld();
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // The engine's physics world, created on first use.
    static PhysicsWorld& of(Engine& engine);

    Vec3 gravity() const;
    void setGravity(Vec3 g);

    // Collision matrix; changes take effect at the next step.
    const CollisionMatrix& collisionMatrix() const;
    void setCollisionMatrix(const CollisionMatrix& m);
    void setLayersCollide(int a, int b, bool collide);
    bool layersCollide(int a, int b) const;
    // Applies a settings asset (names, matrix, ignore-taps layers); false and logged when invalid.
    bool applySettings(const PhysicsLayerSettings& settings);
    // Loads the settings asset and applies it; false (and logged) when it is missing or broken.
    // A new world does this by itself when an asset database is current and the file exists.
    static constexpr std::string_view kSettingsPath = "data/PhysicsLayers";
    bool loadSettings(AssetDatabase& db, std::string_view path = kSettingsPath);

    // Layers whose colliders do not take taps (default: "Ignore Raycast").
    LayerMask ignoreTapsMask() const { return ignoreTaps_; }
    void setIgnoreTapsMask(LayerMask m) { ignoreTaps_ = m; }
    // The mask queries use when none is given: every layer except "Ignore Raycast".
    static LayerMask defaultRaycastLayers();

    // Queries see the world as of the last step, plus colliders enabled since.
    // The nearest hit along the ray within maxDistance on the masked layers.
    bool raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance = kInfinity,
                 LayerMask mask = defaultRaycastLayers(),
                 QueryTriggers triggers = QueryTriggers::Collide) const;
    bool raycast(const Ray& ray, RaycastHit& hit, float maxDistance = kInfinity,
                 LayerMask mask = defaultRaycastLayers(),
                 QueryTriggers triggers = QueryTriggers::Collide) const {
        return raycast(ray.origin, ray.direction, hit, maxDistance, mask, triggers);
    }
    // Colliders touching the sphere, written to `results` (at most its size); returns the count.
    int overlapSphere(Vec3 center, float radius, std::span<Collider*> results, LayerMask mask = kAllLayers,
                      QueryTriggers triggers = QueryTriggers::Collide) const;

    // Joints between two bodies; built once both are in the simulation, destroyed with either.
    JointId createJoint(Rigidbody& child, Rigidbody& parent, const JointSettings& settings);
    void destroyJoint(JointId id);
    bool jointExists(JointId id) const;

    // A fresh ignore group for Rigidbody::setIgnoreGroup (never 0).
    std::uint32_t newIgnoreGroup() { return nextIgnoreGroup_++; }

    // Brings pending changes (new colliders and bodies, sizes, flags) into the simulation now.
    void flush();

    // Number of fixed steps run so far.
    std::uint64_t stepCount() const { return stepCount_; }
    // Raised at the start of every frame, before any component runs (ragdolls put their bones
    // back to the animated pose here).
    Event<> frameStarted;

    // Module slots.
    void onInput(Engine& engine) override;
    void onPhysicsStep(Engine& engine, float dt) override;
    void onTaps(Engine& engine) override;
    void onShutdown(Engine& engine) override;
    // The scene's colliders and bodies stop pairing at once, their pairs dropped in one sweep, so
    // removing them one by one afterwards walks only the pairs of what stays.
    void onSceneUnloading(Engine& engine, int scene) override;

    // Runs one step without an engine (benchmarks); contacts are still reported.
    void step(float dt);

    // Called by the components (not for game code).
    void addCollider(Collider& c);
    void removeCollider(Collider& c);
    void colliderChanged(Collider& c);
    void addBody(Rigidbody& b);
    void removeBody(Rigidbody& b);
    void bodyChanged(Rigidbody& b);
    physics_detail::WorldImpl& impl() const { return *impl_; }

private:
    std::unique_ptr<physics_detail::WorldImpl> impl_;
    LayerMask ignoreTaps_;
    std::uint64_t stepCount_ = 0;
    std::uint32_t nextIgnoreGroup_ = 1;
};

}  // namespace anvil

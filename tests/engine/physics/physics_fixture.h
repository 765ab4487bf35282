// Shared scene building for the physics tests: an engine with its physics world and helpers that
// place boxes, spheres and floors. Time only advances through Engine::step.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/layers.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody.h"

namespace physics_test {

using namespace anvil;

// Records every contact hook it receives.
class ContactLog : public Component {
    ANVIL_COMPONENT(ContactLog)
public:
    std::vector<std::string> triggers;  // names of the other objects
    std::vector<std::string> collisions;
    std::vector<Collision> collisionData;
    int taps = 0;

protected:
    void onTriggerEnter(Collider& other) override { triggers.push_back(other.gameObject().name()); }
    void onCollisionEnter(const Collision& c) override {
        collisions.push_back(c.collider->gameObject().name());
        collisionData.push_back(c);
    }
    void onTapped() override { ++taps; }
};

class PhysicsTest : public ::testing::Test {
protected:
    // Layer names are process-wide: each test starts from the built-in ones.
    struct LayerReset {
        LayerReset() { Layers::reset(); }
        ~LayerReset() { Layers::reset(); }
    } layerReset_;
    Engine engine;
    PhysicsWorld& world = PhysicsWorld::of(engine);

    void steps(int n) {
        for (int i = 0; i < n; ++i) engine.step(0.02f);
    }

    GameObject& object(const std::string& name, Vec3 pos, Transform* parent = nullptr) {
        GameObject& o = engine.createObject(name, parent);
        o.transform().setPosition(pos);
        return o;
    }
    GameObject& box(const std::string& name, Vec3 pos, Vec3 size = Vec3(1.0f), bool dynamic = true,
                    bool trigger = false) {
        GameObject& o = object(name, pos);
        auto& c = o.addComponent<BoxCollider>();
        c.setSize(size);
        c.setIsTrigger(trigger);
        if (dynamic) o.addComponent<Rigidbody>();
        return o;
    }
    GameObject& sphere(const std::string& name, Vec3 pos, float radius = 0.5f, bool dynamic = true,
                       bool trigger = false) {
        GameObject& o = object(name, pos);
        auto& c = o.addComponent<SphereCollider>();
        c.setRadius(radius);
        c.setIsTrigger(trigger);
        if (dynamic) o.addComponent<Rigidbody>();
        return o;
    }
    GameObject& floor(float y = 0) { return box("Floor", {0, y - 0.5f, 0}, {100, 1, 100}, false); }
    static Rigidbody& rb(GameObject& o) { return *o.getComponent<Rigidbody>(); }
};

}  // namespace physics_test

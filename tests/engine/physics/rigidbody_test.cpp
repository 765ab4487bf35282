// Rigid body motion: gravity, force modes, explosions, kinematic moves and teleports.
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/random.h"
#include "physics_fixture.h"

using namespace physics_test;

TEST_F(PhysicsTest, FallingBodyFollowsHalfGTSquared) {
    GameObject& b = sphere("ball", {0, 100, 0});
    const float g = 9.81f;
    for (int frame = 1; frame <= 150; ++frame) {
        engine.step(0.02f);
        float t = frame * 0.02f;
        if (frame == 125 || frame == 150) {
            float fallen = 100 - b.transform().position().y;
            EXPECT_NEAR(fallen, 0.5f * g * t * t, 0.01f * 0.5f * g * t * t) << "at t=" << t;
            EXPECT_NEAR(-rb(b).velocity().y, g * t, 0.01f * g * t);
        }
    }
    // Without gravity nothing falls; a kinematic body ignores gravity too.
    GameObject& still = sphere("still", {5, 50, 0});
    rb(still).setUseGravity(false);
    GameObject& kin = sphere("kin", {10, 50, 0});
    rb(kin).setIsKinematic(true);
    steps(25);
    EXPECT_FLOAT_EQ(still.transform().position().y, 50);
    EXPECT_FLOAT_EQ(kin.transform().position().y, 50);
}

TEST_F(PhysicsTest, ForceModesScaleWithMassAsDocumented) {
    // Each mode pushes a body of mass 4 with the same vector (10, 0, 0) for one step.
    struct Case {
        ForceMode mode;
        float expectedVelocity;  // after one step of 0.02 s
    };
    const Case cases[] = {
        {ForceMode::Force, 10.0f / 4 * 0.02f},
        {ForceMode::Acceleration, 10.0f * 0.02f},
        {ForceMode::Impulse, 10.0f / 4},
        {ForceMode::VelocityChange, 10.0f},
    };
    for (const Case& c : cases) {
        GameObject& b = sphere("b", {0, 10, 0});
        Rigidbody& body = rb(b);
        body.setUseGravity(false);
        body.setMass(4);
        body.addForce({10, 0, 0}, c.mode);
        engine.step(0.02f);
        EXPECT_NEAR(body.velocity().x, c.expectedVelocity, 1e-4f) << int(c.mode);
        // Continuous modes act for one step only.
        engine.step(0.02f);
        EXPECT_NEAR(body.velocity().x, c.expectedVelocity, 1e-4f) << int(c.mode);
        engine.destroy(b);
        engine.step(0.02f);
    }
    // Impulse and velocity change differ exactly by the mass.
    GameObject& a = sphere("a", {0, 10, 0});
    GameObject& v = sphere("v", {3, 10, 0});
    rb(a).setMass(2.5f);
    rb(v).setMass(2.5f);
    rb(a).addForce({0, 0, 5}, ForceMode::Impulse);
    rb(v).addForce({0, 0, 5}, ForceMode::VelocityChange);
    EXPECT_NEAR(rb(v).velocity().z, rb(a).velocity().z * 2.5f, 1e-5f);
}

TEST_F(PhysicsTest, TorqueModes) {
    GameObject& b = sphere("b", {0, 10, 0}, 0.5f);
    Rigidbody& body = rb(b);
    body.setUseGravity(false);
    body.setAngularDrag(0);
    body.addTorque({0, 3, 0}, ForceMode::VelocityChange);
    EXPECT_NEAR(body.angularVelocity().y, 3, 1e-5f);
    body.setAngularVelocity({0, 0, 0});
    body.addTorque({0, 2, 0}, ForceMode::Acceleration);
    engine.step(0.02f);
    EXPECT_NEAR(body.angularVelocity().y, 2 * 0.02f, 1e-4f);
    // An impulse divides by the inertia of a solid sphere, 2/5 m r^2.
    body.setAngularVelocity({0, 0, 0});
    body.addTorque({0, 0.1f, 0}, ForceMode::Impulse);
    EXPECT_NEAR(body.angularVelocity().y, 0.1f / (0.4f * 1 * 0.25f), 1e-3f);
}

TEST_F(PhysicsTest, ExplosionForceDirectionFalloffAndRadius) {
    struct Case {
        Vec3 body;
        float upwards;
        bool pushed;
    };
    // Centre at the origin, radius 10, strength 20, as a velocity change.
    const Case cases[] = {
        {{5, 0, 0}, 0, true},  // half way: half the strength, straight along +X
        {{0, 0, -2.5f}, 0, true},
        {{5, 0, 0}, 5, true},    // centre lowered by 5: the push tilts up by 45 degrees
        {{11, 0, 0}, 0, false},  // outside the radius
        {{0, 10.5f, 0}, 3, false},
    };
    for (const Case& c : cases) {
        GameObject& b = sphere("b", c.body, 0.25f);
        Rigidbody& body = rb(b);
        body.setUseGravity(false);
        body.addExplosionForce(20, {0, 0, 0}, 10, c.upwards, ForceMode::VelocityChange);
        Vec3 v = body.velocity();
        if (!c.pushed) {
            EXPECT_EQ(v, Vec3(0.0f)) << c.body.x << "," << c.body.y << "," << c.body.z;
        } else {
            float d = glm::length(c.body);
            Vec3 from(0, -c.upwards, 0);
            Vec3 dir = glm::normalize(c.body - from);
            EXPECT_NEAR(glm::length(v), 20 * (1 - d / 10), 1e-4f);
            EXPECT_NEAR(glm::dot(glm::normalize(v), dir), 1, 1e-5f);
        }
        engine.destroy(b);
        engine.step(0.02f);
    }
    // Radius 0: full strength at any distance.
    GameObject& far = sphere("far", {0, 0, 50});
    rb(far).addExplosionForce(7, {0, 0, 0}, 0, 0, ForceMode::VelocityChange);
    EXPECT_NEAR(rb(far).velocity().z, 7, 1e-5f);
}

TEST_F(PhysicsTest, KinematicMovesPushAndDynamicMovesTeleport) {
    floor();
    GameObject& crate = box("crate", {0, 0.5f, 0});
    GameObject& pusher = box("pusher", {-2, 0.5f, 0}, {1, 1, 1});
    rb(pusher).setIsKinematic(true);
    steps(10);
    // The kinematic body walks into the crate over a second and shoves it along.
    for (int i = 0; i < 50; ++i) {
        Vec3 p = rb(pusher).position();
        rb(pusher).movePosition(p + Vec3(0.05f, 0, 0));
        EXPECT_NEAR(rb(pusher).position().x, p.x + 0.05f, 1e-5f);
        engine.step(0.02f);
    }
    EXPECT_NEAR(pusher.transform().position().x, 0.5f, 1e-3f);
    EXPECT_GT(crate.transform().position().x, 1.0f);

    // Teleporting a dynamic body moves body and transform together, through the API or the transform.
    rb(crate).movePosition({20, 3, 0});
    EXPECT_EQ(crate.transform().position(), Vec3(20, 3, 0));
    EXPECT_NEAR(rb(crate).position().x, 20, 1e-5f);
    engine.step(0.02f);
    EXPECT_NEAR(crate.transform().position().x, 20, 0.1f);
    crate.transform().setPosition({-20, 3, 0});
    engine.step(0.02f);
    EXPECT_NEAR(rb(crate).position().x, -20, 0.1f);
    EXPECT_LT(rb(crate).position().y, 3);  // and it keeps falling from there
    // A kinematic body moved by its transform follows it.
    pusher.transform().setPosition({0, 5, 5});
    engine.step(0.02f);
    EXPECT_NEAR(rb(pusher).position().z, 5, 1e-5f);
}

TEST_F(PhysicsTest, BodyShapesFollowCentreAndChildColliders) {
    floor();
    // A body whose collider sits off centre rests on that collider, with its centre of mass there.
    GameObject& o = object("offset", {0, 3, 0});
    auto& c = o.addComponent<BoxCollider>();
    c.setCenter({0, 1, 0});
    o.addComponent<Rigidbody>();
    // A child collider without its own body belongs to its parent's body.
    GameObject& parent = object("parent", {5, 3, 0});
    parent.addComponent<Rigidbody>();
    GameObject& child = object("child", {5, 2, 0}, &parent.transform());
    auto& cc = child.addComponent<SphereCollider>();
    steps(150);
    EXPECT_NEAR(o.transform().position().y, -0.5f, 0.05f);
    EXPECT_NEAR(rb(o).worldCenterOfMass().y, 0.5f, 0.05f);
    EXPECT_EQ(cc.attachedRigidbody(), &rb(parent));
    EXPECT_NEAR(child.transform().position().y, 0.5f, 0.05f);
    EXPECT_NEAR(parent.transform().position().y, 1.5f, 0.05f);
    // Disabling the body leaves the child collider static where it is.
    rb(parent).setEnabled(false);
    engine.step(0.02f);
    EXPECT_EQ(cc.attachedRigidbody(), nullptr);
}

namespace {
// A pile of crates thrown about with seeded random pushes; returns every final position.
std::vector<Vec3> runPile(std::uint64_t seed) {
    Layers::reset();
    Random::seed(seed);
    Engine engine;
    PhysicsWorld::of(engine);
    GameObject& f = engine.createObject("Floor");
    f.transform().setPosition({0, -0.5f, 0});
    f.addComponent<BoxCollider>().setSize({50, 1, 50});
    std::vector<Rigidbody*> bodies;
    for (int i = 0; i < 40; ++i) {
        GameObject& o = engine.createObject("crate");
        o.transform().setPosition(
            {Random::range(-2.0f, 2.0f), 0.5f + float(i) * 0.6f, Random::range(-2.0f, 2.0f)});
        o.transform().setEulerAngles({Random::range(0.0f, 90.0f), Random::range(0.0f, 90.0f), 0});
        if (i % 2)
            o.addComponent<BoxCollider>().setSize(Vec3(0.5f));
        else
            o.addComponent<SphereCollider>().setRadius(0.3f);
        bodies.push_back(&o.addComponent<Rigidbody>());
    }
    for (int frame = 0; frame < 200; ++frame) {
        if (frame % 40 == 0)
            for (Rigidbody* b : bodies)
                b->addExplosionForce(Random::range(2.0f, 8.0f), {0, 0, 0}, 10, 1, ForceMode::VelocityChange);
        engine.step(1.0f / 60.0f);
    }
    std::vector<Vec3> out;
    for (Rigidbody* b : bodies) out.push_back(b->transform().position());
    return out;
}
}  // namespace

TEST(PhysicsDeterminism, SameSeedSamePositions) {
    std::vector<Vec3> a = runPile(7), b = runPile(7), c = runPile(8);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << i;  // bit for bit
    EXPECT_NE(a, c);
    Layers::reset();
}

TEST_F(PhysicsTest, ShapesRestOnTheFloorAtTheirExtent) {
    floor();
    struct Case {
        const char* name;
        float restingY;  // the object's origin once it lies still
        void (*make)(GameObject&);
    };
    const Case cases[] = {
        {"box", 0.25f,
         [](GameObject& o) {
             o.addComponent<BoxCollider>().setSize({1, 0.5f, 1});
         }},
        {"scaled box", 0.5f,
         [](GameObject& o) {
             o.transform().setLocalScale({2, 2, 2});
             o.addComponent<BoxCollider>().setSize({1, 0.5f, 1});
         }},
        {"sphere", 0.3f, [](GameObject& o) { o.addComponent<SphereCollider>().setRadius(0.3f); }},
        {"upright capsule", 0.5f,
         [](GameObject& o) {
             auto& c = o.addComponent<CapsuleCollider>();
             c.setRadius(0.2f);
             c.setHeight(1.0f);
         }},
        {"lying capsule", 0.2f,
         [](GameObject& o) {
             auto& c = o.addComponent<CapsuleCollider>();
             c.setRadius(0.2f);
             c.setHeight(1.0f);
             c.setDirection(0);
         }},
        {"raised box", 0.0f,
         [](GameObject& o) {  // its collider sits 0.25 above its origin
             auto& c = o.addComponent<BoxCollider>();
             c.setSize({1, 0.5f, 1});
             c.setCenter({0, 0.25f, 0});
         }},
    };
    std::vector<GameObject*> objects;
    float x = -10;
    for (const Case& c : cases) {
        GameObject& o = object(c.name, {x, 2, 0});
        x += 4;
        c.make(o);
        auto& body = o.addComponent<Rigidbody>();
        body.setAngularDrag(5);  // the lying capsule must not roll away
        objects.push_back(&o);
    }
    steps(150);
    for (std::size_t i = 0; i < objects.size(); ++i)
        EXPECT_NEAR(objects[i]->transform().position().y, cases[i].restingY, 0.02f) << cases[i].name;
}

TEST_F(PhysicsTest, TriggerOnABodyMovesWithItAndNotWithItsOwnShape) {
    // A projectile: a solid sphere body carrying a larger trigger on a child object.
    GameObject& shot = sphere("shot", {0, 0, 0}, 0.1f);
    rb(shot).setUseGravity(false);
    GameObject& sensor = object("sensor", {0, 0, 0}, &shot.transform());
    auto& zone = sensor.addComponent<SphereCollider>();
    zone.setRadius(0.5f);
    zone.setIsTrigger(true);
    auto& shotLog = shot.addComponent<ContactLog>();
    auto& sensorLog = sensor.addComponent<ContactLog>();
    GameObject& target = box("target", {0, 0, 5}, {1, 1, 1}, false);
    auto& targetLog = target.addComponent<ContactLog>();
    rb(shot).setVelocity({0, 0, 10});
    steps(30);
    EXPECT_EQ(zone.attachedRigidbody(), &rb(shot));
    EXPECT_EQ(sensorLog.triggers, (std::vector<std::string>{"target"}));  // not its own body
    EXPECT_EQ(shotLog.triggers, (std::vector<std::string>{"target"}));    // the body's object hears it too
    EXPECT_EQ(targetLog.triggers, (std::vector<std::string>{"sensor"}));
    EXPECT_EQ(targetLog.collisions, (std::vector<std::string>{"shot"}));  // the solid sphere hit the box
    EXPECT_NEAR(sensor.transform().position().z, shot.transform().position().z, 1e-5f);
}

TEST_F(PhysicsTest, ATriggerOnAKinematicBodyArrivesWithItsMove) {
    // A kinematic mover with a trigger walks onto a wall by movePosition: the trigger reports in the
    // very step the move reaches the wall, like the body's own solid shape would.
    GameObject& mover = sphere("mover", {0, 0, 0}, 0.25f, true, true);
    rb(mover).setIsKinematic(true);
    auto& log = mover.addComponent<ContactLog>();
    box("wall", {5, 0, 0}, {1, 1, 1}, false);  // near face at x = 4.5
    steps(1);
    int reportedAfterMove = 0;
    for (int move = 1; move <= 60 && log.triggers.empty(); ++move) {
        rb(mover).movePosition(rb(mover).position() + Vec3(0.1f, 0, 0));
        engine.step(0.02f);
        if (!log.triggers.empty()) reportedAfterMove = move;
    }
    EXPECT_EQ(reportedAfterMove, 43);  // centre at 4.3: the sphere's edge is past the face
    EXPECT_NEAR(mover.transform().position().x, 4.3f, 1e-4f);
}

TEST_F(PhysicsTest, DisablingABodyKeepsItsMotionForWhenItComesBack) {
    GameObject& b = sphere("b", {0, 10, 0});
    rb(b).setUseGravity(false);
    rb(b).setVelocity({1, 0, 0});
    steps(10);
    b.setActive(false);
    steps(10);  // inactive: frozen, and no longer found by queries
    RaycastHit hit;
    EXPECT_FALSE(world.raycast({0.2f, 20, 0}, {0, -1, 0}, hit));
    EXPECT_NEAR(b.transform().position().x, 0.2f, 1e-4f);
    b.setActive(true);
    EXPECT_NEAR(rb(b).velocity().x, 1, 1e-5f);
    steps(10);
    EXPECT_NEAR(b.transform().position().x, 0.4f, 1e-4f);
    // A copy of a live body is a new body with the same configuration.
    rb(b).setMass(3);
    rb(b).setIsKinematic(true);
    GameObject& copy = engine.instantiate(b);
    EXPECT_NE(&rb(copy), &rb(b));
    EXPECT_EQ(rb(copy).mass(), 3);
    EXPECT_TRUE(rb(copy).isKinematic());
    ASSERT_TRUE(world.raycast({0.4f, 20, 0}, {0, -1, 0}, hit));
}

TEST_F(PhysicsTest, ABodyThatSwellsGetsItsShapeAtTheNewSize) {
    floor();
    GameObject& enemy = box("enemy", {0, 0.5f, 0});
    rb(enemy).setIsKinematic(true);
    RaycastHit hit;
    ASSERT_TRUE(world.raycast({0, 5, 0}, {0, -1, 0}, hit));
    EXPECT_NEAR(hit.point.y, 1.0f, 1e-3f);
    enemy.transform().setLocalScale(Vec3(3.0f));
    engine.step(0.02f);
    ASSERT_TRUE(world.raycast({0, 5, 0}, {0, -1, 0}, hit));
    EXPECT_NEAR(hit.point.y, 2.0f, 1e-3f);
    ASSERT_TRUE(world.raycast({1.4f, 5, 0}, {0, -1, 0}, hit));
    EXPECT_EQ(&hit.collider->gameObject(), &enemy);
}

TEST_F(PhysicsTest, NonFiniteInputIsRefusedLoudlyAndHarmsNothing) {
    floor();
    GameObject& b = box("b", {0, 0.5f, 0});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    ScopedLogCapture log;
    rb(b).addForce({nan, 0, 0}, ForceMode::Impulse);
    rb(b).addTorque({0, inf, 0});
    rb(b).setVelocity({0, nan, 0});
    rb(b).setAngularVelocity({inf, 0, 0});
    rb(b).movePosition({nan, nan, nan});
    rb(b).moveRotation(Quat(nan, 0, 0, 0));
    rb(b).addExplosionForce(nan, {0, 0, 0}, 5);
    RaycastHit hit;
    EXPECT_FALSE(world.raycast({nan, 5, 0}, {0, -1, 0}, hit));
    std::array<Collider*, 4> out{};
    EXPECT_EQ(world.overlapSphere({0, inf, 0}, 1, out), 0);
    b.getComponent<BoxCollider>()->setSize({1, nan, 1});
    b.getComponent<BoxCollider>()->setCenter({inf, 0, 0});
    EXPECT_EQ(log->count(LogLevel::Assert), 11u);
    steps(20);
    Vec3 p = b.transform().position();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_NEAR(p.y, 0.5f, 0.02f);
    EXPECT_TRUE(world.raycast({0, 5, 0}, {0, -1, 0}, hit));
}

TEST_F(PhysicsTest, SwitchingPhysicsOnThenPushingMovesTheBody) {
    // A box prop at rest as a kinematic body is blown away: physics on, then an impulse at once.
    GameObject& prop = box("prop", {0, 0.5f, 0});
    rb(prop).setIsKinematic(true);
    rb(prop).setUseGravity(false);
    steps(3);
    rb(prop).setIsKinematic(false);
    rb(prop).addForce({0, 0, 4}, ForceMode::Impulse);
    EXPECT_NEAR(rb(prop).velocity().z, 4, 1e-5f);
    steps(5);
    EXPECT_NEAR(prop.transform().position().z, 4 * 0.1f, 1e-3f);
    // And back: a kinematic body ignores pushes and stops.
    rb(prop).setIsKinematic(true);
    rb(prop).addForce({0, 0, 4}, ForceMode::Impulse);
    steps(5);
    EXPECT_NEAR(prop.transform().position().z, 4 * 0.1f, 1e-3f);
}

TEST_F(PhysicsTest, DragSlowsByOneOverOnePlusDragDtEachStep) {
    GameObject& b = sphere("b", {0, 10, 0});
    rb(b).setUseGravity(false);
    rb(b).setDrag(1);
    rb(b).setAngularDrag(2);
    rb(b).setVelocity({10, 0, 0});
    rb(b).setAngularVelocity({0, 10, 0});
    steps(50);
    EXPECT_NEAR(rb(b).velocity().x, 10 * std::pow(1 / 1.02f, 50.0f), 0.02f);
    EXPECT_NEAR(rb(b).angularVelocity().y, 10 * std::pow(1 / 1.04f, 50.0f), 0.02f);
}

TEST_F(PhysicsTest, ABodyAddedOrRemovedAtRunTimeTakesItsCollidersAlong) {
    floor();
    // A static crate becomes dynamic when a body is added, in either component order.
    GameObject& crate = box("crate", {0, 3, 0}, {1, 1, 1}, false);
    steps(10);
    EXPECT_FLOAT_EQ(crate.transform().position().y, 3);
    auto& body = crate.addComponent<Rigidbody>();
    steps(100);
    EXPECT_NEAR(crate.transform().position().y, 0.5f, 0.02f);
    GameObject& late = object("late", {3, 3, 0});
    late.addComponent<Rigidbody>();
    late.addComponent<SphereCollider>();  // the collider after the body
    steps(100);
    EXPECT_NEAR(late.transform().position().y, 0.5f, 0.02f);

    // Removing the body leaves a static collider where the crate lies; rays still find it.
    engine.destroy(body);
    steps(1);
    EXPECT_EQ(crate.getComponent<BoxCollider>()->attachedRigidbody(), nullptr);
    crate.transform().setPosition({0, 5, 0});
    steps(20);
    EXPECT_FLOAT_EQ(crate.transform().position().y, 5);  // static now: it does not fall
    RaycastHit hit;
    ASSERT_TRUE(world.raycast({0, 10, 0}, {0, -1, 0}, hit));
    EXPECT_EQ(&hit.collider->gameObject(), &crate);
    EXPECT_NEAR(hit.point.y, 5.5f, 1e-3f);

    // A collider turned into a trigger leaves its body's shape: the body then falls through.
    auto& sc = *late.getComponent<SphereCollider>();
    sc.setIsTrigger(true);
    steps(30);
    EXPECT_LT(late.transform().position().y, 0);
    EXPECT_EQ(sc.attachedRigidbody(), late.getComponent<Rigidbody>());
}

TEST_F(PhysicsTest, BodiesAsleepOnSomethingThatGoesAwayFall) {
    // A crate asleep on a support must not hang in the air when the support leaves, shrinks or stops
    // colliding with it (a box that vanishes when a ragdoll touches it, with another box on top).
    struct Case {
        const char* what;
        bool dynamicSupport;
        void (*remove)(Engine&, GameObject& support, GameObject& crate);
    };
    const Case cases[] = {
        {"dynamic support deactivated", true,
         [](Engine&, GameObject& s, GameObject&) { s.setActive(false); }},
        {"dynamic support destroyed", true, [](Engine& e, GameObject& s, GameObject&) { e.destroy(s); }},
        {"static support's collider disabled", false,
         [](Engine&, GameObject& s, GameObject&) { s.getComponent<BoxCollider>()->setEnabled(false); }},
        {"static support turned trigger", false,
         [](Engine&, GameObject& s, GameObject&) { s.getComponent<BoxCollider>()->setIsTrigger(true); }},
        {"static support shrinks", false,
         [](Engine&, GameObject& s, GameObject&) {
             s.getComponent<BoxCollider>()->setSize({3, 0.2f, 3});
         }},
        {"support moved to a layer that does not collide", false,
         [](Engine&, GameObject& s, GameObject&) { s.setLayer(Layers::nameToLayer("Ragdoll")); }},
        {"crate moved to a layer that does not collide", false,
         [](Engine&, GameObject&, GameObject& c) { c.setLayer(Layers::nameToLayer("Ragdoll")); }},
    };
    world.setLayersCollide(Layers::nameToLayer("Ragdoll"), 0, false);
    for (const Case& c : cases) {
        GameObject& ground = box("ground", {0, -10.5f, 0}, {50, 1, 50}, false);
        // Support top at y = 1 (a dynamic one rests on a static plinth), the crate on it.
        GameObject& plinth = box("plinth", {0, -0.5f, 0}, {3, 1, 3}, false);
        GameObject& support = box("support", {0, 0.5f, 0}, {3, 1, 3}, c.dynamicSupport);
        GameObject& crate = box("crate", {0, 1.5f, 0});
        Ref<GameObject> made[] = {Ref<GameObject>(&ground), Ref<GameObject>(&plinth),
                                  Ref<GameObject>(&support), Ref<GameObject>(&crate)};
        if (!c.dynamicSupport) plinth.setActive(false);
        steps(150);  // long enough for everything to fall asleep
        ASSERT_TRUE(rb(crate).isSleeping()) << c.what;
        c.remove(engine, support, crate);
        steps(25);
        EXPECT_LT(crate.transform().position().y, 1.3f) << c.what;  // it rested at 1.5
        for (Ref<GameObject>& o : made)
            if (o) engine.destroy(*o);  // the support may be gone already
        steps(1);
    }
}

TEST_F(PhysicsTest, BodiesOfOneIgnoreGroupPassThroughEachOtherAndNothingElse) {
    // A box dropped on another: with the same group it falls through to the floor, with another
    // group (or none) it lands on top; a group given while they touch parts them at the next step.
    struct Case {
        const char* what;
        std::uint32_t lower, upper;
        bool setLate;
        float expectedY;
    };
    const Case cases[] = {{"no group", 0, 0, false, 1.5f},
                          {"one group", 7, 7, false, 0.5f},
                          {"two groups", 7, 8, false, 1.5f},
                          {"only one of them in a group", 7, 0, false, 1.5f},
                          {"the group given while they touch", 7, 7, true, 0.5f}};
    floor();
    for (const Case& c : cases) {
        GameObject& lower = box("Lower", {0, 0.5f, 0});
        GameObject& upper = box("Upper", {0, 2, 0});
        if (!c.setLate) {
            rb(lower).setIgnoreGroup(c.lower);
            rb(upper).setIgnoreGroup(c.upper);
        }
        steps(100);
        if (c.setLate) {
            EXPECT_NEAR(rb(upper).position().y, 1.5f, 0.05f) << c.what;
            rb(lower).setIgnoreGroup(c.lower);
            rb(upper).setIgnoreGroup(c.upper);
            rb(upper).wakeUp();
            steps(100);
        }
        EXPECT_NEAR(rb(upper).position().y, c.expectedY, 0.05f) << c.what;
        EXPECT_EQ(rb(upper).ignoreGroup(), c.upper) << c.what;
        engine.destroy(lower);
        engine.destroy(upper);
        steps(1);
    }
    EXPECT_NE(world.newIgnoreGroup(), 0u);
    EXPECT_NE(world.newIgnoreGroup(), world.newIgnoreGroup());
}

// Contact reports: trigger entries, collision entries, the collision matrix, growing triggers.
#include "physics_fixture.h"

using namespace physics_test;

TEST_F(PhysicsTest, TriggerEnteredOncePerEntryOnBothSides) {
    GameObject& zone = box("zone", {0, 0, 0}, {2, 2, 2}, false, true);
    auto& zoneLog = zone.addComponent<ContactLog>();
    GameObject& ball = sphere("ball", {0, 3, 0}, 0.25f);
    auto& ballLog = ball.addComponent<ContactLog>();
    rb(ball).setUseGravity(false);
    rb(ball).setVelocity({0, -5, 0});
    steps(50);  // passes through the zone (no response) and out below
    EXPECT_EQ(zoneLog.triggers, (std::vector<std::string>{"ball"}));
    EXPECT_EQ(ballLog.triggers, (std::vector<std::string>{"zone"}));
    EXPECT_LT(ball.transform().position().y, -1.5f);
    EXPECT_TRUE(zoneLog.collisions.empty());
    // Coming back in is a new entry; resting inside is not.
    rb(ball).setVelocity({0, 5, 0});
    steps(12);
    rb(ball).setVelocity({0, 0, 0});
    steps(20);
    EXPECT_EQ(zoneLog.triggers.size(), 2u);
    // Leaving by teleport and coming back counts again.
    ball.transform().setPosition({0, 10, 0});
    steps(2);
    ball.transform().setPosition({0, 0, 0});
    steps(2);
    EXPECT_EQ(zoneLog.triggers.size(), 3u);
    // A disabled listener hears nothing; a disabled trigger reports nothing.
    zone.getComponent<BoxCollider>()->setEnabled(false);
    ball.transform().setPosition({0, 10, 0});
    steps(2);
    ball.transform().setPosition({0, 0, 0});
    steps(2);
    EXPECT_EQ(zoneLog.triggers.size(), 3u);
}

TEST_F(PhysicsTest, TriggersSeeStaticAndKinematicColliders) {
    // The player walks by transform (no body) into a static trigger, and a kinematic enemy too.
    GameObject& finish = box("finish", {0, 0, 0}, {2, 2, 2}, false, true);
    auto& log = finish.addComponent<ContactLog>();
    GameObject& player = box("player", {-5, 0, 0}, {1, 1, 1}, false);
    GameObject& enemy = box("enemy", {5, 0, 0}, {1, 1, 1});
    rb(enemy).setIsKinematic(true);
    steps(2);
    for (int i = 0; i < 40; ++i) {
        player.transform().setPosition(player.transform().position() + Vec3(0.1f, 0, 0));
        rb(enemy).movePosition(rb(enemy).position() - Vec3(0.1f, 0, 0));
        engine.step(0.02f);
    }
    EXPECT_EQ(log.triggers, (std::vector<std::string>{"player", "enemy"}));
    // Two static colliders never report each other; two triggers without a body neither.
    GameObject& wall = box("wall", {0, 0, 0}, {1, 1, 1}, false);
    auto& wallLog = wall.addComponent<ContactLog>();
    GameObject& zone2 = box("zone2", {0, 0, 0}, {1, 1, 1}, false, true);
    steps(3);
    EXPECT_TRUE(wallLog.collisions.empty());
    EXPECT_EQ(wallLog.triggers, (std::vector<std::string>{"finish", "zone2"}));
    (void)zone2;
}

TEST_F(PhysicsTest, CollisionEnteredWithPointNormalAndOtherCollider) {
    floor();
    GameObject& crate = box("crate", {0, 2, 0});
    auto& crateLog = crate.addComponent<ContactLog>();
    auto& floorLog = engine.find("Floor")->addComponent<ContactLog>();
    steps(100);
    ASSERT_EQ(crateLog.collisions, (std::vector<std::string>{"Floor"}));  // once, though it rests there
    EXPECT_EQ(floorLog.collisions, (std::vector<std::string>{"crate"}));
    const Collision& c = crateLog.collisionData[0];
    EXPECT_NEAR(c.point.y, 0, 0.05f);
    EXPECT_NEAR(c.normal.y, 1, 1e-3f);  // from the floor towards the crate
    EXPECT_EQ(c.rigidbody, nullptr);
    EXPECT_GT(c.relativeVelocity.y, 1);  // the floor, seen from the falling crate, comes up
    EXPECT_NEAR(floorLog.collisionData[0].relativeVelocity.y, -c.relativeVelocity.y, 1e-4f);
    EXPECT_NEAR(floorLog.collisionData[0].normal.y, -1, 1e-3f);
    EXPECT_EQ(floorLog.collisionData[0].rigidbody, &rb(crate));
    // A kinematic enemy walking into a static crate reports the collision.
    GameObject& staticCrate = box("staticCrate", {10, 0.5f, 0}, {1, 1, 1}, false);
    auto& scLog = staticCrate.addComponent<ContactLog>();
    GameObject& enemy = box("enemy", {8, 0.5f, 0});
    rb(enemy).setIsKinematic(true);
    for (int i = 0; i < 30; ++i) {
        rb(enemy).movePosition(rb(enemy).position() + Vec3(0.05f, 0, 0));
        engine.step(0.02f);
    }
    EXPECT_EQ(scLog.collisions, (std::vector<std::string>{"enemy"}));
    // So does one walking into a frozen (kinematic) box; both sides hear it.
    GameObject& frozen = box("frozen", {20, 0.5f, 0});
    rb(frozen).setIsKinematic(true);
    auto& frozenLog = frozen.addComponent<ContactLog>();
    auto& enemyLog = enemy.addComponent<ContactLog>();
    enemy.transform().setPosition({18, 0.5f, 0});
    steps(1);
    for (int i = 0; i < 30; ++i) {
        rb(enemy).movePosition(rb(enemy).position() + Vec3(0.05f, 0, 0));
        engine.step(0.02f);
    }
    EXPECT_EQ(frozenLog.collisions, (std::vector<std::string>{"Floor", "enemy"}));  // it sits on the floor
    EXPECT_EQ(enemyLog.collisions.back(), "frozen");
    EXPECT_NEAR(frozen.transform().position().x, 20, 1e-5f);  // kinematic: not pushed
}

TEST_F(PhysicsTest, CollisionMatrixFiltersContactsAndLayerChangesApplyNextStep) {
    const int ragdoll = Layers::nameToLayer("Ragdoll");
    const int floorLayer = Layers::nameToLayer("Floor");
    ASSERT_GE(ragdoll, 0);
    ASSERT_GE(floorLayer, 0);
    world.setLayersCollide(ragdoll, floorLayer, false);
    GameObject& f = floor();
    f.setLayer(floorLayer);
    GameObject& ghost = box("ghost", {0, 1, 0});
    ghost.setLayer(ragdoll);
    GameObject& solid = box("solid", {3, 1, 0});
    GameObject& zone = box("zone", {6, 0, 0}, {1, 1, 1}, false, true);
    zone.setLayer(floorLayer);
    auto& zoneLog = zone.addComponent<ContactLog>();
    GameObject& sensorBall = sphere("sensorBall", {6, 1.5f, 0}, 0.2f);
    sensorBall.setLayer(ragdoll);
    steps(60);
    EXPECT_LT(ghost.transform().position().y, -5);             // fell through the floor
    EXPECT_NEAR(solid.transform().position().y, 0.5f, 0.05f);  // rests on it
    // Triggers obey the matrix too (the static floor on its own layer is reported).
    EXPECT_EQ(zoneLog.triggers, (std::vector<std::string>{"Floor"}));

    // A query that asks for what a ragdoll collides with does not see the floor.
    RaycastHit hit;
    EXPECT_FALSE(world.raycast({-20, 5, 0}, {0, -1, 0}, hit, 10, world.collisionMatrix().maskOf(ragdoll)));
    EXPECT_TRUE(world.raycast({-20, 5, 0}, {0, -1, 0}, hit, 10, world.collisionMatrix().maskOf(0)));

    // Moving a resting body to a non-colliding layer drops it at the next step.
    solid.setLayer(ragdoll);
    steps(30);
    EXPECT_LT(solid.transform().position().y, -0.5f);
    // And a matrix change applies at the next step as well.
    world.setLayersCollide(ragdoll, floorLayer, true);
    GameObject& lander = box("lander", {-5, 1, 0});
    lander.setLayer(ragdoll);
    steps(60);
    EXPECT_NEAR(lander.transform().position().y, 0.5f, 0.05f);
}

TEST_F(PhysicsTest, GrowingSphereReportsNewlyReachedColliders) {
    GameObject& star = sphere("star", {0, 0, 0}, 0.5f, false, true);
    auto& log = star.addComponent<ContactLog>();
    for (int i = 1; i <= 5; ++i)
        box("target" + std::to_string(i), {float(i) * 2, 0, 0}, {0.5f, 0.5f, 0.5f}, false);
    auto& sc = *star.getComponent<SphereCollider>();
    steps(2);
    EXPECT_TRUE(log.triggers.empty());
    std::vector<std::string> expected;
    for (int i = 1; i <= 5; ++i) {
        sc.setRadius(float(i) * 2 - 0.1f);  // reaches target i's near face
        steps(1);
        expected.push_back("target" + std::to_string(i));
        EXPECT_EQ(log.triggers, expected) << "radius " << sc.radius();
    }
    // Shrinking and growing again re-enters.
    sc.setRadius(0.5f);
    steps(1);
    sc.setRadius(2.5f);
    steps(1);
    EXPECT_EQ(log.triggers.size(), 6u);
    EXPECT_EQ(log.triggers.back(), "target1");
}

TEST_F(PhysicsTest, DestroyingAnObjectInsideAContactHookIsSafe) {
    class Killer : public Component {
        ANVIL_COMPONENT(Killer)
    protected:
        void onTriggerEnter(Collider& other) override {
            other.gameObject().setActive(false);
            engine().destroy(other.gameObject());
        }
    };
    GameObject& zone = box("zone", {0, 0, 0}, {4, 1, 4}, false, true);
    zone.addComponent<Killer>();
    auto& log = zone.addComponent<ContactLog>();
    for (int i = 0; i < 4; ++i) sphere("b" + std::to_string(i), {float(i) - 1.5f, 1, 0}, 0.3f);
    steps(40);
    EXPECT_EQ(log.triggers.size(), 4u);
    EXPECT_EQ(engine.find("b0"), nullptr);
}

TEST_F(PhysicsTest, AnimatedChildCollidersOfAKinematicBodyFollowTheAnimation) {
    // A tentacle: a kinematic root with a collider on a segment that its animation swings round.
    GameObject& root = object("Tentacle", {0, 0, 0});
    root.addComponent<Rigidbody>().setIsKinematic(true);
    GameObject& segment = object("Segment", {0, 2, 0}, &root.transform());
    segment.addComponent<BoxCollider>().setSize({0.4f, 0.4f, 0.4f});
    root.addComponent<BoxCollider>().setSize({0.4f, 0.4f, 0.4f});
    GameObject& ball = sphere("ball", {2, 0, 0}, 0.3f);
    rb(ball).setUseGravity(false);
    auto& log = root.addComponent<ContactLog>();
    steps(2);
    RaycastHit hit;
    ASSERT_TRUE(world.raycast({0, 5, 0}, {0, -1, 0}, hit));
    EXPECT_EQ(&hit.collider->gameObject(), &segment);
    for (int i = 0; i < 10; ++i) {
        segment.transform().setLocalPosition(
            {0.2f * float(i + 1), 2 - 0.2f * float(i + 1), 0});  // swings down to (2, 0)
        engine.step(0.02f);
    }
    ASSERT_TRUE(world.raycast({0, 5, 0}, {0, -1, 0}, hit));  // the segment has left the top
    EXPECT_EQ(&hit.collider->gameObject(), &root);
    EXPECT_EQ(log.collisions, (std::vector<std::string>{"ball"}));
    EXPECT_GT(glm::length(rb(ball).velocity()), 0.01f);  // and the swing pushed it
}

// A scene activated a slice at a time is held: its bodies do not fall and its contacts are not
// reported until all of it is active; then they begin as for a scene activated at once.
TEST_F(PhysicsTest, AHeldScenesBodiesWaitAndItsContactsBeginOnceItIsActive) {
    SceneId level = engine.createScene("Level");
    auto place = [&](const char* name, Vec3 at, bool ball) -> GameObject& {
        auto o = std::make_unique<GameObject>(name);
        o->transform().setPosition(at);
        if (ball) {
            o->addComponent<SphereCollider>().setRadius(0.5f);
            o->addComponent<Rigidbody>();
            o->addComponent<ContactLog>();
        } else {
            o->addComponent<BoxCollider>().setSize({100, 1, 100});
        }
        GameObject& ref = *o;
        engine.placeUnder(std::move(o), nullptr, level);
        return ref;
    };
    place("Floor", {0, -0.5f, 0}, false);
    GameObject& resting = place("resting", {0, 0.45f, 0}, true);  // already touching the floor
    GameObject& high = place("high", {3, 5, 0}, true);
    // One component a slice: the floor and the resting ball come in, the high ball waits.
    ASSERT_FALSE(engine.activateSceneSlice(level, 1));
    ASSERT_FALSE(engine.activateSceneSlice(level, 2));
    steps(10);
    EXPECT_NEAR(resting.transform().position().y, 0.45f, 1e-4f);
    EXPECT_TRUE(resting.getComponent<ContactLog>()->collisions.empty());
    EXPECT_FALSE(high.activeInHierarchy());
    ASSERT_TRUE(engine.activateSceneSlice(level, 2));
    steps(2);
    EXPECT_EQ(resting.getComponent<ContactLog>()->collisions, (std::vector<std::string>{"Floor"}));
    steps(60);
    EXPECT_LT(high.transform().position().y, 1.0f);  // falls once the scene is active
    EXPECT_EQ(high.getComponent<ContactLog>()->collisions, (std::vector<std::string>{"Floor"}));
}

// A body's contacts are read through its collider: one swapped for another (mid-air, or while it
// rests) is the one reported, and the body rests on the new shape.
TEST_F(PhysicsTest, ABodyWhoseColliderIsSwappedReportsAndRestsThroughTheNewOne) {
    floor();
    auto& floorLog = engine.find("Floor")->addComponent<ContactLog>();
    GameObject& ball = sphere("ball", {0, 3, 0});
    steps(5);  // falling
    engine.destroy(*ball.getComponent<SphereCollider>());
    auto& small = ball.addComponent<SphereCollider>();
    small.setRadius(0.25f);
    steps(100);
    ASSERT_EQ(floorLog.collisions, (std::vector<std::string>{"ball"}));
    EXPECT_EQ(floorLog.collisionData[0].collider, &small);
    EXPECT_NEAR(ball.transform().position().y, 0.25f, 0.03f);

    // Swapped while resting: the new, larger one lifts the body and the floor hears it anew.
    engine.destroy(small);
    auto& box = ball.addComponent<BoxCollider>();
    box.setSize(Vec3(1.0f));
    steps(100);
    ASSERT_EQ(floorLog.collisions.size(), 2u);
    EXPECT_EQ(floorLog.collisionData[1].collider, &box);
    EXPECT_NEAR(ball.transform().position().y, 0.5f, 0.03f);
}

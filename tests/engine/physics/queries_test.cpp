// Ray casts, sphere overlaps and taps.
#include <array>

#include "physics_fixture.h"

using namespace physics_test;

TEST_F(PhysicsTest, RaycastHonoursMaskDistanceAndTriggers) {
    const int boxLayer = Layers::nameToLayer("Box");
    GameObject& near = box("near", {0, 0, 5}, {1, 1, 1}, false);
    near.setLayer(boxLayer);
    GameObject& far = box("far", {0, 0, 10}, {1, 1, 1});
    rb(far).setUseGravity(false);
    GameObject& zone = box("zone", {0, 0, 2}, {1, 1, 1}, false, true);
    GameObject& ignored = box("ignored", {0, 0, 1}, {1, 1, 1}, false);
    ignored.setLayer(Layers::nameToLayer("Ignore Raycast"));
    (void)zone;
    RaycastHit hit;

    struct Case {
        float maxDistance;
        LayerMask mask;
        QueryTriggers triggers;
        const char* expected;  // null: no hit
        float distance;
    };
    const LayerMask all = PhysicsWorld::defaultRaycastLayers();
    const Case cases[] = {
        {100, all, QueryTriggers::Collide, "zone", 1.5f},
        {100, all, QueryTriggers::Ignore, "near", 4.5f},
        {4.4f, all, QueryTriggers::Ignore, nullptr, 0},  // stops short of the box
        {100, all & ~(1u << boxLayer), QueryTriggers::Ignore, "far", 9.5f},
        {100, 1u << boxLayer, QueryTriggers::Collide, "near", 4.5f},
        {100, kAllLayers, QueryTriggers::Ignore, "ignored", 0.5f},
        {100, 0, QueryTriggers::Collide, nullptr, 0},
    };
    for (const Case& c : cases) {
        bool got = world.raycast({0, 0, 0}, {0, 0, 3}, hit, c.maxDistance, c.mask, c.triggers);
        if (!c.expected) {
            EXPECT_FALSE(got) << c.maxDistance << " " << c.mask;
            continue;
        }
        ASSERT_TRUE(got) << c.expected;
        EXPECT_EQ(hit.collider->gameObject().name(), c.expected);
        EXPECT_NEAR(hit.distance, c.distance, 1e-3f) << c.expected;
        EXPECT_NEAR(hit.point.z, c.distance, 1e-3f);
        EXPECT_NEAR(hit.normal.z, -1, 1e-4f);
    }
    ASSERT_TRUE(world.raycast({0, 0, 0}, {0, 0, 1}, hit, 100, 1u << 0, QueryTriggers::Ignore));
    EXPECT_EQ(hit.rigidbody(), &rb(far));
    // A collider that contains the origin is not hit (a beam leaving its owner's own collider).
    ASSERT_TRUE(world.raycast({0, 0, 5}, {0, 0, 1}, hit, 100, all, QueryTriggers::Ignore));
    EXPECT_EQ(hit.collider->gameObject().name(), "far");
    // A degenerate direction hits nothing.
    EXPECT_FALSE(world.raycast({0, 0, 0}, {0, 0, 0}, hit));
}

TEST_F(PhysicsTest, RaycastFindsTheColliderOfACompoundBody) {
    GameObject& body = object("body", {0, 0, 0});
    body.addComponent<Rigidbody>().setUseGravity(false);
    GameObject& left = object("left", {-2, 0, 0}, &body.transform());
    left.addComponent<BoxCollider>();
    GameObject& right = object("right", {2, 0, 0}, &body.transform());
    right.addComponent<SphereCollider>();
    RaycastHit hit;
    ASSERT_TRUE(world.raycast({2, 5, 0}, {0, -1, 0}, hit));
    EXPECT_EQ(&hit.collider->gameObject(), &right);
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);
    ASSERT_TRUE(world.raycast({-2, 5, 0}, {0, -1, 0}, hit));
    EXPECT_EQ(&hit.collider->gameObject(), &left);
}

TEST_F(PhysicsTest, OverlapSphereFillsTheBufferAndHonoursTheMask) {
    const int charLayer = Layers::nameToLayer("CharCollider");
    for (int i = 0; i < 60; ++i) {
        GameObject& o =
            sphere("c" + std::to_string(i), {float(i % 8) * 0.5f, 0, float(i / 8) * 0.5f}, 0.2f, false);
        o.setLayer(charLayer);
    }
    box("other", {1, 0, 1}, {0.5f, 0.5f, 0.5f}, false);
    std::array<Collider*, 50> buffer{};
    int n = world.overlapSphere({1.75f, 0, 1.75f}, 10, buffer, 1u << charLayer);
    EXPECT_EQ(n, 50);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(buffer[std::size_t(i)]->gameObject().layer(), charLayer);
        for (int k = 0; k < i; ++k) EXPECT_NE(buffer[std::size_t(i)], buffer[std::size_t(k)]);
    }
    std::array<Collider*, 100> big{};
    EXPECT_EQ(world.overlapSphere({1.75f, 0, 1.75f}, 10, big, 1u << charLayer), 60);
    EXPECT_EQ(world.overlapSphere({1.75f, 0, 1.75f}, 10, big), 61);
    // Exact shapes, not bounds: a sphere whose bounds touch a corner but whose surface does not.
    EXPECT_EQ(world.overlapSphere({-0.5f, 0, -0.5f}, 0.45f, big), 0);
    EXPECT_EQ(world.overlapSphere({-0.5f, 0, -0.5f}, 0.55f, big), 1);
    EXPECT_EQ(world.overlapSphere({0, 0, 0}, 1, std::span<Collider*>{}), 0);
}

TEST_F(PhysicsTest, TapsHitTheFirstColliderExceptIgnoredLayers) {
    // The camera looks down +Z from the origin; a press in the middle of the screen casts along +Z.
    engine.setMainCameraSource([](CameraView& v) {
        v = CameraView{};
        v.screenSize = {400, 800};
        return true;
    });
    GameObject& shield = box("shield", {0, 0, 3}, {1, 1, 1}, false);
    shield.setLayer(Layers::nameToLayer("Ignore Raycast"));
    auto& shieldLog = shield.addComponent<ContactLog>();
    GameObject& container = box("container", {0, 0, 6}, {1, 1, 1}, false, true);
    auto& containerLog = container.addComponent<ContactLog>();
    GameObject& back = box("back", {0, 0, 9}, {1, 1, 1}, false);
    auto& backLog = back.addComponent<ContactLog>();
    auto& backOff = back.addComponent<ContactLog>();  // a tap reaches only enabled components
    backOff.setEnabled(false);
    engine.input().pointerDown(0, {200, 400});
    engine.step(0.02f);
    engine.step(0.02f);  // held: no second tap
    engine.input().pointerUp(0, {200, 400});
    engine.step(0.02f);
    EXPECT_EQ(shieldLog.taps, 0);
    EXPECT_EQ(containerLog.taps, 1);
    EXPECT_EQ(backLog.taps, 0);
    // A press that misses everything taps nothing; a touch taps like the mouse.
    engine.input().pointerDown(0, {0, 0});
    engine.input().pointerDown(7, {200, 400});
    engine.step(0.02f);
    EXPECT_EQ(containerLog.taps, 2);
    // With the container's collider off, the press goes through to the next one.
    container.getComponent<BoxCollider>()->setEnabled(false);
    engine.input().pointerUp(7, {200, 400});
    engine.input().pointerDown(7, {200, 400});
    engine.step(0.02f);
    EXPECT_EQ(backLog.taps, 1);
    // While the game is paused (no physics steps) a collider that moved is tapped where it is now.
    engine.time().setTimeScale(0);
    back.transform().setPosition({3, 0, 9});
    engine.input().pointerUp(7, {200, 400});
    engine.input().pointerDown(7, {200, 400});
    engine.step(0.02f);
    EXPECT_EQ(backLog.taps, 1);
    CameraView cam;
    cam.screenSize = {400, 800};
    Vec3 s = cam.worldToScreenPoint({3, 0, 9});
    engine.input().pointerUp(7, {200, 400});
    engine.input().pointerDown(7, {s.x, s.y});
    engine.step(0.02f);
    EXPECT_EQ(backLog.taps, 2);
    EXPECT_EQ(backOff.taps, 0);
}

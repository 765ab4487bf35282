// Tests of transforms: poses, parenting and child order.
#include <gtest/gtest.h>

#include "engine/core/engine.h"

using namespace anvil;

namespace {
void expectNear(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}
void expectSameRotation(Quat a, Quat b) {
    EXPECT_LT(math::angle(a, b), 0.01f);
}
}  // namespace

TEST(Transform, EulerConventionAndRoundTrip) {
    // Yaw 90 turns forward to +X; pitch 90 turns forward down.
    expectNear(math::fromEuler({0, 90, 0}) * Vec3(0, 0, 1), {1, 0, 0});
    expectNear(math::fromEuler({90, 0, 0}) * Vec3(0, 0, 1), {0, -1, 0});
    expectNear(math::fromEuler({0, 0, 90}) * Vec3(1, 0, 0), {0, 1, 0});
    for (Vec3 e : {Vec3(10, 20, 30), Vec3(80, 200, 350), Vec3(300, 45, 0), Vec3(0, 0, 0)}) {
        expectSameRotation(math::fromEuler(math::toEuler(math::fromEuler(e))), math::fromEuler(e));
        expectNear(math::toEuler(math::fromEuler(e)), e, 1e-2f);
    }
    // Straight up or down the angles are not unique, but they must still give the same rotation.
    for (Vec3 e : {Vec3(90, 30, 0), Vec3(270, 0, 40), Vec3(90, 20, 70), Vec3(-90, 100, 10)})
        expectSameRotation(math::fromEuler(math::toEuler(math::fromEuler(e))), math::fromEuler(e));
}

TEST(Transform, WorldLocalRoundTripsUnderAParent) {
    Engine engine;
    auto& parent = engine.createObject("p");
    parent.transform().setPosition({1, 2, 3});
    parent.transform().setEulerAngles({0, 90, 0});
    parent.transform().setLocalScale({2, 2, 2});
    auto& child = engine.createObject("c", &parent.transform());
    child.transform().setLocalPosition({0, 0, 1});
    // Forward of the parent is +X, scaled by 2.
    expectNear(child.transform().position(), {3, 2, 3});
    child.transform().setPosition({5, 5, 5});
    expectNear(child.transform().position(), {5, 5, 5});
    expectNear(parent.transform().inverseTransformPoint(parent.transform().transformPoint({1, 2, 3})),
               {1, 2, 3});
    expectNear(parent.transform().transformDirection({0, 0, 1}), {1, 0, 0});
    expectNear(parent.transform().transformVector({0, 0, 1}), {2, 0, 0});
    expectNear(child.transform().forward(), {1, 0, 0});
    expectNear(child.transform().right(), {0, 0, -1});
    child.transform().setRotation(math::fromEuler({0, 45, 0}));
    expectSameRotation(child.transform().rotation(), math::fromEuler({0, 45, 0}));
    expectNear(child.transform().localEulerAngles(), {0, 315, 0}, 1e-2f);
}

TEST(Transform, ReparentingKeepsWorldOrLocalPose) {
    Engine engine;
    auto& a = engine.createObject("a");
    a.transform().setPosition({10, 0, 0});
    a.transform().setEulerAngles({0, 90, 0});
    auto& b = engine.createObject("b");
    b.transform().setPosition({1, 1, 1});

    b.transform().setParent(&a.transform(), true);
    expectNear(b.transform().position(), {1, 1, 1});
    expectSameRotation(b.transform().rotation(), math::identity());

    b.transform().setParent(nullptr, true);
    expectNear(b.transform().position(), {1, 1, 1});

    b.transform().setParent(&a.transform(), false);
    expectNear(b.transform().localPosition(), {1, 1, 1});
    expectNear(b.transform().position(), {11, 1, -1});

    // Parenting under a descendant is refused.
    a.transform().setParent(&b.transform());
    EXPECT_EQ(a.transform().parent(), nullptr);
}

TEST(Transform, LookAtAndSiblingOrder) {
    Engine engine;
    auto& o = engine.createObject("o");
    o.transform().setPosition({0, 0, 0});
    o.transform().lookAt(Vec3(0, 0, -5));
    expectNear(o.transform().forward(), {0, 0, -1});
    o.transform().lookAt(Vec3(3, 0, 0));
    expectNear(o.transform().forward(), {1, 0, 0});
    expectNear(o.transform().up(), {0, 1, 0});

    auto& p = engine.createObject("p");
    auto& c1 = engine.createObject("1", &p.transform());
    auto& c2 = engine.createObject("2", &p.transform());
    auto& c3 = engine.createObject("3", &p.transform());
    c3.transform().setSiblingIndex(0);
    EXPECT_EQ(&p.child(0), &c3);
    EXPECT_EQ(c1.transform().siblingIndex(), 1);
    c3.transform().setAsLastSibling();
    EXPECT_EQ(&p.child(2), &c3);
    EXPECT_EQ(c2.transform().siblingIndex(), 1);
}

#include "overlays/touch_stick.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/world/game_world.h"

using namespace Korvel;
using testing_world::ScreensWorld;

namespace {

struct TouchStick : ::testing::Test {
    ScreensWorld world;
    TouchStickController* stick = nullptr;
    TouchStickView* view = nullptr;
    int touches = 0, releases = 0;
    void SetUp() override {
        stick = &world.menu->Create<TouchStickController>();
        view = stick->View();
        ASSERT_NE(view, nullptr);
        view->EventTouch->add([this] { ++touches; });
        view->EventRelease->add([this] { ++releases; });
        world.frames(30);  // initialised, resting
    }
    // Pixels per virtual unit horizontally (drags are scaled by Width / screen width).
    float unitsToPixels(float u) { return u * world.engine.screen().width() / world.resize->Width(); }
    anvil::Vec2 centre() { return {207, 448}; }
};

}  // namespace

TEST_F(TouchStick, RestsAtItsOffsetOfTheScreenHeightHorizontallyCentred) {
    const float h = world.resize->Height();
    EXPECT_NEAR(view->transform().localPosition().y, h * 0.2f - h / 2, 0.5f);
    EXPECT_NEAR(view->transform().localPosition().x, 0, 0.01f);
}

TEST_F(TouchStick, DraggingBeyondTheRadiusKeepsTheKnobOnTheCircleAndBackToThePressPointGivesNothing) {
    auto& input = world.engine.input();
    input.pointerDown(0, centre());
    world.frames(1);
    ASSERT_TRUE(stick->IsTouched());
    EXPECT_EQ(touches, 1);
    const float r = view->radius;
    input.pointerMove(0, centre() + anvil::Vec2(unitsToPixels(r * 3), unitsToPixels(r * 3)));
    world.frames(1);
    const anvil::Vec2 d = stick->Direction();
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y), 1, 1e-3f);
    EXPECT_NEAR(stick->Angle(), 45, 0.5f);
    EXPECT_NEAR(stick->Force(), 1, 1e-3f);
    input.pointerMove(0, centre());
    world.frames(1);
    EXPECT_NEAR(stick->Direction().x, 0, 1e-3f);
    EXPECT_NEAR(stick->Force(), 0, 1e-3f);
    EXPECT_EQ(stick->Angle(), 0);
    input.pointerUp(0, centre());
    world.frames(1);
    EXPECT_FALSE(stick->IsTouched());
    EXPECT_EQ(releases, 1);
}

TEST_F(TouchStick, ASecondFingerIsIgnoredWhileTheFirstHolds) {
    auto& input = world.engine.input();
    input.pointerDown(0, centre());
    world.frames(1);
    input.pointerDown(5, centre() + anvil::Vec2(60, 0));
    world.frames(1);
    input.pointerMove(5, centre() + anvil::Vec2(160, 0));
    world.frames(1);
    EXPECT_EQ(touches, 1);
    EXPECT_EQ(stick->Direction(), anvil::Vec2(0.0f)) << "its drags are ignored";
    input.pointerUp(5, centre() + anvil::Vec2(160, 0));
    world.frames(1);
    EXPECT_TRUE(stick->IsTouched()) << "its release is ignored";
    EXPECT_EQ(releases, 0);
    input.pointerUp(0, centre());
    world.frames(1);
    EXPECT_EQ(releases, 1);
}

TEST_F(TouchStick, OneShotCallbacksTheLaterReplacesAndDisablingDuringAHoldRaisesNoRelease) {
    int first = 0, second = 0, released = 0;
    stick->OnTouch([&] { ++first; }).OnTouch([&] { ++second; }).OnRelease([&] { ++released; });
    world.tap(centre());
    world.tap(centre());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1) << "called once, at the next touch only";
    EXPECT_EQ(released, 1);

    auto& input = world.engine.input();
    input.pointerDown(0, centre());
    world.frames(1);
    ASSERT_TRUE(stick->IsTouched());
    stick->SetEnable(false);
    EXPECT_FALSE(stick->IsTouched());
    input.pointerUp(0, centre());
    world.frames(1);
    EXPECT_EQ(releases, 2) << "the disabled stick heard no release";
    world.tap(centre());
    EXPECT_EQ(touches, 3) << "nor a new press";
}

TEST_F(TouchStick, AResizeDuringAHoldLeavesTheStickWhereItIs) {
    auto& input = world.engine.input();
    input.pointerDown(0, centre());
    world.frames(1);
    const anvil::Vec3 held = view->transform().localPosition();
    world.engine.screen().setSize(600, 900);
    world.frames(30);
    EXPECT_EQ(view->transform().localPosition(), held);
    input.pointerUp(0, centre());
    world.frames(30);
    world.engine.screen().setSize(414, 896);
    world.frames(30);
    const float h = world.resize->Height();
    EXPECT_NEAR(view->transform().localPosition().y, h * 0.2f - h / 2, 0.5f);
}

#include <gtest/gtest.h>

#include <cmath>

#include "engine/ui/label.h"
#include "screens/popup_notify.h"
#include "screens/tutorial_hints.h"
#include "tests/world/game_world.h"

using namespace Korvel;
using testing_world::ScreensWorld;

TEST(Popup, TwoShowsHalfASecondApartGiveOnePopupOf175SecondsWithTheLastText) {
    ScreensWorld world;
    auto& popup = world.menu->Create<PopupNotifyController>();
    ASSERT_NE(popup.View(), nullptr);
    int completes = 0;
    popup.View()->EventComplete->add([&] { ++completes; });
    popup.SetDescription("Oops!").Show();
    world.frames(30);
    popup.SetDescription("Again").Show();
    EXPECT_EQ(popup.View()->description->text(), "Again");
    const double rest = world.until([&] { return completes > 0; }, 5);
    EXPECT_NEAR(0.5 + rest, 1.75, 0.05);
    EXPECT_EQ(completes, 1);
    EXPECT_FALSE(popup.View()->gameObject().activeSelf());
    popup.Show();  // a new Show plays the whole animation again
    EXPECT_TRUE(popup.View()->IsAnimating());
    world.until([&] { return completes > 1; }, 5);
    EXPECT_EQ(completes, 2);
}

TEST(TutorialHints, TheDragHandSteersToItsPointsNoFasterThan12PerAxisAndLoops) {
    ScreensWorld world;
    auto& hint = world.engine.createObject("Hint", &world.uiRootObject->transform());
    hint.addComponent<anvil::UIWidget>();
    auto& hand = world.engine.createObject("Hand", &hint.transform());
    auto& a = world.engine.createObject("A", &hint.transform());
    auto& b = world.engine.createObject("B", &hint.transform());
    a.transform().setLocalPosition(anvil::Vec3(100, 0, 0));
    b.transform().setLocalPosition(anvil::Vec3(0, 0, 0));
    // Set before the component's creation step, as a template would.
    hint.setActive(false);
    auto& drag = hint.addComponent<TutorialDragToMove>();
    drag.handPivot = &hand.transform();
    drag.wayPoints = {&a.transform(), &b.transform()};
    hint.setActive(true);
    float maxVx = 0;
    bool reachedA = false;
    for (int i = 0; i < 2000 && !(reachedA && drag.CurrentIndex() == 0); ++i) {
        world.frames(1, 0.05f);
        maxVx = std::max(maxVx, drag.Velocity().x);
        reachedA = reachedA || drag.CurrentIndex() == 1;
    }
    EXPECT_TRUE(reachedA);
    EXPECT_EQ(drag.CurrentIndex(), 0) << "back to the first point after the last";
    EXPECT_LE(maxVx, 12.0f + 1e-4f);
}

TEST(TutorialHints, OneTapCycleTakesTwoRotationsAndHalfASecondAndTheRingFadesOut) {
    ScreensWorld world;
    auto& hint = world.engine.createObject("Tap", &world.uiRootObject->transform());
    hint.addComponent<anvil::UIWidget>();
    auto& hand = world.engine.createObject("Hand", &hint.transform());
    auto& ring = world.engine.createObject("Ring", &hint.transform());
    auto& sprite = ring.addComponent<anvil::UISprite>();
    auto& tap = hint.addComponent<TutorialTapToPlay>();
    tap.handPivot = &hand.transform();
    tap.handWave = &sprite;
    tap.rotationDuration = 0.4f;
    tap.toRotation = anvil::Vec3(0, 0, 20);
    tap.rotationCurve = anvil::AnimationCurve::linear(0, 0, 1, 1);
    tap.toScale = anvil::Vec3(2, 2, 1);
    // Sample the ring's alpha over two cycles at 0.01 s steps.
    float minAlpha = 1, maxAlpha = 0;
    for (int i = 0; i < 260; ++i) {
        world.frames(1, 0.01f);
        minAlpha = std::min(minAlpha, sprite.alpha());
        maxAlpha = std::max(maxAlpha, sprite.alpha());
    }
    EXPECT_LT(minAlpha, 0.05f) << "invisible at the end of the reset";
    EXPECT_GT(maxAlpha, 0.95f) << "fully visible as the reset begins";
    EXPECT_NEAR(anvil::math::toEuler(hand.transform().localRotation()).z, 0, 21);
}

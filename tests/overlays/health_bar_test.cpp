#include "overlays/health_bar.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/core/camera_math.h"
#include "engine/ui/sprite.h"
#include "tests/world/game_world.h"

using namespace Korvel;
using testing_world::ScreensWorld;

namespace {

struct HealthBars : ::testing::Test {
    ScreensWorld world;
    HealthBarController* bars = nullptr;
    HealthBarView* view = nullptr;
    void SetUp() override {
        bars = &world.menu->Create<HealthBarController>();
        view = bars->View();
        ASSERT_NE(view, nullptr) << "the view template loads from the resources";
        bars->Show();
        world.frames(1);
    }
    HealthBarItem& bar(int i) { return *view->Bar(i); }
};

}  // namespace

TEST_F(HealthBars, ReleasedBarsAreHandedOutAgainLowestIndexFirstAndBadIndicesAreIgnored) {
    EXPECT_EQ(bars->RequestBar(HealthBarKind::Player), 0);
    EXPECT_EQ(bars->RequestBar(HealthBarKind::Enemy), 1);
    EXPECT_EQ(bars->RequestBar(HealthBarKind::Enemy), 2);
    bars->ReleaseBar(1);
    EXPECT_FALSE(bar(1).gameObject().activeSelf());
    EXPECT_EQ(bars->RequestBar(HealthBarKind::Player), 1);
    EXPECT_EQ(bar(1).Kind(), HealthBarKind::Player);
    EXPECT_EQ(view->Count(), 3) << "no bar was made for the reuse";
    for (int bad : {-1, 3, 100}) {
        bars->ReleaseBar(bad);
        bars->UpdateBar(bad, 0.5f, anvil::Vec3(1, 2, 0));
        bars->SetPosition(bad, anvil::Vec3(1, 2, 0));
    }
    EXPECT_EQ(view->Count(), 3);
}

TEST_F(HealthBars, FillWidthsAndTheTrailingFillCatchingUpAlongItsCurve) {
    const int i = bars->RequestBar(HealthBarKind::Enemy);
    HealthBarItem& b = bar(i);
    b.fillCurve = anvil::AnimationCurve::linear(0, 0, 1, 1);
    b.Value(0);
    EXPECT_EQ(b.fill->width(), 16) << "offset at value 0";
    b.Value(1);
    EXPECT_EQ(b.fill->width(), 184) << "offset + width at full value";

    bars->UpdateBar(i, 0.5f, anvil::Vec3(10, 20, 0));
    EXPECT_EQ(b.Position(), anvil::Vec3(10, 20, 0));
    EXPECT_EQ(b.fill->width(), 16 + 84) << "the fill shows the new value at once";
    EXPECT_EQ(b.previousFill->width(), 184) << "the trailing fill starts at the old value";
    world.frames(1, 0.125f);  // halfway through the 0.25 s catch-up
    EXPECT_NEAR(b.VisualValue(), 0.75f, 0.01f);
    world.frames(1, 0.125f);
    EXPECT_FALSE(b.IsAnimating());
    EXPECT_EQ(b.previousFill->width(), 100);

    // The same value again does not start another catch-up.
    bars->UpdateBar(i, 0.5f, anvil::Vec3(11, 20, 0));
    EXPECT_FALSE(b.IsAnimating());
    EXPECT_EQ(b.Position(), anvil::Vec3(11, 20, 0)) << "but the bar still moves";
}

TEST_F(HealthBars, APlayerBarBelowTheThresholdBlinksAndAnEnemyBarNever) {
    const int player = bars->RequestBar(HealthBarKind::Player);
    const int enemy = bars->RequestBar(HealthBarKind::Enemy);
    bars->UpdateBar(player, 0.19f, anvil::Vec3(0.0f));
    bars->UpdateBar(enemy, 0.05f, anvil::Vec3(0.0f));
    EXPECT_TRUE(bar(player).IsBlinking());
    EXPECT_FALSE(bar(enemy).IsBlinking());
    const anvil::Color rest = bar(player).defaultColor;
    ASSERT_FALSE(bar(player).blinkColors.empty());
    std::vector<anvil::Color> seen;
    for (int f = 0; f < 40; ++f) {
        world.frames(1, 0.05f);
        seen.push_back(bar(player).background->color());
    }
    EXPECT_NE(std::count(seen.begin(), seen.end(), bar(player).blinkColors[0]), 0)
        << "it steps through its colours";
    EXPECT_EQ(bar(enemy).background->color(), bar(enemy).defaultColor);
    bars->UpdateBar(player, 0.9f, anvil::Vec3(0.0f));
    EXPECT_FALSE(bar(player).IsBlinking());
    EXPECT_EQ(bar(player).background->color(), rest) << "back to its own colour above the threshold";
}

TEST_F(HealthBars, WorldPointsProjectAroundTheScreenCentreWithoutClamping) {
    // Without a camera a point maps to the centre; the projection itself is shared with the labels.
    EXPECT_EQ(bars->ConvertToUICoordinates(anvil::Vec3(5, 5, 5)), anvil::Vec3(0.0f));
    anvil::CameraView camera;
    camera.position = anvil::Vec3(0, 0, -10);
    camera.screenSize = anvil::Vec2(414, 896);
    world.engine.setMainCameraSource([camera](anvil::CameraView& out) {
        out = camera;
        return true;
    });
    EXPECT_NEAR(bars->ConvertToUICoordinates(anvil::Vec3(0, 0, 0)).x, 0, 0.5f);
    const anvil::Vec3 far = bars->ConvertToUICoordinates(anvil::Vec3(100, 0, 0));
    EXPECT_GT(far.x, 828 / 2) << "a point outside the view lands outside the visible area";
}

#include "screens/in_game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/ui/label.h"
#include "engine/ui/sprite.h"
#include "engine/ui/widget.h"
#include "shell/object_factory.h"
#include "tests/world/game_world.h"

using namespace Korvel;
using testing_world::ScreensWorld;

namespace {

struct InGame : ::testing::Test {
    ScreensWorld world;
    InGameController* ingame = nullptr;
    InGameView* view = nullptr;
    void SetUp() override {
        world.createScreens();
        ingame = Hivekit::Core::HiveEngine::Get<Menu>()->GetController<InGameController>();
        ASSERT_NE(ingame, nullptr);
        view = ingame->View();
        ASSERT_NE(view, nullptr);
        ingame->Show();
        world.frames(2);
    }
};

}  // namespace

TEST_F(InGame, TheCoinCounterCountsToItsTargetSnapsWithinHalfACoinAndIgnoresTheSameValue) {
    CashBar& cash = *view->cashBar;
    ingame->SetCashValue(100);
    EXPECT_EQ(cash.label->text(), "100");
    ingame->Cash(100.000001f);
    EXPECT_FALSE(cash.IsAnimating()) << "the same value does not start a count";
    ingame->ShowCashBar(true);
    ingame->Cash(350);
    world.frames(3);
    const float mid = cash.DisplayValue();
    EXPECT_GT(mid, 100);
    EXPECT_LT(mid, 350);
    ingame->Cash(360);  // retargets the running count
    world.until([&] { return !cash.IsAnimating(); });
    EXPECT_EQ(cash.DisplayValue(), 360);
    EXPECT_EQ(cash.label->text(), "360");
}

TEST_F(InGame, LevelProgressDrawsItsFillBetweenTheOffsetsAndRollsAcrossTheBar) {
    LevelProgress& progress = *view->levelProgress;
    ingame->CurrentLevel(4);
    ingame->NextLevel(5);
    EXPECT_EQ(progress.currentLevel->text(), "4");
    EXPECT_EQ(progress.nextLevel->text(), "5");
    ingame->LevelProgressValue(0);
    EXPECT_FLOAT_EQ(progress.fill->fillAmount(), 0.125f);
    EXPECT_FLOAT_EQ(progress.roller->transform().localPosition().x, -198);
    ingame->LevelProgressValue(1);
    EXPECT_FLOAT_EQ(progress.fill->fillAmount(), 0.875f);
    EXPECT_FLOAT_EQ(progress.roller->transform().localPosition().x, 198);
    ingame->ShowProgressBar(true).SetProgress(0.5f);
    world.until([&] { return progress.DisplayProgress() == 0.5f; }, 3);
    EXPECT_FLOAT_EQ(progress.DisplayProgress(), 0.5f) << "snaps within 0.01";
}

TEST_F(InGame, ShowingABarAgainBeforeItsHideEndsKeepsItActive) {
    ingame->ShowCashBar(true);
    world.frames(30);
    ingame->ShowCashBar(false);
    world.frames(5);
    ingame->ShowCashBar(true);
    world.frames(60);
    EXPECT_TRUE(view->cashBar->gameObject().activeSelf());
    ingame->ShowCashBar(false);
    world.frames(60);
    EXPECT_FALSE(view->cashBar->gameObject().activeSelf());
}

TEST_F(InGame, TheCashBarPositionIsTheSumOfLocalOffsetsShiftedRight) {
    const anvil::Vec3 expected = view->cashBar->transform().localPosition() +
                                 view->top->transform().localPosition() + view->transform().localPosition() +
                                 anvil::Vec3(30, 0, 0);
    EXPECT_EQ(ingame->GetCashBarPosition(), expected);
}

namespace {

// A sprite's rectangle on the screen, in pixels from the bottom-left.
struct PixelRect {
    float x0, y0, x1, y1;
};

PixelRect pixelRect(ScreensWorld& world, const anvil::UIWidget& w) {
    auto c = w.worldCorners();
    const anvil::Vec2 a = world.uiRoot->uiToScreen({c[0].x, c[0].y});
    const anvil::Vec2 b = world.uiRoot->uiToScreen({c[2].x, c[2].y});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

anvil::UISprite* spriteAt(anvil::GameObject& root, const std::string& pathEnd) {
    for (anvil::UISprite* s : root.getComponentsInChildren<anvil::UISprite>(true)) {
        const std::string p = s->gameObject().path();
        if (p.size() >= pathEnd.size() && p.compare(p.size() - pathEnd.size(), pathEnd.size(), pathEnd) == 0)
            return s;
    }
    return nullptr;
}

}  // namespace

class CashBarPlace : public testing::TestWithParam<std::pair<int, int>> {};

// After Claim the coin counter shows beside the debriefing's level plate: at the phone's size and
// in landscape it stays clear of that plate and of the screen's edges.
TEST_P(CashBarPlace, ClearOfTheLevelPlateAndTheScreenEdges) {
    ScreensWorld world;
    const auto [width, height] = GetParam();
    world.engine.screen().setSize(width, height);
    world.uiRoot->setMinTextPixels(19.7f);
    world.createScreens();
    auto* ingame = Hivekit::Core::HiveEngine::Get<Menu>()->GetController<InGameController>();
    ASSERT_NE(ingame, nullptr);
    ingame->Show();
    ingame->SetCashValue(1250).ShowCashBar(true);
    anvil::Transform* debriefing = nullptr;
    if (auto* w = ObjectFactory::Create<anvil::UIWidget>("UI/DebriefingView/DebriefingView",
                                                         &world.uiRoot->transform()))
        debriefing = &w->transform();
    ASSERT_NE(debriefing, nullptr);
    world.frames(90);  // the counter has slid in
    anvil::UIModule::of(world.engine).layout(world.engine);
    anvil::GameObject& cash = ingame->View()->cashBar->gameObject();
    anvil::UISprite* coin = spriteAt(cash, "Container/Coin");
    anvil::UISprite* plate = spriteAt(cash, "Container/Plate");
    anvil::UISprite* levelPlate = spriteAt(debriefing->gameObject(), "Top/Plate");
    ASSERT_TRUE(coin && plate && levelPlate);
    const PixelRect c = pixelRect(world, *coin), p = pixelRect(world, *plate),
                    l = pixelRect(world, *levelPlate);
    constexpr float kMargin = 6;  // pixels between the counter and the screen's edges
    for (const PixelRect& r : {c, p}) {
        EXPECT_GE(r.x0, kMargin);
        EXPECT_LE(r.y1, float(height) - kMargin);
    }
    EXPECT_LE(std::max(c.x1, p.x1), l.x0 - 4) << "the counter runs under the level plate";
}

INSTANTIATE_TEST_SUITE_P(Screens, CashBarPlace, testing::Values(std::pair{414, 896}, std::pair{896, 414}),
                         [](const testing::TestParamInfo<std::pair<int, int>>& info) {
                             return std::to_string(info.param.first) + "x" +
                                    std::to_string(info.param.second);
                         });

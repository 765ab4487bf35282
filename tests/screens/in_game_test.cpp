#include "screens/in_game.h"

#include <gtest/gtest.h>

#include "engine/ui/label.h"
#include "engine/ui/sprite.h"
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

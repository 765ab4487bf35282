#include "overlays/flying_labels.h"

#include <gtest/gtest.h>

#include "engine/ui/label.h"
#include "tests/world/game_world.h"

using namespace Korvel;
using testing_world::ScreensWorld;

namespace {

struct FlyingLabels : ::testing::Test {
    ScreensWorld world;
    FlyingLabelsController* labels = nullptr;
    void SetUp() override {
        labels = &world.menu->Create<FlyingLabelsController>();
        ASSERT_NE(labels->View(), nullptr);
        world.frames(1);
    }
    std::vector<FlyingLabel*> visible(std::string_view kind) {
        std::vector<FlyingLabel*> out;
        for (auto& l : labels->Pool())
            if (l && l->IsVisible() && l->kind == kind) out.push_back(l.get());
        return out;
    }
};

}  // namespace

TEST_F(FlyingLabels, PoolsAreMadeUpFrontPerKind) {
    int coins = 0, defaults = 0;
    for (auto& l : labels->Pool()) {
        EXPECT_FALSE(l->gameObject().activeSelf());
        (l->kind == "Coin" ? coins : defaults)++;
    }
    EXPECT_EQ(defaults, 10);
    EXPECT_EQ(coins, 5);
}

TEST_F(FlyingLabels, NumbersCloseInXYMergeAddOrReplaceAndDepthNeverSeparates) {
    struct Case {
        FlyingLabelsController::ValueMode mode;
        anvil::Vec3 second;
        int labelsShown;
        int shownValue;
    };
    const Case cases[] = {
        {FlyingLabelsController::ValueMode::Add, {0.5f, 0, 0}, 1, 8},
        {FlyingLabelsController::ValueMode::Replace, {0, 0.5f, 0}, 1, 3},
        {FlyingLabelsController::ValueMode::Add, {0, 0, 40}, 1, 8},  // only Z differs: near
        {FlyingLabelsController::ValueMode::Add, {2, 0, 0}, 2, 3},
    };
    for (const Case& c : cases) {
        world.frames(200);  // every label back in its pool
        ASSERT_TRUE(visible("Default").empty());
        labels->SpawnLabel(5, anvil::Vec3(0.0f), LabelKind::Default, c.mode);
        world.frames(10);
        labels->SpawnLabel(3, c.second, LabelKind::Default, c.mode);
        auto shown = visible("Default");
        ASSERT_EQ(static_cast<int>(shown.size()), c.labelsShown);
        EXPECT_EQ(shown.back()->Value(), c.shownValue);
        EXPECT_EQ(shown.back()->Caption(), "+" + std::to_string(c.shownValue));
    }
}

TEST_F(FlyingLabels, AFullPoolDropsTheSpawnWithAWarningNamingTheKind) {
    anvil::ScopedLogCapture capture;
    for (int i = 0; i < 6; ++i) labels->SpawnLabel(1, anvil::Vec3(float(i) * 3, 0, 0), LabelKind::Coin, {});
    EXPECT_EQ(visible("Coin").size(), 5u);
    EXPECT_TRUE(capture->contains("Can't spawn label `Coin`"));
    labels->SpawnLabel("hello", anvil::Vec3(0.0f), "Nothing");
    EXPECT_TRUE(capture->contains("Can't spawn label `Nothing`"));
}

TEST_F(FlyingLabels, ALabelRisesThroughItsLifeAndFadeThenLeavesTheNodeList) {
    for (auto& l : labels->Pool()) {
        l->initialLifeTime = 1;
        l->flyingSpeed = 10;
    }
    labels->SpawnLabel(7, anvil::Vec3(0.0f));
    FlyingLabel* label = visible("Default").front();
    const float y0 = label->transform().localPosition().y;
    EXPECT_EQ(labels->MovingCount(), 1);
    world.until([&] { return labels->MovingCount() == 0; }, 5);
    EXPECT_FALSE(label->IsVisible());
    EXPECT_TRUE(label->IsFree());
    EXPECT_FALSE(label->gameObject().activeSelf());
    EXPECT_NEAR(label->transform().localPosition().y - y0, 20, 1.0f) << "1 s of life and 1 s of fade at 10/s";
}

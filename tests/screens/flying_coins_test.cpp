#include "screens/flying_coins.h"

#include <gtest/gtest.h>

#include "tests/world/game_world.h"

using namespace Korvel;
using testing_world::ScreensWorld;

namespace {

struct FlyingCoins : ::testing::Test {
    ScreensWorld world;
    FlyingCoinsController* coins = nullptr;
    int spawned = 0, collected = 0, completed = 0;
    std::vector<int> completedAt;  // coins collected when the completion ran
    void SetUp() override {
        coins = &world.menu->Create<FlyingCoinsController>();
        ASSERT_NE(coins->View(), nullptr);
        coins->EventCoinSpawn.add([this] { ++spawned; });
        coins->EventCoinCollect.add([this] { ++collected; });
        world.frames(1);
    }
};

}  // namespace

TEST_F(FlyingCoins, ABurstOf25RaisesSpawnAndCollect25TimesThenTheCompletionOnceAndReusesThePool) {
    ASSERT_EQ(coins->Pool().size(), 25u);
    for (int burst = 1; burst <= 2; ++burst) {
        coins
            ->OnComplete([this] {
                ++completed;
                completedAt.push_back(collected);
            })
            .SpawnCoins(25, anvil::Vec3(0, -100, 0), anvil::Vec3(-250, 820, 0));
        EXPECT_EQ(coins->FlyingCount(), 25);
        world.until([&] { return completed == burst; });
        world.frames(30);
        EXPECT_EQ(spawned, 25 * burst);
        EXPECT_EQ(collected, 25 * burst);
        EXPECT_EQ(completed, burst);
        EXPECT_EQ(coins->FlyingCount(), 0);
        EXPECT_EQ(coins->Pool().size(), 25u) << "the pool is reused";
        for (auto& c : coins->Pool()) EXPECT_TRUE(c->IsFree());
    }
    EXPECT_EQ(completedAt, (std::vector<int>{25, 50})) << "each completion right after its burst's last coin";
}

TEST_F(FlyingCoins, ABiggerBurstGrowsThePoolForGoodAndASecondBurstResetsTheCount) {
    coins->OnComplete([this] { ++completed; }).SpawnCoins(30, anvil::Vec3(0.0f), anvil::Vec3(0, 500, 0));
    EXPECT_EQ(coins->Pool().size(), 30u);
    world.frames(5);
    coins->SpawnCoins(3, anvil::Vec3(0.0f), anvil::Vec3(0, 500, 0));
    EXPECT_EQ(coins->Outstanding(), 3);
    world.until([&] { return completed == 1; });
    EXPECT_EQ(completed, 1);
    EXPECT_LE(collected, 33) << "the callback fires once three further coins arrived";
    EXPECT_GE(collected, 3);
    EXPECT_EQ(coins->Pool().size(), 33u);
}

TEST_F(FlyingCoins, ACoinWhoseDelayRunsOutIsDrawnAtItsStartThatFrameAndMovesTheNext) {
    FlyingCoin& coin = *coins->Pool().front();
    coin.spawnRandomness = 0;
    coin.spawnDelay = 0.1f;
    coin.spawnCurve = anvil::AnimationCurve::linear(0, 0, 1, 1);
    coin.Spawn(anvil::Vec3(10, 20, 0), anvil::Vec3(0, 500, 0));
    coin.UpdateLogic(0.05f);
    EXPECT_EQ(coin.CurrentState(), FlyingCoin::State::Delay);
    coin.UpdateLogic(0.05f);
    EXPECT_EQ(coin.CurrentState(), FlyingCoin::State::Spawn);
    EXPECT_EQ(coin.transform().localPosition(), anvil::Vec3(10, 20, 0));
    coin.UpdateLogic(0.1f);
    EXPECT_NE(coin.transform().localPosition(), anvil::Vec3(10, 20, 0));
}

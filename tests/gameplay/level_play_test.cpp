// Levels played through the engine's input: presses at the screen point of an enemy fire
// Firestorm at it; the enemy burns and dies, its stay point releases and the player walks on to
// the finish; an enemy left alone reaches the player and the level is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "engine/core/layers.h"
#include "game/game.h"
#include "gameplay/enemy/blow_up.h"
#include "gameplay/enemy/fire_effect_toggler.h"
#include "gameplay/interfaces/hit_interfaces.h"
#include "gameplay/player/cross_chair.h"
#include "gameplay/player/movement.h"
#include "gameplay/props/box.h"
#include "gameplay/props/explosion_barrel.h"
#include "gameplay/waypoints/point.h"
#include "gameplay/weapons/base_projectile.h"
#include "gameplay/weapons/base_weapon.h"
#include "gameplay/weapons/object_pool.h"
#include "tests/world/game_world.h"

using namespace testing_world;
using Korvel::GameState;

namespace {

struct LevelPlay : ::testing::Test {
    LevelWorld world;
    Player::Movement* player = nullptr;
    Core::GameStateHandler* state = nullptr;

    void SetUp() override {
        ASSERT_EQ(world.load("Level1"), "");
        world.frames(2);
        state = world.state();
        player = world.engine.findObjectOfType<Player::Movement>();
        ASSERT_TRUE(state && player);
    }
    Waypoints::Point* point(int routeIndex) { return player->_waypoints[std::size_t(routeIndex)].get(); }
    // The player stands at a point when its tween has brought it there.
    bool atPoint(int routeIndex) {
        return glm::distance(player->transform().position(), point(routeIndex)->transform().position()) <
               0.05f;
    }
    // Fires at the nearest living enemy of the current stay point until none is left.
    bool clearPoint(int routeIndex, double limit = 20) {
        Waypoints::Point* p = point(routeIndex);
        const double start = world.engine.time().time();
        while (p->RemainingEnemies() > 0 && world.engine.time().time() - start < limit) {
            Enemy::Enemy* target = nullptr;
            float best = 1e9f;
            for (auto& ref : p->_enemiesRelatedToPoint) {
                Enemy::Enemy* e = ref.get();
                if (!e || e->IsDead()) continue;
                float d = glm::distance(e->transform().position(), player->transform().position());
                if (d < best) best = d, target = e;
            }
            if (!target) break;
            world.pressAt(LevelWorld::chest(*target));
            world.frames(16);
        }
        return p->RemainingEnemies() == 0;
    }
};

}  // namespace

TEST_F(LevelPlay, TheFirstPressStartsTheWalkAndOnlyTheWalk) {
    auto& pool = Core::GameplayPool::of(world.engine);
    world.seconds(1);
    EXPECT_EQ(state->GetGameState(), GameState::LevelStarted);
    EXPECT_FALSE(player->Started()) << "nobody walks before the first press";
    EXPECT_EQ(pool.CopiesMade(), 0u);

    world.press({207, 448});
    EXPECT_EQ(state->GetGameState(), GameState::LevelInProgress);
    EXPECT_TRUE(player->Started());
    EXPECT_EQ(pool.CopiesMade(), 0u) << "the starting press does not also shoot";
    auto* crosshair = world.engine.findObjectOfType<Korvel::CrossChair>();
    ASSERT_NE(crosshair, nullptr);
    EXPECT_FALSE(crosshair->Animating()) << "nor kick the crosshair";
    world.press({207, 448});
    EXPECT_EQ(pool.CopiesMade(), 1u) << "the next press fires";
    EXPECT_TRUE(crosshair->Animating()) << "and the crosshair kicks out with the shot";
    world.seconds(0.5);
    EXPECT_FALSE(crosshair->Animating()) << "then settles back";
    EXPECT_EQ(state->GetGameState(), GameState::LevelInProgress);
}

TEST_F(LevelPlay, AnEnemyHitByFirestormBurnsDiesAndItsPointLetsThePlayerOn) {
    world.press({207, 448});
    ASSERT_TRUE(world.until([&] { return atPoint(0); }, 5)) << "the player walks to the first stay point";
    world.seconds(1);
    EXPECT_TRUE(atPoint(0)) << "and stays while its enemies live";
    Waypoints::Point* p = point(0);
    ASSERT_GE(p->RemainingEnemies(), 1u);
    Enemy::Enemy* target = p->_enemiesRelatedToPoint[0].get();
    ASSERT_TRUE(target);
    anvil::Ref<anvil::GameObject> targetObject(&target->gameObject());
    auto* fire = target->gameObject().getComponent<Enemy::FireEffectToggler>();

    // Shots at its chest until one lands.
    for (int i = 0; i < 6 && !target->IsDead(); ++i) {
        world.pressAt(LevelWorld::chest(*target));
        world.until([&] { return target->IsDead(); }, 0.6);
    }
    ASSERT_TRUE(target->IsDead()) << "Firestorm kills what it hits";
    EXPECT_TRUE(fire->Fired()) << "it burns";
    EXPECT_EQ(target->gameObject().layer(), anvil::Layers::nameToLayer("DeadEnemy"));
    auto* puppet = target->_puppet.get();
    ASSERT_TRUE(puppet);
    EXPECT_TRUE(puppet->isDead()) << "the body goes limp";
    world.seconds(2.1);
    EXPECT_FALSE(targetObject) << "the dead enemy is removed 2 s after its death";

    ASSERT_TRUE(clearPoint(0));
    EXPECT_TRUE(p->CanMoveToNextPoint()) << "the last death releases the point";
    const anvil::Vec3 before = player->transform().position();
    world.seconds(1.5);
    EXPECT_GT(glm::distance(player->transform().position(), before), 1.0f) << "the player walks on";
}

TEST_F(LevelPlay, ClearingEveryStayPointReachesTheFinishAndCompletesTheLevel) {
    world.press({207, 448});
    for (int i = 0; i + 1 < int(player->_waypoints.size()); ++i) {
        ASSERT_TRUE(world.until([&] { return player->CurrentPoint() == i; }, 10)) << i;
        if (point(i)->RemainingEnemies() > 0) {
            ASSERT_TRUE(world.until([&] { return atPoint(i); }, 5)) << i;
            ASSERT_TRUE(clearPoint(i)) << "stay point " << i;
        }
        ASSERT_EQ(state->GetGameState(), GameState::LevelInProgress) << "no enemy got through at " << i;
    }
    ASSERT_TRUE(world.until([&] { return state->GetGameState() == GameState::LevelCompleted; }, 10));
    // The level bar filled along the walk, never going back.
    const auto& fed = world.screens.progress;
    ASSERT_GT(fed.size(), 10u);
    EXPECT_TRUE(std::is_sorted(fed.begin(), fed.end()));
    EXPECT_GT(fed[fed.size() / 2], 0.2f);
    EXPECT_LT(fed[fed.size() / 2], 0.8f);
    world.seconds(0.5);
    // The stick and the bars of play go at the finish; the debriefing follows a quarter second later.
    EXPECT_EQ(world.screens.names(), (std::vector<std::string>{"DisableTouchStick", "HideInLevelControls",
                                                               "HideInLevelControls", "ShowDebriefing"}));
    EXPECT_NEAR(world.screens.timeOf("ShowDebriefing") - world.screens.timeOf("DisableTouchStick"), 0.25,
                0.03);
    EXPECT_FLOAT_EQ(world.screens.lastProgress, 1.0f) << "the level bar is full at the finish";

    // Presses after the end fire nothing.
    auto& pool = Core::GameplayPool::of(world.engine);
    const std::size_t free = pool.FreeCount(), made = pool.CopiesMade();
    world.seconds(3);
    world.press({207, 448});
    world.press({100, 300});
    EXPECT_EQ(pool.CopiesMade(), made);
    EXPECT_GE(pool.FreeCount(), free) << "no shot left the pool";
}

TEST_F(LevelPlay, AnEnemyLeftAloneReachesThePlayerAndTheLevelIsLost) {
    world.press({207, 448});
    ASSERT_TRUE(world.until([&] { return state->GetGameState() == GameState::PlayerDied; }, 30))
        << "an enemy walks up to the player";
    world.seconds(1);
    EXPECT_EQ(world.screens.names(),
              (std::vector<std::string>{"DisableTouchStick", "HideInLevelControls", "ShowGameOver"}));
    EXPECT_NEAR(world.screens.timeOf("ShowGameOver") - world.screens.timeOf("HideInLevelControls"), 0.5,
                0.03);

    // Nothing fires after the end, and the enemies stop chasing.
    auto& pool = Core::GameplayPool::of(world.engine);
    const std::size_t made = pool.CopiesMade();
    Enemy::Enemy* e = world.livingEnemies().front();
    const anvil::Vec3 at = e->transform().position();
    world.pressAt(LevelWorld::chest(*e));
    world.seconds(1);
    EXPECT_EQ(pool.CopiesMade(), made);
    EXPECT_LT(glm::distance(e->transform().position(), at), 0.01f);
}

TEST_F(LevelPlay, ABarrelsBurstThrowsTheCratesAndEnemiesAroundIt) {
    world.press({207, 448});
    ASSERT_TRUE(world.until([&] { return atPoint(0); }, 5));
    auto* barrel = world.engine.findObjectOfType<Props::ExplosionBarrel>();
    ASSERT_TRUE(barrel);
    anvil::Ref<anvil::GameObject> barrelObject(&barrel->gameObject());
    const anvil::Vec3 centre = barrel->transform().position();
    std::vector<anvil::Ref<Enemy::Enemy>> near;
    for (auto* e : world.livingEnemies())
        if (glm::distance(e->transform().position(), centre) < 4.0f) near.emplace_back(e);
    std::vector<Props::Box*> crates;
    for (auto* b : world.engine.findObjectsOfType<Props::Box>())
        if (glm::distance(b->transform().position(), centre) < 4.5f) crates.push_back(b);
    ASSERT_FALSE(crates.empty()) << "the level stands crates by the barrel";

    for (int i = 0; i < 4 && !barrel->Exploded(); ++i) {
        world.pressAt(centre + anvil::Vec3(0, 0.7f, 0));
        world.until([&] { return barrel->Exploded(); }, 0.6);
    }
    ASSERT_TRUE(barrel->Exploded());
    world.frames(3);
    for (auto* b : crates) EXPECT_GT(glm::length(b->Body()->velocity()), 1.0f) << b->gameObject().name();
    for (auto& e : near)
        if (e) {
            EXPECT_TRUE(e->IsDead()) << e->gameObject().name() << " is thrown and dies";
        }

    // It bursts once: a second shot, or a beam resting on it every frame, throws nothing again and
    // raises no second burst for the camera's shake and the heads that react to it.
    Enemy::BlowUpPartsController* burst = barrel->_blowUpPartsController.get();
    ASSERT_TRUE(burst);
    int bursts = 0;
    burst->BlewUp->add([&] { ++bursts; });
    for (auto* b : crates) {
        b->Body()->setVelocity({0, 0, 0});
        b->Body()->setAngularVelocity({0, 0, 0});
    }
    for (int i = 0; i < 3; ++i) {
        static_cast<Interfaces::IBlowable*>(barrel)->Explode();
        world.frames(1);
    }
    EXPECT_EQ(bursts, 0) << "no second burst";
    for (auto* b : crates)
        EXPECT_LT(glm::length(b->Body()->velocity()), 1.0f)
            << b->gameObject().name() << " is not thrown again";
    world.seconds(1.2);
    EXPECT_FALSE(barrelObject) << "the burst barrel is gone";
}

// The real start-up (the game root in the start scene, no crafting station) brings the player into
// Level 1 with Firestorm in hand; the level is played to its finish through presses.
TEST(GamePath, TheGameRootLoadsTheLevelWithFirestormInHandAndItPlaysToTheFinish) {
    Korvel::Game::ForceSkipCrafting(true);
    LevelWorld world(false);
    ASSERT_EQ(world.load("Start"), "");
    Player::Movement* player = nullptr;
    for (int i = 0; i < 4000 && !(player = world.engine.findObjectOfType<Player::Movement>()); ++i) {
        world.engine.step(LevelWorld::kDt);
        std::this_thread::yield();
    }
    ASSERT_TRUE(player) << "the level came in";
    world.seconds(1.5);  // the cover fades
    auto* weapon = world.engine.findObjectOfType<Weapons::Firestorm::FirestormWeapon>();
    ASSERT_TRUE(weapon) << "Firestorm in hand";
    Core::GameStateHandler* state = world.state();
    ASSERT_TRUE(state);
    EXPECT_EQ(weapon->GameStateHandlerForWeapon(), state) << "handed the level's state by the receiver";

    world.press({207, 448});
    ASSERT_EQ(state->GetGameState(), GameState::LevelInProgress);
    const double start = world.engine.time().time();
    while (state->GetGameState() == GameState::LevelInProgress && world.engine.time().time() - start < 90) {
        Enemy::Enemy* target = nullptr;
        float best = 22;
        for (auto* e : world.livingEnemies()) {
            const float d = glm::distance(e->transform().position(), player->transform().position());
            if (d < best) best = d, target = e;
        }
        if (target) world.pressAt(LevelWorld::chest(*target));
        world.frames(14);
    }
    EXPECT_EQ(state->GetGameState(), GameState::LevelCompleted);
    Korvel::Game::ForceSkipCrafting(false);
}

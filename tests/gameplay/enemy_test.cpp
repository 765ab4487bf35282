// Enemies built from the real templates around a player: chasing (reach, height, turn), killing
// the player, slowing down, burning and dying, and what their death tells the rest of the level.
#include <gtest/gtest.h>

#include "engine/anim/animator.h"
#include "engine/physics/collider.h"
#include "gameplay/chase/enemy_movement.h"
#include "gameplay/chase/player_killer.h"
#include "gameplay/enemy/fire_effect_toggler.h"
#include "gameplay/enemy/scale_up_freeze_objects.h"
#include "gameplay/level_state/triggers.h"
#include "gameplay/player/movement.h"
#include "gameplay/waypoints/point.h"
#include "tests/world/game_world.h"

using namespace testing_world;
using Korvel::GameState;

namespace {

struct Enemies : ::testing::Test {
    LevelWorld world;
    anvil::ContentErrors errors;
    std::shared_ptr<anvil::GameObject> grunt = world.db.loadTemplate("templates/Enemies/Grunt", errors);
    anvil::GameObject* playerObject = nullptr;
    Core::GameStateHandler* state = nullptr;

    void SetUp() override {
        ASSERT_TRUE(grunt) << anvil::joinErrors(errors);
        playerObject = &world.engine.createObject("Player");
        auto& movement = playerObject->addComponent<Player::Movement>();
        anvil::GameObject& s = world.engine.createObject("Level State");
        state = &s.addComponent<Core::GameStateHandler>();
        state->_playerMovement = anvil::Ref(&movement);
        world.frames(1);
        state->SetGameStateForTest(GameState::LevelInProgress);
    }
    Enemy::Enemy& spawn(anvil::Vec3 at, float reach = 30) {
        anvil::GameObject& o = world.engine.instantiate(*grunt, at, anvil::math::fromEuler({0, 180, 0}));
        auto* m = o.getComponent<Enemy::EnemyMovement>();
        m->_gameStateHandler = anvil::Ref(state);
        m->_distanceToStartWalk = reach;
        o.getComponent<Enemy::PlayerKiller>()->_gameStateHandler = anvil::Ref(state);
        return *o.getComponent<Enemy::Enemy>();
    }
};

}  // namespace

TEST_F(Enemies, TheyChaseOnlyWithinReachAtTheirOwnHeightAndOnlyInPlay) {
    struct Row {
        float distance, reach;
        bool chases;
    };
    for (Row row : {Row{10, 10, false}, Row{10, 10.5f, true}, Row{10, 30, true}}) {
        Enemy::Enemy& e = spawn({0, 0.5f, row.distance}, row.reach);  // on a ledge half a unit up
        world.seconds(0.5);
        const float moved = row.distance - e.transform().position().z;
        EXPECT_EQ(moved > 0.3f, row.chases) << "reach " << row.reach << " moved " << moved;
        EXPECT_NEAR(e.transform().position().y, 0.5f, 1e-3f) << "it keeps its starting height";
        world.engine.destroy(e.gameObject());
        world.frames(1);
    }
    Enemy::Enemy& e = spawn({0, 0, 10});
    state->SetGameStateForTest(GameState::LevelCompleted);
    const anvil::Vec3 at = e.transform().position();
    world.seconds(0.5);
    EXPECT_LT(glm::distance(e.transform().position(), at), 1e-3f) << "no chase once the level is over";
}

TEST_F(Enemies, OneReachingThePlayerEndsTheLevelOnceEvenWithTwoInTheSameFrame) {
    spawn({1.9f, 1.0f, 0});  // a unit above, 1.9 away: height does not count
    spawn({-1.9f, 1.0f, 0});
    Enemy::Enemy& far = spawn({0, 0, 2.0f}, 0.5f);  // exactly 2 away: not yet
    (void)far;
    world.frames(2);
    EXPECT_EQ(state->GetGameState(), GameState::PlayerDied);
    world.seconds(1);
    EXPECT_EQ(world.screens.names(),
              (std::vector<std::string>{"DisableTouchStick", "HideInLevelControls", "ShowGameOver"}));
}

TEST_F(Enemies, AtExactlyTheKillDistanceThePlayerLives) {
    Enemy::Enemy& e = spawn({0, 0, Enemy::PlayerKiller::kKillDistance}, 0.5f);
    world.seconds(0.5);
    EXPECT_EQ(state->GetGameState(), GameState::LevelInProgress);
    EXPECT_TRUE(e.gameObject().getComponent<Enemy::PlayerKiller>()->CanKillPlayer());
}

TEST_F(Enemies, SlowDownsStepTheSpeedAndTheAnimationTogether) {
    Enemy::Enemy& e = spawn({0, 0, 20});
    auto* move = e.gameObject().getComponent<Enemy::EnemyMovement>();
    auto& freezer = e.gameObject().addComponent<Enemy::ScaleUpFreezeObjects>();
    move->_freezer = anvil::Ref(&freezer);
    move->setEnabled(false);  // subscribes again with the freezer
    move->setEnabled(true);
    auto* animator = e.gameObject().getComponent<anvil::Animator>();
    std::vector<float> heard;
    move->SpeedSlowed->add([&](float s) { heard.push_back(s); });
    freezer.Freeze();
    EXPECT_FLOAT_EQ(move->Speed(), 1.0f) << "a speed above 1 drops to at most 1 at once";
    for (int i = 0; i < 99; ++i) freezer.Freeze();
    EXPECT_NEAR(move->Speed(), 0.01f, 1e-4f);
    freezer.Freeze();
    freezer.Freeze();
    EXPECT_FLOAT_EQ(move->Speed(), 0.0f) << "never below 0";
    EXPECT_FLOAT_EQ(heard.back(), 0.0f);
    EXPECT_FLOAT_EQ(animator->speed(), 0.0f) << "the animation slows with it";
}

TEST_F(Enemies, FireBurnsShakesBrieflyKillsAndTheBodyGoesTwoSecondsLater) {
    Enemy::Enemy& e = spawn({0, 0, 20}, 1);
    anvil::Ref<anvil::GameObject> body(&e.gameObject());
    auto* fire = e.gameObject().getComponent<Enemy::FireEffectToggler>();
    int died = 0;
    e.Died->add([&](Enemy::Enemy*) { ++died; });
    world.frames(2);
    const anvil::Vec3 rest = e.transform().localPosition();
    fire->Fire();
    EXPECT_TRUE(e.IsDead());
    EXPECT_EQ(died, 1);
    EXPECT_EQ(e._puppet.get()->pinWeight(), 0.0f);
    for (auto& f : fire->_fireEffect)
        EXPECT_TRUE(f.get()->gameObject().activeInHierarchy()) << "the flames show";
    fire->Fire();
    EXPECT_EQ(died, 1) << "a second Fire() does nothing";
    world.seconds(0.2);
    EXPECT_TRUE(fire->Shaking());
    world.seconds(0.1);
    EXPECT_FALSE(fire->Shaking()) << "the shake lasts shakeDuration / decreaseFactor = 0.25 s";
    EXPECT_LT(glm::distance(e.transform().localPosition(), rest), 1e-4f) << "and ends at rest";
    world.seconds(1.6);
    EXPECT_TRUE(body);
    world.seconds(0.2);
    EXPECT_FALSE(body) << "destroyed 2 s after the fire";
    EXPECT_EQ(died, 2) << "Died again when the object goes";
}

TEST_F(Enemies, AKillZoneTakesEnemiesAndCratesAndTheirPointStillLetsThePlayerGo) {
    Enemy::Enemy& e = spawn({0, 0, 20});  // walks toward the player, into the zone
    anvil::GameObject& p = world.engine.createObject("Point");
    p.setActive(false);  // configured before it comes alive, as a loaded scene is
    auto& point = p.addComponent<Waypoints::Point>();
    point._enemiesRelatedToPoint.emplace_back(&e);
    point.ShouldStayOnPoint = true;
    p.setActive(true);
    world.frames(1);
    ASSERT_FALSE(point.CanMoveToNextPoint());
    anvil::GameObject& zone = world.engine.createObject("Kill Zone");
    zone.transform().setPosition({0, 1, 17});
    zone.addComponent<anvil::BoxCollider>().setSize({4, 4, 4});
    zone.getComponent<anvil::BoxCollider>()->setIsTrigger(true);
    zone.addComponent<Core::DeathCollider>();
    anvil::Ref<anvil::GameObject> enemy(&e.gameObject());
    world.seconds(2);
    EXPECT_FALSE(enemy) << "the zone destroys the enemy";
    EXPECT_TRUE(point.CanMoveToNextPoint()) << "an enemy destroyed by the kill zone releases its point";
}

// The level content rules: a level scene that lacks what the gameplay needs is reported with its
// file, object and field; the real levels pass.
#include "gameplay/content_rules.h"

#include <gtest/gtest.h>

#include "engine/content/validator.h"
#include "gameplay/level_state/triggers.h"
#include "gameplay/player/movement.h"
#include "gameplay/waypoints/point.h"
#include "tests/world/game_world.h"

using namespace testing_world;

namespace {

std::string check(const std::vector<std::unique_ptr<anvil::GameObject>>& roots) {
    anvil::ContentErrors errors;
    Korvel::CheckLevelScene("scenes/Broken.scene.json", roots, errors);
    return anvil::joinErrors(errors);
}

}  // namespace

TEST(LevelContentRules, ALevelWithoutPlayerStayEnemiesOrRagdollIsReportedByObject) {
    std::vector<std::unique_ptr<anvil::GameObject>> roots;
    auto stage = std::make_unique<anvil::GameObject>("Stage");
    stage->createChild("Level State").addComponent<Core::GameStateHandler>();
    auto& wp = stage->createChild("Waypoint 1").addComponent<Waypoints::Point>();
    wp.ShouldStayOnPoint = true;
    stage->createChild("Grunt").addComponent<Enemy::Enemy>();
    roots.push_back(std::move(stage));
    const std::string text = check(roots);
    for (const char* expected :
         {"scenes/Broken.scene.json: object \"Stage/Level State\", field "
          "\"GameStateHandler._playerMovement\": no player",
          "object \"Stage/Waypoint 1\", field \"Point._enemiesRelatedToPoint\": a stay point without enemies",
          "object \"Stage/Grunt\", field \"Enemy._puppet\": an enemy without a ragdoll controller",
          "no Finish trigger", "no player (no Movement component)"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

TEST(LevelContentRules, ScenesWithoutGameplayAreLeftAloneAndTheRealLevelsPass) {
    std::vector<std::unique_ptr<anvil::GameObject>> roots;
    roots.push_back(std::make_unique<anvil::GameObject>("UI Root"));
    EXPECT_EQ(check(roots), "");
    anvil::ValidationReport report = anvil::validateContent("assets", registry());
    for (auto& e : report.errors) ADD_FAILURE() << e.text();
}

TEST(LevelContentRules, ABrokenLevelIsLoggedAndPlaysOnWithoutHanging) {
    // Loaded as a scene is: a player whose route has a missing point, a stay point nothing can
    // release, an enemy without a ragdoll and without a level state.
    LevelWorld world;
    anvil::ScopedLogCapture log;
    auto& e = world.engine;
    anvil::GameObject& root = e.createObject("Broken Level");
    root.setActive(false);
    auto& movement = e.createObject("Player", &root.transform()).addComponent<Player::Movement>();
    anvil::GameObject& enemyObject = e.createObject("Grunt", &root.transform());
    enemyObject.addComponent<Enemy::Enemy>();
    anvil::GameObject& wpObject = e.createObject("Waypoint", &root.transform());
    wpObject.transform().setPosition({0, 0, 6});
    auto& wp = wpObject.addComponent<Waypoints::Point>();
    wp.ShouldStayOnPoint = true;
    wp.TimeToWait = 0.2f;
    movement._waypoints = {nullptr, anvil::Ref(&wp)};
    e.createObject("Level State", &root.transform()).addComponent<Core::GameStateHandler>();
    root.setActive(true);
    world.frames(1);
    world.press({100, 100});
    world.seconds(3);
    EXPECT_TRUE(log->contains(anvil::LogLevel::Error, "_playerMovement names no player"));
    EXPECT_TRUE(log->contains(anvil::LogLevel::Error, "_puppet names no ragdoll controller"));
    EXPECT_EQ(world.state()->GetGameState(), Korvel::GameState::LevelInProgress) << "the level runs on";
}

// The waypoint route: walks and jumps, stay points that hold the player, transition points, and a
// route whose content is broken (a missing point, a stay point nothing can release).
#include <gtest/gtest.h>

#include "engine/core/transform.h"
#include "gameplay/enemy/enemy.h"
#include "gameplay/player/movement.h"
#include "gameplay/waypoints/point.h"
#include "tests/world/game_world.h"

using namespace testing_world;

namespace {

struct Route : ::testing::Test {
    LevelWorld world;
    anvil::ScopedLogCapture log;
    anvil::GameObject& playerObject = world.engine.createObject("Player");
    Player::Movement& movement = playerObject.addComponent<Player::Movement>();

    Waypoints::Point& point(anvil::Vec3 at, bool stay, bool transition = false, float wait = 2) {
        anvil::GameObject& o = world.engine.createObject("Waypoint");
        o.setActive(false);
        o.transform().setPosition(at);
        auto& p = o.addComponent<Waypoints::Point>();
        p.ShouldStayOnPoint = stay;
        p._isTransitionPoint = transition;
        p.TimeToWait = wait;
        o.setActive(true);
        movement._waypoints.emplace_back(&p);
        return p;
    }
    float z() const { return movement.transform().position().z; }
};

}  // namespace

TEST_F(Route, AOnePointWalkEndsItsRoutineAtOnceAndTheTweenCarriesThePlayer) {
    point({0, 0, 10}, false);
    world.frames(1);
    movement.StartMoving();
    EXPECT_TRUE(movement.RouteFinished()) << "no stay point: the routine ends in the same frame";
    world.seconds(movement._movingSpeed + 0.1);
    EXPECT_NEAR(z(), 10, 1e-3f);
    movement.StartMoving();
    EXPECT_EQ(movement.CurrentPoint(), 1) << "a second start does nothing";
}

TEST_F(Route, ATransitionStayPointHoldsForItsPauseFromTheStartOfTheWalk) {
    point({0, 0, 10}, true, true, 3);
    point({0, 0, 20}, false);
    world.frames(1);
    movement.StartMoving();
    world.seconds(2.9);
    EXPECT_EQ(movement.CurrentPoint(), 0);
    EXPECT_NEAR(z(), 10, 1e-3f) << "arrived after the 2 s walk and waiting";
    world.seconds(0.3);
    EXPECT_EQ(movement.CurrentPoint(), 2) << "3 s after the walk began (not after the arrival) it goes on";
    world.seconds(2.1);
    EXPECT_NEAR(z(), 20, 1e-3f);
}

// A stay point holds the player while any one of its enemies lives: the first death (and the same
// death told twice) does not release it; the last one does, and the walk goes on after the pause.
TEST_F(Route, AStayPointHoldsThePlayerUntilTheLastOfItsEnemiesDies) {
    anvil::ContentErrors errors;
    auto grunt = world.db.loadTemplate("templates/Enemies/Grunt", errors);
    ASSERT_TRUE(grunt) << anvil::joinErrors(errors);
    Enemy::Enemy* enemies[2];
    for (int i = 0; i < 2; ++i) {
        anvil::GameObject& o =
            world.engine.instantiate(*grunt, anvil::Vec3(40 + 5 * i, 0, 40), anvil::Quat(1, 0, 0, 0));
        enemies[i] = o.getComponent<Enemy::Enemy>();
        ASSERT_TRUE(enemies[i]);
    }
    anvil::GameObject& o = world.engine.createObject("Waypoint");
    o.setActive(false);
    o.transform().setPosition({0, 0, 10});
    auto& stay = o.addComponent<Waypoints::Point>();
    stay.ShouldStayOnPoint = true;
    stay.TimeToWait = 1;
    stay._enemiesRelatedToPoint = {anvil::Ref(enemies[0]), anvil::Ref(enemies[1])};
    o.setActive(true);
    movement._waypoints.emplace_back(&stay);
    point({0, 0, 20}, false);
    world.frames(1);
    movement.StartMoving();
    world.seconds(3);
    ASSERT_EQ(movement.CurrentPoint(), 0);
    ASSERT_EQ(stay.RemainingEnemies(), 2u);

    enemies[0]->CallEnemyDie();
    stay.DiedHandler(enemies[0]);  // the same death reported again
    world.seconds(4);
    EXPECT_EQ(movement.CurrentPoint(), 0) << "one of its two enemies lives: the player stays";
    EXPECT_NEAR(z(), 10, 1e-3f);
    EXPECT_FALSE(stay.CanMoveToNextPoint());

    enemies[1]->CallEnemyDie();
    world.seconds(0.5);
    EXPECT_EQ(movement.CurrentPoint(), 0) << "released, it waits its pause first";
    world.seconds(1.0);
    EXPECT_EQ(movement.CurrentPoint(), 2) << "and then walks on";
}

TEST_F(Route, AJumpRisesOnTheWayAndLands) {
    Waypoints::Point& p = point({0, 0, 8}, false);
    p.JumpToCurrentPoint = true;
    movement._jumpPower = 2;
    movement._jumpSpeed = 1;
    world.frames(1);
    movement.StartMoving();
    world.seconds(0.5);
    EXPECT_GT(movement.transform().position().y, 1.0f) << "in the air half way";
    world.seconds(0.6);
    EXPECT_NEAR(movement.transform().position().y, 0, 1e-3f);
    EXPECT_NEAR(z(), 8, 1e-3f);
}

TEST_F(Route, BrokenRoutesAreLoggedAndSkippedInsteadOfHangingTheLevel) {
    movement._waypoints.emplace_back(nullptr);                       // a route entry that names nothing
    Waypoints::Point& stuck = point({0, 0, 10}, true, false, 0.5f);  // a stay point with no enemies
    point({0, 0, 20}, false);
    world.frames(1);
    EXPECT_TRUE(stuck.CanMoveToNextPoint()) << "nothing could ever release it";
    movement.StartMoving();
    world.seconds(2.8);
    EXPECT_TRUE(movement.RouteFinished());
    world.seconds(2);
    EXPECT_NEAR(z(), 20, 1e-3f);
    EXPECT_TRUE(log->contains(anvil::LogLevel::Warning, "waypoint 0 of the route is missing"));
    EXPECT_TRUE(log->contains(anvil::LogLevel::Warning, "is a stay point with no living enemies"));
}

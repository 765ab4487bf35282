// The level state and its triggers: the finish for the player only, the unlock panel before the
// debriefing, the stick-driven player's template triggers, the aim point, the hover rotator and
// the crosshair.
#include <gtest/gtest.h>

#include "crafting/gem_rotator.h"
#include "engine/core/transform.h"
#include "engine/physics/collider.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/camera.h"
#include "gameplay/level_state/triggers.h"
#include "gameplay/player/cross_chair.h"
#include "gameplay/player/movement.h"
#include "gameplay/player/player_weapon_look.h"
#include "gameplay/player/stick_player_movement.h"
#include "tests/world/game_world.h"

using namespace testing_world;
using Korvel::GameState;

namespace {

struct LevelState : ::testing::Test {
    LevelWorld world;
    anvil::GameObject& player = world.engine.createObject("Player");
    Player::Movement& movement = player.addComponent<Player::Movement>();
    anvil::GameObject& stateObject = world.engine.createObject("Level State");
    Core::GameStateHandler& state = stateObject.addComponent<Core::GameStateHandler>();

    void SetUp() override {
        state._playerMovement = anvil::Ref(&movement);
        player.addComponent<anvil::CapsuleCollider>();
    }
    // A finish trigger just ahead; `who` walks into it.
    void walkIntoFinish(anvil::GameObject& who) {
        anvil::GameObject& finish = world.engine.createObject("Finish");
        finish.transform().setPosition({0, 1, 5});
        auto& box = finish.addComponent<anvil::BoxCollider>();
        box.setSize({4, 2, 1});
        box.setIsTrigger(true);
        finish.addComponent<Core::Finish>()._gameStateHandler = anvil::Ref(&state);
        world.frames(2);
        who.transform().setPosition({0, 1, 5});
        world.frames(2);
    }
};

}  // namespace

TEST_F(LevelState, OnlyThePlayerCompletesTheLevelAndTheDebriefingFollowsAQuarterSecondLater) {
    anvil::GameObject& crate = world.engine.createObject("Crate");
    crate.addComponent<anvil::BoxCollider>();
    crate.addComponent<anvil::Rigidbody>().setUseGravity(false);
    walkIntoFinish(crate);
    EXPECT_EQ(state.GetGameState(), GameState::LevelStarted) << "a crate is not the player";
    player.transform().setPosition({0, 0.5f, 5});
    world.frames(2);
    EXPECT_EQ(state.GetGameState(), GameState::LevelCompleted);
    world.seconds(0.5);
    EXPECT_EQ(world.screens.names(), (std::vector<std::string>{"DisableTouchStick", "HideInLevelControls",
                                                               "HideInLevelControls", "ShowDebriefing"}));
    EXPECT_NEAR(world.screens.timeOf("ShowDebriefing") - world.screens.timeOf("DisableTouchStick"), 0.25,
                0.03);
}

TEST_F(LevelState, WithAWeaponBeingEarnedTheDebriefingWaitsForThePanelToClose) {
    anvil::GameObject& panel = world.engine.createObject("Unlock Panel");
    std::function<void()> viewHided;
    auto& calls = Core::LevelScreens::Calls();
    calls.subscribeViewHided = [&](anvil::GameObject&, const void*, std::function<void()> fn) {
        viewHided = fn;
    };
    calls.unsubscribeViewHided = [&](anvil::GameObject&, const void*) { viewHided = nullptr; };
    int unlocks = 0;
    calls.unlockWeapon = [&](anvil::GameObject&) { return ++unlocks, true; };
    stateObject.setActive(false);
    state._unlockController = anvil::Ref(&panel);
    stateObject.setActive(true);
    ASSERT_TRUE(viewHided) << "subscribed while enabled";

    state.LevelComplete();
    EXPECT_EQ(unlocks, 1);
    world.seconds(2);
    // The stick and the bars of play leave before the panel opens; nothing more while it is up.
    EXPECT_EQ(world.screens.names(), (std::vector<std::string>{"DisableTouchStick", "HideInLevelControls"}))
        << "the panel is still up";
    viewHided();
    viewHided();  // a second close opens nothing more
    world.seconds(0.5);
    EXPECT_EQ(world.screens.names(), (std::vector<std::string>{"DisableTouchStick", "HideInLevelControls",
                                                               "HideInLevelControls", "ShowDebriefing"}));
    stateObject.setActive(false);
    EXPECT_FALSE(viewHided) << "unsubscribed when disabled";
}

TEST_F(LevelState, TheFirstPressStartsTheRouteOnceAndGameOverComesOnce) {
    world.frames(1);
    for (int i = 0; i < 3; ++i) world.press({100, 100});
    EXPECT_EQ(state.GetGameState(), GameState::LevelInProgress);
    EXPECT_TRUE(movement.Started());
    std::vector<GameState> seen;
    state.EventStateChanged->add([&](GameState s) { seen.push_back(s); });
    state.GameOver();
    state.GameOver();
    world.seconds(1);
    EXPECT_EQ(world.screens.names(),
              (std::vector<std::string>{"DisableTouchStick", "HideInLevelControls", "ShowGameOver"}));
    EXPECT_NEAR(world.screens.timeOf("ShowGameOver") - world.screens.timeOf("DisableTouchStick"), 0.5, 0.03);
    EXPECT_EQ(seen, (std::vector<GameState>{GameState::PlayerDied}));
}

TEST_F(LevelState, EachEndingRefusesOnceTheOtherHappened) {
    struct Row {
        const char* name;
        bool loseFirst;
        GameState kept;
        std::vector<std::string> screens;
    };
    for (const Row& row :
         {Row{"lost, then the finish",
              true,
              GameState::PlayerDied,
              {"DisableTouchStick", "HideInLevelControls", "ShowGameOver"}},
          Row{"finished, then caught",
              false,
              GameState::LevelCompleted,
              {"DisableTouchStick", "HideInLevelControls", "HideInLevelControls", "ShowDebriefing"}}}) {
        SCOPED_TRACE(row.name);
        world.screens.calls.clear();
        anvil::GameObject& object = world.engine.createObject("Level State");
        auto& handler = object.addComponent<Core::GameStateHandler>();
        handler._playerMovement = anvil::Ref(&movement);
        world.frames(1);
        handler.LevelInProgress();
        if (row.loseFirst) {
            handler.GameOver();
            handler.LevelComplete();
        } else {
            handler.LevelComplete();
            handler.GameOver();
        }
        world.seconds(1);
        EXPECT_EQ(handler.GetGameState(), row.kept);
        EXPECT_EQ(world.screens.names(), row.screens) << "only the first ending's screens";
        world.engine.destroy(object);
        world.frames(1);
    }
}

TEST_F(LevelState, TheStickPlayersTemplateTriggers) {
    anvil::GameObject& stick = world.engine.createObject("Stick Player");
    stick.addComponent<anvil::CapsuleCollider>();
    auto& body = stick.addComponent<anvil::Rigidbody>();
    body.setUseGravity(false);
    auto& walker = stick.addComponent<Korvel::PlayerMovement>();
    anvil::GameObject& hazard = world.engine.createObject("Spikes");
    hazard.transform().setPosition({0, 0, 5});
    hazard.addComponent<anvil::BoxCollider>().setIsTrigger(true);
    hazard.addComponent<Korvel::GameOverTrigger>();
    world.frames(2);
    for (int entry = 1; entry <= 4; ++entry) {
        body.movePosition({0, 0, 5});
        world.frames(3);
        body.movePosition({0, 0, 0});
        world.frames(3);
        EXPECT_FLOAT_EQ(walker.Health(), 100 - 25.0f * float(entry));
        EXPECT_EQ(world.screens.timeOf("ShowPopup Oops!") >= 0, entry == 4) << entry;
    }
    world.seconds(1.3);
    EXPECT_EQ(world.screens.names(),
              (std::vector<std::string>{"ShowPopup Oops!", "DisableTouchStick", "HideInLevelControls",
                                        "HideHealthBars", "ShowGameOver"}));
    EXPECT_NEAR(world.screens.timeOf("ShowGameOver") - world.screens.timeOf("ShowPopup Oops!"), 1.25, 0.03);
}

TEST_F(LevelState, TheAimPointAtTheScreenCentreIsTenUnitsAheadOfTheCamera) {
    anvil::GameObject& cam = world.engine.createObject("Camera");
    cam.transform().setPosition({1, 2, 3});
    cam.transform().setEulerAngles({10, 30, 0});
    cam.addComponent<anvil::Camera>().setMain(true);
    auto& look = world.engine.createObject("Weapon").addComponent<Player::PlayerWeaponLook>();
    world.engine.input().pointerMove(anvil::kMousePointer, {207, 448});
    world.frames(1);
    const anvil::Vec3 expected = cam.transform().position() + cam.transform().forward() * 10.0f;
    EXPECT_LT(glm::distance(look.GetLookPosition(), expected), 0.01f);
}

TEST_F(LevelState, AHoverRotatorWithNothingSetRestsAtItsOffsetsAndTheCrosshairKicksAndSettles) {
    auto& gem = world.engine.createObject("Gem").addComponent<Korvel::GemRotator>();
    EXPECT_GE(gem.Time(), 0.0f);
    EXPECT_LE(gem.Time(), 5.5f);
    world.frames(3);
    EXPECT_NEAR(gem.transform().localEulerAngles().y, 1.0f, 1e-3f);
    EXPECT_NEAR(gem.transform().localPosition().y, 1.0f, 1e-5f);

    anvil::GameObject& cross = world.engine.createObject("Crosshair");
    anvil::GameObject& piece = world.engine.createObject("Piece", &cross.transform());
    cross.setActive(false);
    auto& chair = cross.addComponent<Korvel::CrossChair>();
    chair.animationTime = 0.2f;
    chair.animationCurve.addKey({0, 0, 0, 0});
    chair.animationCurve.addKey({1, 1, 0, 0});
    chair.items.push_back({anvil::Ref(&piece.transform()), {0, 10, 0}, {0, 30, 0}});
    cross.setActive(true);
    chair.ShotAnimation();
    EXPECT_FLOAT_EQ(piece.transform().localPosition().y, 30);
    world.seconds(0.1);
    const float mid = piece.transform().localPosition().y;
    EXPECT_LT(mid, 30);
    EXPECT_GT(mid, 10);
    chair.ShotAnimation();
    EXPECT_FLOAT_EQ(piece.transform().localPosition().y, 30)
        << "a new shot restarts from the kicked-out pose";
    world.seconds(0.3);
    EXPECT_FLOAT_EQ(piece.transform().localPosition().y, 10);
    EXPECT_FALSE(chair.Animating());
}

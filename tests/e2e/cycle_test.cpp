// The closed cycle of play on the real game, driven only through the engine's input: the start
// scene with its game root, the real crafting station and levels, and a record in a fresh data
// folder. Presses go at the screen points of what is on screen (the containers of an offered
// recipe's materials, the first press, enemies, the unlock panel's Continue, Claim, Retry, the
// restart button); time runs on the engine's clock with a fixed frame time.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "crafting/crafting_settings.h"
#include "crafting/weapon_unlock_controller.h"
#include "crafting/weapon_unlock_view.h"
#include "engine/content/preferences.h"
#include "engine/core/random.h"
#include "engine/render/camera.h"
#include "engine/ui/root.h"
#include "engine/ui/ui_module.h"
#include "engine/ui/widget.h"
#include "framework/prefs/save_box.h"
#include "gameplay/enemy/enemy.h"
#include "gameplay/interfaces/game_state.h"
#include "gameplay/level_state/game_state_handler.h"
#include "gameplay/player/cross_chair.h"
#include "gameplay/player/movement.h"
#include "gameplay/weapons/rainbow/rainbow_blast.h"
#include "levels/level_manager.h"
#include "overlays/touch_stick.h"
#include "screens/debriefing.h"
#include "screens/game_over.h"
#include "screens/in_game.h"
#include "screens/lobby.h"
#include "screens/screen_support.h"
#include "shell/save_notice.h"
#include "tests/world/game_world.h"
#include "ui/ui_button_trigger.h"

using namespace Korvel;
using namespace Korvel::FpsEngine::ECS;
using testing_world::StationWorld;

namespace {

constexpr float kDt = 1.0f / 60;

struct Cycle : ::testing::Test {
    StationWorld world{"e2e-cycle", false};

    void SetUp() override {
        // The stations draw their offers from the process-wide random source, and what the level
        // draws depends on the weapon and the level. The fights tap with projectile weapons and
        // hold beams on their targets.
        anvil::Random::seed(4);
        world.loadError = anvil::loadSceneNow(world.engine, "Start", &world.db);
    }

    template <class Fn>
    bool until(Fn&& done, double limit) {
        const double start = world.engine.time().time();
        while (!done()) {
            if (world.engine.time().time() - start > limit) return false;
            world.engine.step(kDt);
        }
        return true;
    }
    void press(anvil::Vec2 at) {
        world.engine.input().pointerDown(anvil::kMousePointer, at);
        world.engine.step(kDt);
        world.engine.input().pointerUp(anvil::kMousePointer, at);
        world.engine.step(kDt);
    }
    // The pixel at the centre of a widget, through the root it is drawn by.
    anvil::Vec2 pixelOf(const anvil::UIWidget& aWidget) {
        anvil::UIModule::of(world.engine).layout(world.engine);
        const anvil::UIRootBase* root = aWidget.gameObject().getComponentInParent<anvil::UIRootBase>();
        EXPECT_NE(root, nullptr) << aWidget.gameObject().name() << " is under no UI root";
        if (!root) return {0, 0};
        const auto c = aWidget.worldCorners();
        return root->uiToScreen({(c[0].x + c[2].x) / 2, (c[0].y + c[2].y) / 2});
    }
    void pressButton(UIButtonTrigger* aButton) {
        ASSERT_NE(aButton, nullptr);
        auto* widget = aButton->getComponent<anvil::UIWidget>();
        ASSERT_NE(widget, nullptr);
        press(pixelOf(*widget));
    }
    anvil::Vec2 screenPoint(anvil::Vec3 aWorld) {
        anvil::Camera* camera = anvil::Camera::main();
        if (!camera) return {0, 0};
        const anvil::Vec3 s = camera->worldToScreenPoint(aWorld);
        return {s.x, s.y};
    }
    static SaveBox stored() { return SaveBoxLoader::Load(); }
    LevelManager* levels() { return world.engine.findObjectOfType<LevelManager>(); }
    Core::GameStateHandler* state() { return world.engine.findObjectOfType<Core::GameStateHandler>(); }
    bool shown(UIElement* aView) { return aView && aView->gameObject().activeInHierarchy(); }
    // The touch stick draws its ring or knob (the shipped levels walk by themselves: never).
    bool stickDrawn() {
        auto* stick = FindController<TouchStickController>();
        TouchStickView* view = stick ? stick->View() : nullptr;
        if (!view) return false;
        auto drawn = [](anvil::UISprite* s) { return s && s->alpha() > 0.001f; };
        return drawn(view->sprStick.get()) || drawn(view->sprBackground.get());
    }
    bool stickTakesTouches() {
        auto* stick = FindController<TouchStickController>();
        return stick && stick->View() && stick->View()->IsEnabled();
    }

    // A station stands; craft the offered recipe that kills fastest by tapping its two materials.
    std::string craft() {
        EXPECT_TRUE(until([&] { return world.inStation<CraftingSettings>() != nullptr; }, 10))
            << "a crafting station stands";
        auto* settings = world.inStation<CraftingSettings>();
        if (!settings) return "";
        world.seconds(0.5);
        EXPECT_FALSE(stickDrawn()) << "no stick over the station";
        EXPECT_FALSE(stickTakesTouches()) << "the station's taps reach its containers";
        CraftRecipe* pick = nullptr;
        for (const char* name : {"Firestorm", "Fire Beam", "Ice Beam"})
            for (CraftRecipe* r : settings->GetActiveRecipes())
                if (!pick && r->Result() && r->Result()->Name() == name) pick = r;
        if (!pick && !settings->GetActiveRecipes().empty()) pick = settings->GetActiveRecipes().front();
        EXPECT_NE(pick, nullptr) << "the station offers recipes";
        if (!pick) return "";
        world.tapMaterial(pick->CraftingMaterials()[0]->Id());
        world.seconds(0.4);
        world.tapMaterial(pick->CraftingMaterials()[1]->Id());
        EXPECT_EQ(stored().craftedItemId, pick->Id()) << "the taps matched the pair";
        return pick->Result()->Name();
    }
    // After the craft: the level comes in and the lobby slides in over it.
    void reachLobby() {
        auto* lobby = FindController<LobbyController>();
        ASSERT_NE(lobby, nullptr);
        ASSERT_TRUE(until(
            [&] {
                return world.station() == nullptr && levels()->IsLevelLoaded() && state() &&
                       shown(lobby->View());
            },
            20))
            << "the level loaded and the lobby is up";
        world.seconds(0.8);  // the lobby's slide-in
    }
    // The first press: the walk starts and the in-game screen takes over.
    void firstPress() {
        auto* ingame = FindController<InGameController>();
        ASSERT_NE(ingame, nullptr);
        press({207, 448});
        ASSERT_EQ(state()->GetGameState(), GameState::LevelInProgress);
        ASSERT_TRUE(until([&] { return shown(ingame->View()); }, 2)) << "the in-game screen is up";
        world.seconds(0.5);
        world.engine.input().pointerDown(anvil::kMousePointer, {207, 448});
        world.frames(10);
        EXPECT_FALSE(stickDrawn()) << "no stick under the finger in play";
        world.engine.input().pointerUp(anvil::kMousePointer, {207, 448});
        world.frames(1);
    }
    // Fires at the nearest living enemy until the level ends.
    GameState fight(double aLimit = 120) {
        auto* player = world.engine.findObjectOfType<Player::Movement>();
        const double start = world.engine.time().time();
        while (state() && state()->GetGameState() == GameState::LevelInProgress &&
               world.engine.time().time() - start < aLimit) {
            Enemy::Enemy* target = nullptr;
            float best = 22;
            for (auto* e : world.engine.findObjectsOfType<Enemy::Enemy>()) {
                if (e->IsDead() || !player) continue;
                const float d = glm::distance(e->transform().position(), player->transform().position());
                if (d < best) best = d, target = e;
            }
            auto chestOf = [](const Enemy::Enemy& e) {
                return e.transform().position() + anvil::Vec3(0, 1.2f, 0) * e.transform().lossyScale().y;
            };
            if (target && world.engine.findObjectOfType<Weapons::Rainbow_Blast::RainbowBlastWeapon>()) {
                // A beam is held on its target, as a player holds it, until the target is down.
                anvil::Ref<Enemy::Enemy> held(target);
                world.engine.input().pointerDown(anvil::kMousePointer, screenPoint(chestOf(*target)));
                for (int i = 0; i < 90 && held && !held->IsDead() && state() && state()->InProgress(); ++i) {
                    world.engine.step(kDt);
                    if (held)
                        world.engine.input().pointerMove(anvil::kMousePointer, screenPoint(chestOf(*held)));
                }
                world.engine.input().pointerUp(anvil::kMousePointer, {0, 0});
            } else if (target) {
                press(screenPoint(chestOf(*target)));
            }
            world.frames(14);
        }
        return state() ? state()->GetGameState() : GameState::LevelInProgress;
    }
    // From the finish: the unlock panel's Continue when it opens, the debriefing's Claim, the coins
    // and the record, then the next station.
    void claim() {
        auto* debriefing = FindController<DebriefingController>();
        ASSERT_NE(debriefing, nullptr);
        auto* unlock = world.engine.findObjectOfType<WeaponUnlock::WeaponUnlockController>();
        auto unlockShown = [&] {
            return unlock && unlock->_view && unlock->_view->gameObject().activeInHierarchy();
        };
        ASSERT_TRUE(until([&] { return unlockShown() || shown(debriefing->View()); }, 5));
        if (unlockShown()) {
            world.seconds(2.5);  // the fill and the celebration
            // Over the panel: its own camera and backdrop, and nothing of play.
            EXPECT_NE(unlock->_view->PanelCamera(), nullptr);
            EXPECT_NE(unlock->_view->Icon(), nullptr);
            EXPECT_FALSE(stickDrawn());
            auto* crosshair = world.engine.findObjectOfType<CrossChair>(true);
            EXPECT_TRUE(!crosshair || !crosshair->gameObject().activeInHierarchy()) << "no crosshair over it";
            auto* ingame = FindController<InGameController>();
            world.seconds(0.5);
            EXPECT_FALSE(ingame && ingame->View() && ingame->View()->buttonsBar &&
                         ingame->View()->buttonsBar->gameObject().activeInHierarchy())
                << "the restart button left at the finish";
            pressButton(unlock->_closeButton.get());
            ASSERT_TRUE(until([&] { return shown(debriefing->View()); }, 3))
                << "Continue leads to the debriefing";
            EXPECT_EQ(world.engine.findObjectOfType<WeaponUnlock::WeaponIcon>(true), nullptr)
                << "the unlocked weapon's model left with the panel";
            EXPECT_EQ(unlock->_view->PanelCamera(), nullptr);
        }
        DebriefingView& view = *debriefing->View();
        ASSERT_TRUE(until([&] { return view.DisplayedReward() == 250; }, 5));
        const int before = stored().coins;
        pressButton(view.btnClaim.get());
        ASSERT_TRUE(view.claimed && view.claimed->gameObject().activeInHierarchy())
            << "the popup shows what is claimed in the button's place";
        // The counter shows the whole new total before it leaves.
        CashBar* cash = FindController<InGameController>()->View()->cashBar.get();
        ASSERT_NE(cash, nullptr);
        float shownWhenLeaving = -1;
        ASSERT_TRUE(until(
            [&] {
                if (cash->gameObject().activeInHierarchy()) shownWhenLeaving = cash->DisplayValue();
                return stored().coins != before && !cash->gameObject().activeInHierarchy();
            },
            15))
            << "the coins flew, the record was written and the counter left";
        EXPECT_EQ(shownWhenLeaving, float(before + DebriefingController::kReward));
        ASSERT_TRUE(until([&] { return world.station() != nullptr; }, 10)) << "the next station stands";
    }
};

}  // namespace

TEST_F(Cycle, ThreeWinsALossAndARestartThroughTheEnginesInputOnly) {
    ASSERT_EQ(world.loadError, "");
    world.frames(2);
    const SaveBox start = stored();
    SCOPED_TRACE("record at start: level " + std::to_string(start.levelIndex) + ", coins " +
                 std::to_string(start.coins));

    // First cycle: won.
    {
        SCOPED_TRACE("cycle 1");
        const std::string weapon = craft();
        ASSERT_FALSE(weapon.empty());
        reachLobby();
        const std::string firstScene = levels()->LastScene();
        firstPress();
        ASSERT_EQ(fight(), GameState::LevelCompleted) << "with " << weapon;
        claim();
        const SaveBox after = stored();
        EXPECT_EQ(after.coins, start.coins + 250);
        EXPECT_EQ(after.levelIndex, start.levelIndex + 1);
        EXPECT_EQ(after.displayLevelIndex, start.displayLevelIndex + 1);
        EXPECT_EQ(firstScene, "Level" + std::to_string(start.levelIndex + 1));
    }

    // A cycle lost on purpose: no shot, an enemy reaches the player, Retry on the game over.
    {
        SCOPED_TRACE("lost cycle");
        const SaveBox before = stored();
        craft();
        reachLobby();
        firstPress();
        ASSERT_TRUE(until([&] { return state()->GetGameState() == GameState::PlayerDied; }, 60))
            << "an enemy walks up to the player";
        auto* over = FindController<GameOverController>();
        ASSERT_NE(over, nullptr);
        ASSERT_TRUE(until([&] { return shown(over->View()); }, 3)) << "the game over is up";
        world.seconds(1.5);
        anvil::Ref<anvil::GameObject> level(&state()->gameObject());
        pressButton(over->View()->btnRestart.get());
        ASSERT_TRUE(until([&] { return world.station() != nullptr; }, 10)) << "Retry brings a new station";
        EXPECT_FALSE(level) << "the lost level was unloaded";
        const SaveBox after = stored();
        EXPECT_EQ(after.coins, before.coins);
        EXPECT_EQ(after.levelIndex, before.levelIndex);
        EXPECT_EQ(after.displayLevelIndex, before.displayLevelIndex);
    }

    // Second cycle, with the in-level restart first: the same level again and the lobby again.
    {
        SCOPED_TRACE("cycle 2 with a restart");
        craft();
        reachLobby();
        const std::string scene = levels()->LastScene();
        firstPress();
        auto* ingame = FindController<InGameController>();
        auto* lobby = FindController<LobbyController>();
        anvil::Ref<anvil::GameObject> level(&state()->gameObject());
        pressButton(ingame->View()->buttonsBar->btnRestart.get());
        ASSERT_TRUE(
            until([&] { return !level && levels()->IsLevelLoaded() && state() && shown(lobby->View()); }, 10))
            << "the level reloaded and the lobby is up again";
        EXPECT_EQ(levels()->LastScene(), scene);
        EXPECT_EQ(world.station(), nullptr) << "no station on a restart";
        EXPECT_EQ(state()->GetGameState(), GameState::LevelStarted);
        world.seconds(0.8);
        firstPress();
        ASSERT_EQ(fight(), GameState::LevelCompleted);
        claim();
    }

    // Third cycle: won.
    {
        SCOPED_TRACE("cycle 3");
        craft();
        reachLobby();
        firstPress();
        ASSERT_EQ(fight(), GameState::LevelCompleted);
        claim();
    }

    const SaveBox end = stored();
    EXPECT_EQ(end.coins, start.coins + 3 * 250);
    EXPECT_EQ(end.levelIndex, start.levelIndex + 3);
    EXPECT_EQ(end.displayLevelIndex, start.displayLevelIndex + 3);
}

TEST(SaveNotice, AGameWhoseDataFolderCannotBeWrittenSaysSoOnceOnScreen) {
    SaveNoticeView::ForgetForTest();
    StationWorld world{"e2e-save-notice", false};
    // The data folder's place is taken by a file: nothing can be saved there.
    { std::ofstream(world.dataDir / "blocked") << "a file"; }
    world.prefs = std::make_unique<anvil::PreferencesStore>(world.dataDir / "blocked" / "data");
    ASSERT_TRUE(world.prefs->savingDisabled());
    ASSERT_EQ(anvil::loadSceneNow(world.engine, "Start", &world.db), "");
    world.frames(3);
    auto* notice = world.engine.findObjectOfType<SaveNoticeView>();
    ASSERT_NE(notice, nullptr) << "the player is told at start";
    ASSERT_NE(notice->lblReason.get(), nullptr);
    EXPECT_NE(notice->lblReason->text().find("cannot be opened"), std::string::npos)
        << notice->lblReason->text();
    EXPECT_EQ(SaveNoticeView::Tell("again"), nullptr) << "once per run";
    world.seconds(SaveNoticeView::kShowTime + 1);
    EXPECT_EQ(world.engine.findObjectOfType<SaveNoticeView>(), nullptr) << "the banner goes by itself";
    SaveNoticeView::ForgetForTest();
}

TEST(SaveNotice, AWritableDataFolderShowsNoBanner) {
    SaveNoticeView::ForgetForTest();
    StationWorld world{"e2e-save-notice-ok"};
    world.frames(3);
    EXPECT_EQ(world.engine.findObjectOfType<SaveNoticeView>(), nullptr);
    EXPECT_FALSE(SaveNoticeView::Told());
}

// The screens' part of the cycle of play, through the engine's input: the lobby over a loaded
// level, the first press, the debriefing's claim with its flying coins and the record written,
// the game over's retry that leaves the record alone, the in-level restart, and screens whose
// view template is missing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/ui/label.h"
#include "engine/ui/ui_module.h"
#include "engine/ui/widget.h"
#include "levels/transition_view.h"
#include "overlays/touch_stick.h"
#include "screens/debriefing.h"
#include "screens/flying_coins.h"
#include "screens/game_over.h"
#include "screens/in_game.h"
#include "screens/lobby.h"
#include "screens/screen_support.h"
#include "screens/sound_toggle.h"
#include "services/services_launch.h"
#include "services/stats_wrapper.h"
#include "tests/scratch_dir.h"
#include "tests/world/game_world.h"

using namespace Korvel;
using testing_world::ScreensWorld;

namespace {

template <class T>
T& controller() {
    return *Hivekit::Core::HiveEngine::Get<Menu>()->GetController<T>();
}

struct Flow : ::testing::Test {
    ScreensWorld world;
    int stations = 0;
    void SetUp() override {
        SetCraftingStationHook([this] { ++stations; });
        world.createScreens();
        world.frames(1);
    }
    void TearDown() override { SetCraftingStationHook(nullptr); }
    void loadLevel(int index) {
        bool loaded = false;
        world.levels->OnLoaded([&] { loaded = true; }).LoadLevel(index);
        world.until([&] { return loaded; });
        ASSERT_TRUE(loaded);
    }
    void store(int levelIndex, int display, int coins) {
        SaveBox box;
        box.levelIndex = levelIndex;
        box.displayLevelIndex = display;
        box.coins = coins;
        SaveBoxLoader::Write(box);
    }
    SaveBox stored() {
        SaveBox box;
        return SaveBoxLoader::Load(box);
    }
    // Lobby shown, first press on the stick.
    void startPlay() {
        controller<LobbyController>().Show();
        world.frames(40);
        world.tap({207, 300});
        world.frames(40);
    }
};

}  // namespace

TEST_F(Flow, LobbyShowsTheStoredLevelAndTheFirstPressHandsOverToTheInGameScreen) {
    store(2, 3, 40);
    loadLevel(2);
    auto& lobby = controller<LobbyController>();
    auto& ingame = controller<InGameController>();
    lobby.Show();
    world.frames(40);
    EXPECT_EQ(lobby.View()->levelValue->text(), "Level 3");
    EXPECT_NEAR(lobby.View()->top->transform().localPosition().y, lobby.View()->TopRest(), 0.5f);
    EXPECT_FALSE(ingame.View()->Active());
    world.tap({207, 300});
    world.frames(40);
    EXPECT_TRUE(ingame.View()->Active());
    EXPECT_EQ(ingame.CurrentLevel(), 3);
    EXPECT_EQ(ingame.NextLevel(), 4);
    EXPECT_TRUE(ingame.View()->buttonsBar->gameObject().activeSelf()) << "the restart button is up";
    EXPECT_FALSE(lobby.View()->gameObject().activeSelf()) << "the lobby slid out";
    // A second press does nothing here.
    world.tap({207, 300});
    world.frames(40);
    EXPECT_FALSE(lobby.View()->gameObject().activeSelf());
}

TEST_F(Flow, ShowingTheLobbyDuringItsHideSlidesItInAgainAndItStaysUp) {
    auto& lobby = controller<LobbyController>();
    lobby.Show();
    world.frames(40);
    lobby.Hide();
    world.frames(5);
    lobby.Show();
    world.frames(60);
    EXPECT_TRUE(lobby.View()->gameObject().activeSelf());
    EXPECT_NEAR(lobby.View()->Alpha(), 1, 1e-3f);
}

TEST_F(Flow, ClaimFliesTheCoinsCountsThemUpWritesTheRecordOnceAndShowsTheNextStation) {
    store(0, 1, 40);
    loadLevel(0);
    startPlay();
    auto& debriefing = controller<DebriefingController>();
    auto& ingame = controller<InGameController>();
    debriefing.Show();
    world.frames(90);
    DebriefingView& view = *debriefing.View();
    EXPECT_EQ(view.lblLevel->text(), "Level 1");
    world.until([&] { return view.DisplayedReward() == 250; }, 5);
    EXPECT_EQ(view.lblReward->text(), "250");

    const anvil::Vec2 claim = world.pixelOf(*view.btnClaim->getComponent<anvil::UIWidget>());
    world.tap(claim);
    world.tap(claim);  // a second tap does nothing
    world.frames(2);
    EXPECT_EQ(ingame.View()->cashBar->label->text(), "40") << "the counter slides in with the stored coins";
    EXPECT_EQ(stored().coins, 40) << "nothing is stored before the last coin";
    world.until([&] { return stored().coins != 40; }, 15);
    EXPECT_EQ(ingame.Cash(), 290) << "25 coins of 10";
    const SaveBox after = stored();
    EXPECT_EQ(after.coins, 290);
    EXPECT_EQ(after.levelIndex, 1);
    EXPECT_EQ(after.displayLevelIndex, 2);
    EXPECT_EQ(view.RewardValue(), 0) << "the reward counted down as the coins flew";
    world.until([&] { return stations > 0; }, 5);
    EXPECT_EQ(stations, 1);
    EXPECT_EQ(world.scenes->calls.back(), "unload Level1") << "the finished level was unloaded first";
    world.frames(120);
    EXPECT_EQ(stations, 1);
    EXPECT_EQ(stored().coins, 290) << "written once";
    EXPECT_FALSE(view.gameObject().activeSelf());
}

TEST_F(Flow, RetryAfterGameOverLeavesTheRecordAloneAndShowsANewStation) {
    store(3, 4, 120);
    loadLevel(3 % 3);
    startPlay();
    auto& over = controller<GameOverController>();
    over.Show();
    world.frames(90);
    GameOverView& view = *over.View();
    EXPECT_EQ(view.lblLevel->text(), "Level 4");
    const anvil::Vec2 retry = world.pixelOf(*view.btnRestart->getComponent<anvil::UIWidget>());
    world.tap(retry);
    world.tap(retry);
    world.until([&] { return stations > 0; }, 5);
    world.frames(60);
    EXPECT_EQ(stations, 1) << "a second tap does nothing";
    const SaveBox after = stored();
    EXPECT_EQ(after.levelIndex, 3);
    EXPECT_EQ(after.displayLevelIndex, 4);
    EXPECT_EQ(after.coins, 120);
    EXPECT_FALSE(view.gameObject().activeSelf());
}

// The game over reports the loss once, as LevelFailed with the level the player saw, and
// nothing else on the way to the next station (no completion, no second failure on a second tap).
TEST_F(Flow, GameOverSendsLevelFailedWithTheShownLevelAndNoOtherEvent) {
    store(3, 4, 120);
    testing_util::ScratchDir services("screens-services");
    ServicesLaunch::Set({services.path(), {}});
    anvil::GameObject& facade = world.engine.createObject("Services");
    facade.setActive(false);  // configured before its creation hook runs, as the start scene does
    facade.addComponent<StatsWrapper>().debugLog = true;
    facade.setActive(true);
    world.frames(1);
    loadLevel(0);
    startPlay();
    std::vector<std::string> events;
    {
        anvil::ScopedLogCapture log;
        auto& over = controller<GameOverController>();
        over.Show();
        world.frames(90);
        const anvil::Vec2 retry = world.pixelOf(*over.View()->btnRestart->getComponent<anvil::UIWidget>());
        world.tap(retry);
        world.tap(retry);
        world.until([&] { return stations > 0; }, 5);
        world.frames(30);
        for (const auto& line : log->lines)
            if (line.text.find("[StatsWrapper] Event: ") != std::string::npos ||
                line.text.find("[StatsWrapper] TrackEventProperty: ") != std::string::npos)
                events.push_back(line.text.substr(line.text.find("[StatsWrapper]")));
    }
    StatsWrapper::Shutdown();
    ServicesLaunch::Set({});
    EXPECT_EQ(stations, 1);
    ASSERT_EQ(events.size(), 1u) << (events.empty() ? "none" : events.back());
    EXPECT_EQ(events[0], "[StatsWrapper] TrackEventProperty: <b>LevelFailed</b> (level=4)");
}

TEST_F(Flow, TheRestartButtonReloadsTheSameLevelAndShowsTheLobbyAgain) {
    store(1, 2, 0);
    loadLevel(1);
    startPlay();
    auto& ingame = controller<InGameController>();
    auto& lobby = controller<LobbyController>();
    ButtonsBar& bar = *ingame.View()->buttonsBar;
    const anvil::Vec2 restart = world.pixelOf(*bar.btnRestart->getComponent<anvil::UIWidget>());
    world.scenes->calls.clear();
    world.tap(restart);
    world.tap(restart);  // the first press hid the button and let go of the handler
    world.until([&] { return lobby.View()->gameObject().activeSelf(); }, 5);
    world.frames(60);
    EXPECT_EQ(world.scenes->calls, (std::vector<std::string>{"unload Level2", "load Level2"}));
    EXPECT_TRUE(lobby.View()->gameObject().activeSelf());
    EXPECT_EQ(lobby.View()->levelValue->text(), "Level 2");
    EXPECT_EQ(stations, 0) << "no crafting station on a restart";
    EXPECT_EQ(stored().levelIndex, 1);
}

TEST(ScreensWithoutTemplates, AMissingViewIsReportedWithItsPathAndTheGameGoesOn) {
    // An asset root with the cover only: every other screen has no template.
    const testing_util::ScratchDir scratch("screens-bare");
    const std::filesystem::path& root = scratch;
    std::filesystem::create_directories(root / "resources/UI/TransitionView");
    for (const char* f : {"TransitionView.json", "PreloaderDot.json"})
        std::filesystem::copy_file(std::filesystem::path("assets/resources/UI/TransitionView") / f,
                                   root / "resources/UI/TransitionView" / f);
    std::filesystem::create_directories(root / "resources/UI/LobbyView");
    std::ofstream(root / "resources/UI/LobbyView/LobbyView.json") << "{\"objects\": [ broken";
    anvil::ScopedLogCapture capture;
    {
        ScreensWorld world;
        anvil::AssetDatabase bare(root.string(), testing_world::registry());
        int stations = 0;
        SetCraftingStationHook([&] { ++stations; });
        world.createScreens();
        EXPECT_TRUE(capture->contains("UI/LobbyView/LobbyView"));
        EXPECT_TRUE(capture->contains("UI/DebriefingView/DebriefingView"));
        auto& menu = *Hivekit::Core::HiveEngine::Get<Menu>();
        EXPECT_EQ(menu.GetController<LobbyController>()->View(), nullptr);
        menu.GetController<LobbyController>()->Show();
        world.tap({207, 300});
        menu.GetController<DebriefingController>()->Show();  // no screen to claim on: paid at once
        world.until([&] { return stations > 0; }, 5);
        EXPECT_EQ(stations, 1);
        SaveBox box;
        EXPECT_EQ(SaveBoxLoader::Load(box).coins, 250);
        SetCraftingStationHook(nullptr);
    }
    std::filesystem::remove_all(root);
}

TEST(SoundSwitch, ATapOnTheLobbysSwitchMutesAndKeepsItInTheStoreAndTheIconFollows) {
    ScreensWorld world;
    world.store.setInt("soundMuted", 1);  // muted in an earlier run
    world.createScreens();
    world.engine.screen().setSize(414, 896);
    auto* lobby = FindController<LobbyController>();
    ASSERT_NE(lobby, nullptr);
    lobby->Show();
    world.frames(40);
    SoundToggle* toggle = lobby->View()->gameObject().getComponentInChildren<SoundToggle>();
    ASSERT_NE(toggle, nullptr) << "the lobby carries a sound switch";
    ASSERT_NE(toggle->icon.get(), nullptr);
    EXPECT_TRUE(toggle->ShowsMuted()) << "the stored setting is shown";
    EXPECT_EQ(toggle->icon->spriteName(), SoundToggle::kOffSprite);
    const anvil::Vec2 at = world.pixelOf(*toggle->getComponent<anvil::UIWidget>());
    for (int expected : {0, 1}) {
        world.tap(at);
        world.frames(2);
        EXPECT_EQ(world.store.getInt("soundMuted", -1), expected);
        EXPECT_EQ(toggle->icon->spriteName(), expected ? SoundToggle::kOffSprite : SoundToggle::kOnSprite);
    }
    // A change made elsewhere (the window's M key) shows on the switch at the next frame.
    world.store.setInt("soundMuted", 0);
    world.frames(1);
    EXPECT_FALSE(toggle->ShowsMuted());
}

// At every aspect from 9:21 to 21:9 the full-screen backdrops cover the screen, the top bars keep to
// the top edge, the lobby's bottom bar to the bottom edge, and the restart button to the right.
TEST(ScreenLayout, BackdropsCoverAndBarsKeepToTheEdgesFromNineByTwentyOneToTwentyOneByNine) {
    ScreensWorld world;
    world.createScreens();
    auto rect = [](anvil::UIWidget& w) {
        const auto c = w.worldCorners();
        return anvil::Vec4(c[0].x, c[0].y, c[2].x, c[2].y);  // left, bottom, right, top
    };
    for (anvil::Vec2 size :
         {anvil::Vec2(414, 966), anvil::Vec2(414, 896), anvil::Vec2(896, 414), anvil::Vec2(966, 414)}) {
        SCOPED_TRACE(std::to_string(int(size.x)) + " x " + std::to_string(int(size.y)));
        world.engine.screen().setSize(int(size.x), int(size.y));
        world.frames(2);
        auto& lobby = *FindController<LobbyController>();
        auto& ingame = *FindController<InGameController>();
        auto& debriefing = *FindController<DebriefingController>();
        auto& over = *FindController<GameOverController>();
        lobby.Show();
        ingame.Show();
        ingame.ShowRestartButton(true);
        debriefing.Show();
        over.Show();
        world.frames(80);
        anvil::UIModule::of(world.engine).layout(world.engine);
        const anvil::Vec2 half = world.uiRoot->virtualSize() / 2.0f;
        for (auto* backdrop : {debriefing.View()->background.get(), over.View()->background.get()}) {
            ASSERT_NE(backdrop, nullptr);
            const anvil::Vec4 r = rect(*backdrop);
            EXPECT_TRUE(r.x <= -half.x && r.y <= -half.y && r.z >= half.x && r.w >= half.y)
                << backdrop->gameObject().path() << " covers " << r.x << ".." << r.z << " x " << r.y << ".."
                << r.w << " of " << half.x << " x " << half.y;
        }
        for (anvil::UIWidget* bar : {debriefing.View()->lblLevel->getComponent<anvil::UIWidget>(),
                                     over.View()->lblLevel->getComponent<anvil::UIWidget>(),
                                     lobby.View()->levelValue->getComponent<anvil::UIWidget>()}) {
            const anvil::Vec4 r = rect(*bar);
            EXPECT_LE(r.w, half.y) << bar->gameObject().path() << " is on the screen";
            EXPECT_GE(r.y, half.y - 200) << bar->gameObject().path() << " keeps to the top edge";
        }
        // The bottom bar's plate (the bar's widget itself reaches past the edge by design).
        anvil::UIWidget* plate = nullptr;
        for (auto* w : lobby.View()->bottom->gameObject().getComponentsInChildren<anvil::UIWidget>())
            if (w->gameObject().name() == "Plate") plate = w;
        ASSERT_NE(plate, nullptr);
        const anvil::Vec4 bottom = rect(*plate);
        EXPECT_GE(bottom.y, -half.y) << "the lobby's bottom bar is on the screen";
        EXPECT_LE(bottom.w, -half.y + 300) << "the lobby's bottom bar keeps to the bottom edge";
        const anvil::Vec4 restart =
            rect(*ingame.View()->buttonsBar->btnRestart->getComponent<anvil::UIWidget>());
        EXPECT_LE(restart.z, half.x) << "the restart button is on the screen";
        EXPECT_GE(restart.z, half.x - 80) << "the restart button keeps to the right edge";
        debriefing.Hide();
        over.Hide();
        lobby.Hide();
        world.frames(80);
    }
}

// Every screen in a real window (Xvfb in CI) over the first level: the lobby, the in-game overlay,
// the debriefing with coins in flight, the game over and the popup, drawn from their templates.
// Skips when no display can be opened. Set CS_SCREENSHOT_DIR to keep the screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "crafting/weapon_unlock_controller.h"
#include "engine/content/scene_manager.h"
#include "engine/gfx/image.h"
#include "engine/gfx/renderer.h"
#include "engine/gfx/window.h"
#include "engine/ui/atlas.h"
#include "levels/level_loader.h"
#include "overlays/flying_labels.h"
#include "overlays/health_bar.h"
#include "overlays/touch_stick.h"
#include "screens/debriefing.h"
#include "screens/flying_coins.h"
#include "screens/game_over.h"
#include "screens/in_game.h"
#include "screens/lobby.h"
#include "screens/popup_notify.h"
#include "screens/screen_support.h"
#include "tests/screenshot.h"
#include "tests/world/game_world.h"

using namespace Korvel;

using testshot::keepScreenshot;

namespace {

template <class T>
T& controller() {
    return *Hivekit::Core::HiveEngine::Get<Menu>()->GetController<T>();
}

}  // namespace

TEST(ScreensWindow, EveryScreenDrawsOverTheLevel) {
    anvil::WindowSettings settings;
    std::string error;
    auto window = anvil::Window::open(settings, &error);
    if (!window) GTEST_SKIP() << "no window: " << error;
    {
        testing_world::ScreensWorld world;
        anvil::UIResources::setAssetRoot("assets");
        auto renderer = anvil::GlRenderer::create("assets", &error);
        ASSERT_TRUE(renderer) << error;
        world.engine.addModule<anvil::RenderModule>(*renderer);
        window->syncScreen(world.engine);
        const int w = window->drawableWidth(), h = window->drawableHeight();
        // The real first level behind the screens.
        world.levels->Loader()->setSceneOperations(nullptr);
        SaveBox box;
        box.coins = 1250;
        box.displayLevelIndex = 7;
        box.lockedWeapons = {2, 3};  // a weapon being earned, for the unlock panel
        SaveBoxLoader::Write(box);
        world.createScreens();
        // As the game root leaves it: the stick works unseen.
        controller<TouchStickController>().SetEnable(false).SetVisible(false);
        auto& bars = world.menu->Create<HealthBarController>();
        auto& labels = world.menu->Create<FlyingLabelsController>();
        auto& popup = world.menu->Create<PopupNotifyController>();
        bool loaded = false;
        world.levels->OnLoaded([&] { loaded = true; }).LoadLevel(0);
        anvil::Image image;
        auto frame = [&] {
            window->pollEvents(world.engine);
            world.engine.step(1.0f / 60);
            image = anvil::readFramebuffer(w, h);
            window->swapBuffers();
        };
        for (int i = 0; i < 20000 && !loaded; ++i) {
            frame();
            std::this_thread::yield();
        }
        ASSERT_TRUE(loaded);
        auto frames = [&](int n) {
            for (int i = 0; i < n; ++i) frame();
        };

        controller<LobbyController>().Show();
        frames(50);
        keepScreenshot(image, "window_test_screen_lobby.png");
        const anvil::Color lobbyTop = image.pixel(w / 2, h - h / 18);
        EXPECT_LT(lobbyTop.r, 0.4f) << "the level plate is drawn at the top";

        controller<LobbyController>().StartGameHandler();
        auto& ingame = controller<InGameController>();
        ingame.SetCashValue(1250).ShowCashBar(true).ShowProgressBar(true).SetProgress(0.4f);
        bars.Show();
        for (int i = 0; i < 3; ++i) {
            const int bar = bars.RequestBar(i == 0 ? HealthBarKind::Player : HealthBarKind::Enemy);
            bars.UpdateBar(bar, 1.0f - 0.3f * float(i), anvil::Vec3(-250.0f + 250 * float(i), 100, 0));
        }
        labels.SpawnLabel(25, anvil::Vec3(0, 1, 6));
        frames(40);
        keepScreenshot(image, "window_test_screen_ingame.png");

        // The finish: the unlock panel fills towards the weapon being earned and celebrates.
        if (auto* unlock = world.engine.findObjectOfType<WeaponUnlock::WeaponUnlockController>()) {
            ingame.ShowRestartButton(false).ShowProgressBar(false).ShowCashBar(false);
            bars.Hide();
            // The first level gives half a weapon; the celebration needs a whole one.
            unlock->_unlockingPoints = 100;
            unlock->UnlockWeapon();
            frames(20);
            keepScreenshot(image, "window_test_screen_unlock_filling.png");
            frames(100);
            keepScreenshot(image, "window_test_screen_unlock.png");
            EXPECT_TRUE(unlock->_view->ShowsUnlocked());
            unlock->HideView();
            frames(10);
        } else {
            ADD_FAILURE() << "the level has its unlock panel";
        }

        // The finish: the level logic hides the restart button and the progress bar first.
        ingame.ShowRestartButton(false).ShowProgressBar(false).ShowCashBar(false);
        bars.Hide();
        auto& debriefing = controller<DebriefingController>();
        debriefing.Show();
        frames(90);
        keepScreenshot(image, "window_test_screen_debriefing.png");
        debriefing.ClaimHandler();
        frames(25);
        keepScreenshot(image, "window_test_screen_flying_coins.png");
        frames(240);
        // The claim unloaded the level: the next attempt loads it again.
        loaded = false;
        world.levels->OnLoaded([&] { loaded = true; }).LoadLevel(0);
        for (int i = 0; i < 20000 && !loaded; ++i) {
            frame();
            std::this_thread::yield();
        }
        ASSERT_TRUE(loaded);
        controller<TransitionController>().Hide();
        frames(30);
        auto& over = controller<GameOverController>();
        popup.SetDescription("Oops!").Show();
        frames(40);
        keepScreenshot(image, "window_test_screen_popup.png");
        over.Show();
        frames(90);
        keepScreenshot(image, "window_test_screen_game_over.png");
        const anvil::Color centre = image.pixel(w / 2, h / 2 + h / 8);
        EXPECT_GT(centre.r + centre.g + centre.b, 2.4f) << "the white popup panel is in the middle";
    }
}

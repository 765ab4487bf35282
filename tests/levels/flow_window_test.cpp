// The level flow in a real window (Xvfb in CI): with crafting skipped, the start scene covers the
// screen, the first level loads behind the cover, the cover fades and the level shows through the
// player's camera. Skips when no display can be opened. Set CS_SCREENSHOT_DIR to keep the two
// screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/content/preferences.h"
#include "engine/content/scene_manager.h"
#include "engine/gfx/image.h"
#include "engine/gfx/renderer.h"
#include "engine/gfx/window.h"
#include "engine/ui/atlas.h"
#include "game/game.h"
#include "levels/level_manager.h"
#include "levels/transition_controller.h"
#include "levels/transition_view.h"
#include "shell/menu.h"
#include "tests/scratch_dir.h"
#include "tests/screenshot.h"
#include "tests/world/game_world.h"

using namespace Korvel;

using testshot::keepScreenshot;

namespace {

bool near(anvil::Color a, anvil::Color b, float tolerance) {
    return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance &&
           std::abs(a.b - b.b) < tolerance;
}

}  // namespace

TEST(FlowWindow, CoverWithPreloaderThenTheLevelAppears) {
    anvil::WindowSettings settings;
    std::string error;
    auto window = anvil::Window::open(settings, &error);
    if (!window) GTEST_SKIP() << "no window: " << error;
    {
        // The progress record (the stored level index) lives in a fresh folder.
        const testing_util::ScratchDir dataDir("flow-window");
        anvil::PreferencesStore prefs(dataDir);
        anvil::Engine engine;
        anvil::AssetDatabase db("assets", testing_world::flowRegistry());
        anvil::installContent(engine, db);
        anvil::UIResources::setAssetRoot("assets");
        auto renderer = anvil::GlRenderer::create("assets", &error);
        ASSERT_TRUE(renderer) << error;
        auto& drawing = engine.addModule<anvil::RenderModule>(*renderer);
        window->syncScreen(engine);
        const int w = window->drawableWidth(), h = window->drawableHeight();
        Game::ForceSkipCrafting(true);
        ASSERT_EQ(anvil::loadSceneNow(engine, "Start", &db), "");
        auto* manager = engine.findObjectOfType<LevelManager>();
        ASSERT_NE(manager, nullptr);

        auto frame = [&] {
            window->pollEvents(engine);
            engine.step(1.0f / 60);
            anvil::Image image = anvil::readFramebuffer(w, h);
            window->swapBuffers();
            return image;
        };

        // The first frames: covered at once.
        anvil::Image cover;
        for (int i = 0; i < 2; ++i) cover = frame();
        keepScreenshot(cover, "flow_cover.png");
        const anvil::Color coverColor(0x2b / 255.0f, 0x1d / 255.0f, 0x63 / 255.0f);
        EXPECT_TRUE(near(cover.pixel(w / 10, h / 2), coverColor, 0.08f)) << "the cover fills the screen";

        // Run until the level is in and the cover has faded.
        auto* transition = Hivekit::Core::HiveEngine::Get<Menu>()->GetController<TransitionController>();
        anvil::Image level;
        for (int i = 0; i < 20000; ++i) {
            level = frame();
            if (manager->IsLevelLoaded() && !transition->View()->gameObject().activeSelf()) break;
            std::this_thread::yield();
        }
        ASSERT_TRUE(manager->IsLevelLoaded());
        for (int i = 0; i < 5; ++i) level = frame();
        keepScreenshot(level, "flow_level.png");
        const anvil::Color sky(0x8f / 255.0f, 0xd3 / 255.0f, 0xff / 255.0f);
        EXPECT_TRUE(near(level.pixel(w / 2, h - 4), sky, 0.2f)) << "Level1's sky at the top";
        anvil::Color ground = level.average(0, 0, w / 6, h / 6);
        EXPECT_GT(ground.g, ground.b) << "green meadow at the bottom";
        EXPECT_FALSE(near(level.pixel(w / 10, h / 2), coverColor, 0.08f)) << "the cover is gone";
        drawing.detach();
    }
    Game::ForceSkipCrafting(false);
    Hivekit::Core::HiveEngine::Shutdown();
    Hivekit::Inject::HiveInject::SetInjector(nullptr);
}

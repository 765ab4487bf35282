// Each theme in play, in a real window (Xvfb in CI): the first level of the theme is started, the
// player walks to the first fight and shoots the barrel among its enemies, and the burst takes
// enemies down. Skips when no display can be opened. Set CS_SCREENSHOT_DIR to keep a frame of each
// (DIR/level_theme_*.png, to look at; a test set-up, never a picture for docs/): the shot on its way to the
// barrel, with the enemies walking in and the crates beside them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "gameplay/player/camera_feel.h"
#include "gameplay/player/movement.h"
#include "gameplay/props/explosion_barrel.h"
#include "tests/gameplay/level_window.h"

using namespace testing_world;

TEST(LevelThemeWindow, EachThemeInPlayWithABurstAtTheFirstFight) {
    anvil::WindowSettings settings;
    std::string error;
    auto window = anvil::Window::open(settings, &error);
    if (!window) GTEST_SKIP() << "no window: " << error;
    const struct {
        const char* scene;
        const char* theme;
    } rows[] = {{"Level1", "meadow"}, {"Level2", "desert"}, {"Level3", "snow"},
                {"Level4", "candy"},  {"Level5", "lava"},   {"Level6", "autumn"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.scene);
        LevelWindow play(*window);
        ASSERT_TRUE(play.renderer) << play.error;
        LevelWorld& world = play.world;
        auto frame = [&] { return play.Frame(); };
        auto run = [&](double seconds) { return play.Run(seconds); };
        ASSERT_EQ(world.load(row.scene), "");
        run(0.3);
        auto* player = world.engine.findObjectOfType<Player::Movement>();
        ASSERT_TRUE(player);
        play.TapCentre();
        ASSERT_TRUE(world.until([&] { return player->CurrentPoint() == 0; }, 2));
        run(3.6);

        // The barrel nearest the player: the first fight's.
        Props::ExplosionBarrel* barrel = nullptr;
        for (auto* b : world.engine.findObjectsOfType<Props::ExplosionBarrel>())
            if (!barrel || glm::distance(b->transform().position(), player->transform().position()) <
                               glm::distance(barrel->transform().position(), player->transform().position()))
                barrel = b;
        ASSERT_TRUE(barrel);
        const std::size_t alive = world.livingEnemies().size();
        anvil::Image inFlight;
        for (int shot = 0; shot < 4 && world.livingEnemies().size() == alive; ++shot) {
            anvil::Vec2 at = world.screenPoint(barrel->transform().position() + anvil::Vec3(0, 0.6f, 0));
            world.engine.input().pointerDown(anvil::kMousePointer, at);
            frame();
            world.engine.input().pointerUp(anvil::kMousePointer, at);
            anvil::Image flying = run(0.2);
            if (!barrel->Exploded()) inFlight = flying;  // the last one before the burst
            run(0.25);
        }
        run(0.1);
        ASSERT_FALSE(inFlight.empty());
        keepScreenshot(inFlight, std::string("level_theme_") + row.theme + ".png");
        EXPECT_LT(world.livingEnemies().size(), alive) << "the shots at the barrel take enemies down";
        EXPECT_EQ(world.state()->GetGameState(), Korvel::GameState::LevelInProgress);
    }
}

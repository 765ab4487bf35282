// Level 1 played in a real window (Xvfb in CI): enemies run at the player, a Firestorm shot flies,
// enemies go down burning. Skips when no display can be opened. Set CS_SCREENSHOT_DIR to keep the
// screenshots (DIR/gameplay_*.png, to look at; a test set-up, never a picture for docs/).
#include <gtest/gtest.h>

#include "gameplay/player/movement.h"
#include "gameplay/weapons/base_projectile.h"
#include "gameplay/weapons/base_weapon.h"
#include "tests/gameplay/level_window.h"

using namespace testing_world;

namespace {

// Share of pixels that are strongly warm (fire): red high, blue low.
float fireShare(const anvil::Image& image) {
    int n = 0, fire = 0;
    for (int y = 0; y < image.height; y += 3)
        for (int x = 0; x < image.width; x += 3, ++n) {
            anvil::Color c = image.pixel(x, y);
            fire += (c.r > 0.85f && c.g > 0.3f && c.b < 0.3f) ? 1 : 0;
        }
    return n ? float(fire) / float(n) : 0.0f;
}

}  // namespace

TEST(GameplayWindow, EnemiesRunAtThePlayerAShotFliesAndTheyGoDown) {
    anvil::WindowSettings settings;
    std::string error;
    auto window = anvil::Window::open(settings, &error);
    if (!window) GTEST_SKIP() << "no window: " << error;
    {
        LevelWindow play(*window);
        ASSERT_TRUE(play.renderer) << play.error;
        LevelWorld& world = play.world;
        auto frame = [&] { return play.Frame(); };
        auto run = [&](double seconds) { return play.Run(seconds); };
        ASSERT_EQ(world.load("Level1"), "");
        run(0.3);
        auto* player = world.engine.findObjectOfType<Player::Movement>();
        ASSERT_TRUE(player);
        play.TapCentre();
        // At the first stay point, the enemies of the point on their way.
        anvil::Image running = run(3.2);
        keepScreenshot(running, "gameplay_enemies_running.png");

        // A shot at the nearest enemy, a few frames into its flight.
        auto shootAt = [&](Enemy::Enemy& e) {
            anvil::Vec2 at = world.screenPoint(LevelWorld::chest(e));
            world.engine.input().pointerDown(anvil::kMousePointer, at);
            frame();
            world.engine.input().pointerUp(anvil::kMousePointer, at);
        };
        auto enemies = world.livingEnemies();
        ASSERT_FALSE(enemies.empty());
        Enemy::Enemy* nearest = enemies.front();
        for (auto* e : enemies)
            if (glm::distance(e->transform().position(), player->transform().position()) <
                glm::distance(nearest->transform().position(), player->transform().position()))
                nearest = e;
        shootAt(*nearest);
        anvil::Image flight = run(0.12);
        keepScreenshot(flight, "gameplay_shot_in_flight.png");
        EXPECT_GT(fireShare(flight), fireShare(running)) << "the fireball shows";
        // The hit enemy burns and falls.
        for (int i = 0; i < 60 && !nearest->IsDead(); ++i) frame();
        EXPECT_TRUE(nearest->IsDead());
        anvil::Image burning = run(0.35);
        keepScreenshot(burning, "gameplay_enemy_burning.png");

        // The rest of the point's enemies, then a moment for the bodies to fall.
        for (int i = 0; i < 12; ++i) {
            auto alive = world.livingEnemies();
            Enemy::Enemy* target = nullptr;
            for (auto* e : alive)
                if (glm::distance(e->transform().position(), player->transform().position()) < 20 &&
                    (!target ||
                     glm::distance(e->transform().position(), player->transform().position()) <
                         glm::distance(target->transform().position(), player->transform().position())))
                    target = e;
            if (!target) break;
            shootAt(*target);
            run(0.35);
        }
        anvil::Image down = run(0.5);
        keepScreenshot(down, "gameplay_enemies_down.png");
        EXPECT_EQ(world.state()->GetGameState(), Korvel::GameState::LevelInProgress);
    }
}

// The special weapons in a real window (Xvfb in CI), in Level 1: the hand's throw and the star
// pulling bodies, the tentacle, Firestorm's fire, the line beam on a swelling enemy, the ice beam,
// a chain burst.
// Skips when no display can be opened. Set CS_SCREENSHOT_DIR to keep the screenshots
// (DIR/weapon_*.png, to look at; a test set-up, never a picture for docs/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/gfx/image.h"
#include "engine/gfx/renderer.h"
#include "engine/gfx/window.h"
#include "engine/ui/atlas.h"
#include "gameplay/enemy/blow_up.h"
#include "gameplay/reactions/swell_reactions.h"
#include "gameplay/weapons/kraken/kraken_tentacle.h"
#include "tests/gameplay/level_window.h"
#include "tests/gameplay/weapons_fixture.h"

using namespace testing_world;

namespace {

// Share of sampled pixels for which `pick` holds, below the sky (the lower two thirds).
template <class Pick>
float share(const anvil::Image& image, Pick pick) {
    int n = 0, hit = 0;
    for (int y = image.height / 3; y < image.height; y += 3)
        for (int x = 0; x < image.width; x += 3, ++n) hit += pick(image.pixel(x, y)) ? 1 : 0;
    return n ? float(hit) / float(n) : 0.0f;
}

struct WeaponWindow : ::testing::Test {
    // Declared in this order so the engine (with the renderer module) goes first, then the
    // renderer, then the window and its context.
    std::unique_ptr<anvil::Window> window;
    std::unique_ptr<anvil::GlRenderer> renderer;
    WeaponWorld f;
    int w = 0, h = 0;

    // The window opens here, so that a machine without a display skips the test before its body.
    void SetUp() override {
        anvil::WindowSettings settings;
        std::string error;
        window = anvil::Window::open(settings, &error);
        if (!window) GTEST_SKIP() << "no window: " << error;
    }
    void Open(const std::string& aWeapon) {
        std::string error;
        ASSERT_EQ(f.SetUp(aWeapon,
                          [&] {
                              anvil::UIResources::setAssetRoot("assets");
                              renderer = anvil::GlRenderer::create("assets", &error);
                              ASSERT_TRUE(renderer) << error;
                              f.world.engine.addModule<anvil::RenderModule>(*renderer);
                              window->syncScreen(f.world.engine);
                              w = window->drawableWidth(), h = window->drawableHeight();
                          }),
                  "");
    }
    anvil::Image Frame(bool read = true) {
        window->pollEvents(f.world.engine);
        f.world.engine.step(LevelWorld::kDt);
        anvil::Image image;
        if (read) image = anvil::readFramebuffer(w, h);
        window->swapBuffers();
        return image;
    }
    void Run(double seconds) {
        for (int i = 0; i < int(seconds / LevelWorld::kDt + 0.5); ++i) Frame(false);
    }
    void Tap(Enemy::Enemy& e) {
        auto& input = f.world.engine.input();
        const anvil::Vec2 at = f.ScreenOf(LevelWorld::chest(e));
        input.pointerDown(anvil::kMousePointer, at);
        Frame(false);
        input.pointerUp(anvil::kMousePointer, at);
    }
    // Holds the beam on the enemy for `seconds` (or until it is gone) and returns the last frame.
    anvil::Image Hold(Enemy::Enemy& e, double seconds) {
        auto& input = f.world.engine.input();
        anvil::Ref<Enemy::Enemy> alive(&e);
        input.pointerDown(anvil::kMousePointer, f.ScreenOf(LevelWorld::chest(e)));
        anvil::Image last;
        for (int i = 0; i < int(seconds / LevelWorld::kDt); ++i) {
            if (Enemy::Enemy* t = alive.get())
                input.pointerMove(anvil::kMousePointer, f.ScreenOf(LevelWorld::chest(*t)));
            last = Frame(i + 1 == int(seconds / LevelWorld::kDt));
        }
        return last;
    }
    void Release() { f.world.engine.input().pointerUp(anvil::kMousePointer, {0, 0}); }
};

bool glow(anvil::Color c) {
    return c.r > 0.75f && c.g > 0.85f && c.b > 0.9f;
}
bool icy(anvil::Color c) {
    return c.b > 0.8f && c.g > 0.75f && c.r > 0.55f;
}
bool hot(anvil::Color c) {
    return c.r > 0.85f && c.g > 0.3f && c.b < 0.3f;
}
bool tentacle(anvil::Color c) {
    return c.r > 0.3f && c.r < 0.65f && c.b > 0.6f && c.g < 0.45f;
}
bool rainbow(anvil::Color c) {
    return (c.r > 0.85f && c.b > 0.7f && c.g < 0.6f) || (c.g > 0.8f && c.b > 0.85f && c.r < 0.6f);
}

}  // namespace

TEST_F(WeaponWindow, BluestarStopsGrowsAndPullsTheBodiesIn) {
    ASSERT_NO_FATAL_FAILURE(Open("Bluestar"));
    Enemy::Enemy* a = f.Place("Grunt", 8, -1.5f);
    Enemy::Enemy* b = f.Place("Imp", 8.5f, 1.4f);
    Enemy::Enemy* c = f.Place("Brute", 10, 0);
    ASSERT_TRUE(a && b && c);
    Run(0.2);
    const anvil::Image before = Frame();
    Tap(*a);
    Run(0.3);
    keepScreenshot(Frame(), "weapon_bluestar_throw.png");  // the hand cocked back for the throw
    Run(1.25 - 0.3 - LevelWorld::kDt);
    const anvil::Image pulling = Frame();
    keepScreenshot(pulling, "weapon_bluestar_pulling.png");
    EXPECT_GT(share(pulling, glow), share(before, glow) + 0.002f) << "the star and its vortex show";
}

TEST_F(WeaponWindow, KrakenRaisesATentacleThatKnocksTheEnemy) {
    ASSERT_NO_FATAL_FAILURE(Open("KrakenWay"));
    Enemy::Enemy* a = f.Place("Grunt", 7);
    Enemy::Enemy* b = f.Place("Brute", 8.5f, 1.8f);
    ASSERT_TRUE(a && b);
    Run(0.2);
    Tap(*a);
    ASSERT_TRUE(f.world.until(
        [&] {
            return !f.world.engine.findObjectsOfType<Weapons::Kraken_Way::KrakenDissapearEffect>().empty();
        },
        2));
    Run(0.45);
    const anvil::Image raised = Frame();
    keepScreenshot(raised, "weapon_kraken_tentacle.png");
    EXPECT_GT(share(raised, tentacle), 0.004f) << "the purple tentacle stands in the picture";
}

TEST_F(WeaponWindow, FirestormSetsWhatItHitsOnFire) {
    ASSERT_NO_FATAL_FAILURE(Open("Firestorm"));
    Enemy::Enemy* a = f.Place("Grunt", 7, -0.8f);
    Enemy::Enemy* b = f.Place("Imp", 8, 1.2f);
    ASSERT_TRUE(a && b);
    Run(0.2);
    const anvil::Image before = Frame();
    Tap(*a);
    Run(0.9);
    Tap(*b);
    Run(0.95);
    const anvil::Image burning = Frame();
    keepScreenshot(burning, "weapon_firestorm_fire.png");
    EXPECT_GT(share(burning, hot), share(before, hot) + 0.002f);
}

TEST_F(WeaponWindow, TheLineBeamSwellsItsTargetAndChangesItsHead) {
    ASSERT_NO_FATAL_FAILURE(Open("RainbowBlast"));
    Enemy::Enemy* a = f.Place("Grunt", 6.5f);
    ASSERT_TRUE(a);
    Run(0.2);
    const anvil::Image swelling = Hold(*a, 1.6);
    keepScreenshot(swelling, "weapon_line_beam_swelling.png");
    EXPECT_GT(share(swelling, rainbow), 0.002f) << "the rainbow beam shows";
    auto* swell = a->gameObject().getComponent<Enemy::ChangeBlendShapeWeight>();
    EXPECT_GT(swell->_meshRenderer->getBlendShapeWeight(0), 60);
    Release();
}

TEST_F(WeaponWindow, TheIceBeamGrowsIceOverTheBody) {
    ASSERT_NO_FATAL_FAILURE(Open("IceBeam"));
    Enemy::Enemy* a = f.Place("Brute", 7);
    ASSERT_TRUE(a);
    Run(0.2);
    const anvil::Image before = Frame();
    const anvil::Image freezing = Hold(*a, 0.5);
    keepScreenshot(freezing, "weapon_ice_beam.png");
    EXPECT_GT(share(freezing, icy), share(before, icy) + 0.004f) << "beam and ice show";
    Release();
    Run(0.3);
    keepScreenshot(Frame(), "weapon_ice_beam_dissolving.png");
}

TEST_F(WeaponWindow, ABurstThrowsItsNeighbours) {
    ASSERT_NO_FATAL_FAILURE(Open("RainbowBlast"));
    Enemy::Enemy* a = f.Place("Grunt", 7);
    Enemy::Enemy* b = f.Place("Imp", 7.6f, 1.6f);
    Enemy::Enemy* c = f.Place("Brute", 8.2f, -1.8f);
    ASSERT_TRUE(a && b && c);
    anvil::Ref<Enemy::BlowUpPartsController> burst(
        a->gameObject().getComponent<Enemy::BlowUpPartsController>());
    Run(0.2);
    auto& input = f.world.engine.input();
    input.pointerDown(anvil::kMousePointer, f.ScreenOf(LevelWorld::chest(*a)));
    for (int i = 0; i < 400 && burst.get() && !burst->IsBlewUp(); ++i) {
        input.pointerMove(anvil::kMousePointer, f.ScreenOf(LevelWorld::chest(*a)));
        Frame(false);
    }
    Release();
    ASSERT_TRUE(burst.get() && burst->IsBlewUp());
    Run(0.15);
    keepScreenshot(Frame(), "weapon_chain_burst.png");
    EXPECT_TRUE(b->IsDead() && c->IsDead()) << "the neighbours were thrown";
}

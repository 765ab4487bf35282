// The crafting station in a real window (Xvfb in CI), played through SDL-fed input positions:
// the offer, a chosen pair and the presented weapon are drawn, and the materials read as
// different colours on screen. Skips when no display can be opened. Set CS_SCREENSHOT_DIR to keep
// the three screenshots (station_offer.png, station_pair.png, station_weapon.png).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "crafting/created_weapon.h"
#include "engine/gfx/image.h"
#include "engine/gfx/renderer.h"
#include "engine/gfx/window.h"
#include "engine/ui/atlas.h"
#include "tests/screenshot.h"
#include "tests/world/game_world.h"

using namespace Korvel;
using namespace Korvel::FpsEngine::ECS;

using testshot::keepScreenshot;

TEST(StationWindow, TheOfferThePairAndThePresentedWeaponAreDrawn) {
    anvil::WindowSettings settings;
    std::string error;
    auto window = anvil::Window::open(settings, &error);
    if (!window) GTEST_SKIP() << "no window: " << error;
    {
        testing_world::StationWorld world("station-window", false);
        anvil::UIResources::setAssetRoot("assets");
        auto renderer = anvil::GlRenderer::create("assets", &error);
        ASSERT_TRUE(renderer) << error;
        auto& drawing = world.engine.addModule<anvil::RenderModule>(*renderer);
        window->syncScreen(world.engine);
        const int w = window->drawableWidth(), h = window->drawableHeight();
        ASSERT_EQ(anvil::loadSceneNow(world.engine, "Start", &world.db), "");
        auto frame = [&] {
            window->pollEvents(world.engine);
            world.engine.step(1.0f / 60);
            anvil::Image image = anvil::readFramebuffer(w, h);
            window->swapBuffers();
            return image;
        };
        auto run = [&](double seconds) {
            anvil::Image image;
            for (int i = 0; i < static_cast<int>(seconds * 60); ++i) image = frame();
            return image;
        };
        auto tap = [&](anvil::Vec3 where) {
            anvil::Vec3 s = anvil::Camera::main()->worldToScreenPoint(where);
            world.engine.input().pointerDown(anvil::kMousePointer, {s.x, s.y});
            frame();
            world.engine.input().pointerUp(anvil::kMousePointer, {s.x, s.y});
            frame();
        };

        // The offer, once the cover has faded: six materials in clearly different colours.
        anvil::Image offer = run(0.8);
        keepScreenshot(offer, "station_offer.png");
        auto* settingsComponent = world.inStation<CraftingSettings>();
        ASSERT_NE(settingsComponent, nullptr);
        std::set<int> hues;
        auto* camera = anvil::Camera::main();
        for (CraftRecipe* recipe : settingsComponent->GetActiveRecipes())
            for (const auto& m : recipe->CraftingMaterials()) {
                anvil::Vec3 s = camera->worldToScreenPoint(world.container(m->Id())->transform().position() +
                                                           anvil::Vec3(0, 0.55f, 0));
                anvil::Color c = offer.average(int(s.x) - 6, int(s.y) - 6, int(s.x) + 6, int(s.y) + 6);
                hues.insert(int(c.r * 4) * 25 + int(c.g * 4) * 5 + int(c.b * 4));
            }
        EXPECT_GE(hues.size(), 4u) << "the materials read as different colours";

        // A chosen pair on the selected panel.
        CraftRecipe* recipe = settingsComponent->GetActiveRecipes()[0];
        tap(world.containerPoint(recipe->CraftingMaterials()[0]->Id()));
        run(0.4);
        tap(world.containerPoint(recipe->CraftingMaterials()[1]->Id()));
        anvil::Image pair = run(0.2);
        keepScreenshot(pair, "station_pair.png");

        // The weapon, presented with its name.
        anvil::Image weapon = run(4.5);
        keepScreenshot(weapon, "station_weapon.png");
        auto* created = world.inStation<CreatedWeaponView>();
        ASSERT_NE(created, nullptr);
        ASSERT_NE(created->CreatedWeapon(), nullptr);
        anvil::Vec3 s = anvil::Camera::main()->worldToScreenPoint(created->transform().position());
        anvil::Color around = weapon.average(int(s.x) - 20, int(s.y) - 20, int(s.x) + 20, int(s.y) + 20);
        anvil::Color sky = weapon.average(2, h - 40, 22, h - 20);
        EXPECT_GT(std::abs(around.r - sky.r) + std::abs(around.g - sky.g) + std::abs(around.b - sky.b), 0.15f)
            << "the weapon stands out from the backdrop";
        drawing.detach();
    }
}

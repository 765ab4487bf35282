// A gameplay world drawn in a real window (Xvfb in CI) for the window tests that play a level:
// the renderer over assets/, the screen sized to the window, frames stepped, drawn and read back,
// and screenshots kept in CS_SCREENSHOT_DIR when it is set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/gfx/image.h"
#include "engine/gfx/renderer.h"
#include "engine/gfx/window.h"
#include "engine/ui/atlas.h"
#include "tests/screenshot.h"
#include "tests/world/game_world.h"

namespace testing_world {

using testshot::keepScreenshot;

struct LevelWindow {
    // Declared before the world, so the engine (with its render module) goes first.
    std::unique_ptr<anvil::GlRenderer> renderer;
    LevelWorld world;
    anvil::Window& window;
    int w = 0, h = 0;
    std::string error;  // why the renderer could not be made (then `renderer` is null)

    explicit LevelWindow(anvil::Window& aWindow) : window(aWindow) {
        anvil::UIResources::setAssetRoot("assets");
        renderer = anvil::GlRenderer::create("assets", &error);
        if (!renderer) return;
        world.engine.addModule<anvil::RenderModule>(*renderer);
        window.syncScreen(world.engine);
        w = window.drawableWidth();
        h = window.drawableHeight();
    }
    // One frame: stepped, drawn, read back.
    anvil::Image Frame() {
        window.pollEvents(world.engine);
        world.engine.step(LevelWorld::kDt);
        anvil::Image image = anvil::readFramebuffer(w, h);
        window.swapBuffers();
        return image;
    }
    // Frames for `seconds`; the last one.
    anvil::Image Run(double seconds) {
        anvil::Image last;
        for (int i = 0; i < int(seconds / LevelWorld::kDt); ++i) last = Frame();
        return last;
    }
    // A press and release in the middle of the screen, as the player starts a level.
    void TapCentre() {
        const anvil::Vec2 centre{float(w) / 2, float(h) / 2};
        world.engine.input().pointerDown(anvil::kMousePointer, centre);
        Frame();
        world.engine.input().pointerUp(anvil::kMousePointer, centre);
    }
};

}  // namespace testing_world

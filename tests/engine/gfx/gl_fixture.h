// Shared fixture of the window tests: one real SDL window with a GL context under the test
// display (Xvfb in CI). Tests skip when no display can be opened.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/engine.h"
#include "engine/gfx/window.h"

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Pushes an event through SDL's own queue and lets the window translate it.
    anvil::WindowRequests push(union SDL_Event& event);

    std::unique_ptr<anvil::Engine> engine_;
    std::unique_ptr<anvil::Window> window_;
};

// Where the project's assets are (tests run from the repository root).
std::string assetRoot();

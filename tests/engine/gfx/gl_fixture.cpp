// The window-test fixture: a hidden SDL2 window with a GL context and frame readback.
#include "tests/engine/gfx/gl_fixture.h"

#include <SDL.h>

void WindowFixture::SetUp() {
    engine_ = std::make_unique<anvil::Engine>();
    std::string error;
    anvil::WindowSettings s;
    s.width = 200;
    s.height = 300;
    s.vsync = false;
    window_ = anvil::Window::open(s, &error);
    if (!window_) GTEST_SKIP() << "no display: " << error;
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // the window's own start-up events
    window_->syncScreen(*engine_);
}

void WindowFixture::TearDown() {
    window_.reset();
    engine_.reset();
}

anvil::WindowRequests WindowFixture::push(SDL_Event& e) {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // only the event under test reaches the window
    SDL_PushEvent(&e);
    return window_->pollEvents(*engine_);
}

std::string assetRoot() {
    return "assets";
}

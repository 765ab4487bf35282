// SDL events into the engine: pointers, touches, resize, pause and resume, quit, developer keys.
#include <SDL.h>

#include <vector>

#include "engine/core/component.h"
#include "engine/core/engine.h"
#include "engine/gfx/gl.h"
#include "engine/gfx/image.h"
#include "tests/engine/gfx/gl_fixture.h"

namespace {

// Builds a zeroed window event addressed to the given window by its id. The two data fields carry
// the new size for a size change; the other window events used here leave them at 0.
SDL_Event windowEvent(const anvil::Window& w, Uint8 kind, int a = 0, int b = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = w.id();
    e.window.event = kind;
    e.window.data1 = a;
    e.window.data2 = b;
    return e;
}

// Coordinates are in SDL window units with y growing downwards, so callers scale by the pixel
// ratio and flip y to get the position they expect. The default source 0 stands for an ordinary
// mouse; passing SDL_TOUCH_MOUSEID marks an event that SDL made from a touch.
SDL_Event mouseButton(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.which = which;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// Unlike the mouse, a finger's position is a fraction of the window, 0 to 1 from the top left, so
// expected values are scaled by the screen size and not by the pixel ratio.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// Only the key symbol is filled in. Modifiers and the repeat count stay 0, so this reads as a
// first press of a bare key.
SDL_Event key(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    return e;
}

// Keeps the argument of each pause call in order, so a test can check that a hook did not fire as
// well as that it did.
class PauseProbe : public anvil::Component {
    ANVIL_COMPONENT(PauseProbe)
public:
    std::vector<bool> calls;

protected:
    void onApplicationPause(bool paused) override { calls.push_back(paused); }
};

using WindowEvents = WindowFixture;

TEST_F(WindowEvents, MousePressAndReleaseBecomeThePrimaryPointerInEnginePixels) {
    const int h = engine_->screen().height();
    SDL_Event down = mouseButton(SDL_MOUSEBUTTONDOWN, 50, 20);
    push(down);
    engine_->step(1.0f / 60);
    const anvil::Pointer* p = engine_->input().primary();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->id, anvil::kMousePointer);
    EXPECT_TRUE(p->wentDown);
    // SDL counts y from the top, the engine from the bottom.
    EXPECT_FLOAT_EQ(p->position.x, 50 * window_->pixelRatio());
    // At a ratio of 1 and a screen height of 600, a press at y 20 would be expected at 580.
    EXPECT_FLOAT_EQ(p->position.y, float(h) - 20 * window_->pixelRatio());

    SDL_Event up = mouseButton(SDL_MOUSEBUTTONUP, 60, 30);
    push(up);
    engine_->step(1.0f / 60);
    // The pointer is looked up again after the step. A released pointer stays listed for the frame
    // of its release, with wentUp set and held cleared.
    p = engine_->input().primary();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->wentUp);
    EXPECT_FALSE(p->held);
    EXPECT_FLOAT_EQ(p->position.y, float(h) - 30 * window_->pixelRatio());
}

TEST_F(WindowEvents, OtherButtonsAndMouseEventsMadeFromTouchesAreNotPointers) {
    SDL_Event right = mouseButton(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_RIGHT);
    push(right);
    // SDL can send a mouse event alongside each touch; counting both would turn one finger into
    // two pointers.
    SDL_Event fromTouch = mouseButton(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID);
    push(fromTouch);
    SDL_Event strayUp = mouseButton(SDL_MOUSEBUTTONUP, 10, 10);  // release of a press we never saw
    push(strayUp);
    engine_->step(1.0f / 60);
    EXPECT_TRUE(engine_->input().pointers().empty());
}

TEST_F(WindowEvents, FingersArePointersWithTheirOwnIds) {
    const float w = float(engine_->screen().width()), h = float(engine_->screen().height());
    // The numbers 7001 and 7002 are arbitrary SDL ids. The engine's own ids are compared only with
    // each other and with the mouse's, never with these.
    SDL_Event a = finger(SDL_FINGERDOWN, 7001, 0.25f, 0.5f);
    SDL_Event b = finger(SDL_FINGERDOWN, 7002, 0.75f, 0.1f);
    push(a);
    push(b);
    engine_->step(1.0f / 60);
    ASSERT_EQ(engine_->input().touchCount(), 2);
    const auto& ps = engine_->input().pointers();
    EXPECT_NE(ps[0].id, anvil::kMousePointer);
    EXPECT_NE(ps[0].id, ps[1].id);
    EXPECT_FLOAT_EQ(ps[0].position.x, 0.25f * w);
    // The finger is 0.1 down from the top, which is 0.9 of the height up from the bottom.
    EXPECT_FLOAT_EQ(ps[1].position.y, 0.9f * h);
    EXPECT_EQ(engine_->input().primary()->id, ps[0].id);  // the first finger down leads
    // Copied out because ps refers to the engine's live list, which the following steps change.
    const int firstId = ps[0].id;

    SDL_Event move = finger(SDL_FINGERMOTION, 7001, 0.5f, 0.5f);
    SDL_Event up = finger(SDL_FINGERUP, 7002, 0.75f, 0.1f);
    push(move);
    push(up);
    engine_->step(1.0f / 60);
    const anvil::Pointer* first = engine_->input().pointer(firstId);
    ASSERT_NE(first, nullptr);
    // The finger moved from 0.25 to 0.5 of the width, so the delta is a quarter of the width.
    EXPECT_FLOAT_EQ(first->delta.x, 0.25f * w);
    EXPECT_TRUE(engine_->input().pointers()[1].wentUp);

    // Lifting and pressing again in one frame is two touches, so the release is not lost.
    SDL_Event lift = finger(SDL_FINGERUP, 7001, 0.5f, 0.5f);
    SDL_Event again = finger(SDL_FINGERDOWN, 7001, 0.5f, 0.5f);
    push(lift);
    push(again);
    engine_->step(1.0f / 60);
    first = engine_->input().pointer(firstId);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->wentUp);
    // The two are the touch that just ended and the new one with the same SDL id. Finger 7002 was
    // released a frame earlier and no longer counts.
    EXPECT_EQ(engine_->input().touchCount(), 2);
}

TEST_F(WindowEvents, ResizeChangesTheScreenSizeAndTellsListeners) {
    std::vector<std::pair<int, int>> heard;
    engine_->screen().resized.add([&](int w, int h) { heard.emplace_back(w, h); });
    const float ratio = window_->pixelRatio();
    SDL_Event e = windowEvent(*window_, SDL_WINDOWEVENT_SIZE_CHANGED, 320, 480);
    push(e);
    // Checked without a step: the new size must be in place as soon as the event is delivered.
    // Scaled sizes round to the nearest pixel, so 320 at a ratio of 1.333 gives 426.56 and then
    // 427.
    EXPECT_EQ(engine_->screen().width(), int(320 * ratio + 0.5f));
    EXPECT_EQ(engine_->screen().height(), int(480 * ratio + 0.5f));
    ASSERT_EQ(heard.size(), 1u);
    // The pixel flip follows the new height.
    SDL_Event down = mouseButton(SDL_MOUSEBUTTONDOWN, 0, 0);
    push(down);
    engine_->step(1.0f / 60);
    // A press at window y 0 is on the top edge, so its engine y equals the full new height.
    EXPECT_FLOAT_EQ(engine_->input().primary()->position.y, float(engine_->screen().height()));
}

TEST_F(WindowEvents, FocusAndMinimisingPauseAndResumeTheApplication) {
    auto& obj = engine_->createObject("probe");
    auto& probe = obj.addComponent<PauseProbe>();
    struct Case {
        Uint8 event;
        bool pausedAfter;
    };
    // Minimising also loses focus; focus coming back alone does not resume a minimised window.
    const Case cases[] = {
        {SDL_WINDOWEVENT_FOCUS_LOST, true}, {SDL_WINDOWEVENT_FOCUS_GAINED, false},
        {SDL_WINDOWEVENT_MINIMIZED, true},  {SDL_WINDOWEVENT_FOCUS_GAINED, true},
        {SDL_WINDOWEVENT_RESTORED, false},  {SDL_WINDOWEVENT_FOCUS_GAINED, false},
    };
    // The cases run in order on one window, each starting from the state the previous one left, so
    // reordering them changes what they mean.
    for (const Case& c : cases) {
        SDL_Event e = windowEvent(*window_, c.event);
        push(e);
        EXPECT_EQ(engine_->applicationPaused(), c.pausedAfter) << "after window event " << int(c.event);
    }
    // Six events but four calls: the focus gain while minimised and the one after restoring leave
    // the state as it was, so the hook stays silent.
    EXPECT_EQ(probe.calls, (std::vector<bool>{true, false, true, false}));
}

TEST_F(WindowEvents, LosingFocusMidPressReleasesThePointer) {
    SDL_Event down = mouseButton(SDL_MOUSEBUTTONDOWN, 40, 40);
    push(down);
    engine_->step(1.0f / 60);
    SDL_Event touch = finger(SDL_FINGERDOWN, 99, 0.5f, 0.5f);
    // No step comes between this touch and the focus loss, so a touch that begins and is cut off
    // within one frame is covered along with the mouse press held since the frame before.
    push(touch);
    SDL_Event lost = windowEvent(*window_, SDL_WINDOWEVENT_FOCUS_LOST);
    push(lost);
    engine_->step(1.0f / 60);
    for (const anvil::Pointer& p : engine_->input().pointers()) EXPECT_TRUE(p.wentUp) << "pointer " << p.id;
    // The loop above would pass on an empty list; this makes sure both pointers are still there to
    // report their release.
    EXPECT_EQ(engine_->input().pointers().size(), 2u);
}

TEST_F(WindowEvents, EscapeAndClosingEndTheGameAndDeveloperKeysAreReported) {
    SDL_Event f3 = key(SDLK_F3);
    // Developer keys come back as flags in the result of the push, while quitting is recorded on
    // the engine.
    EXPECT_TRUE(push(f3).toggleOverlay);
    SDL_Event f12 = key(SDLK_F12);
    EXPECT_TRUE(push(f12).screenshot);
    SDL_Event m = key(SDLK_m);
    EXPECT_TRUE(push(m).toggleMute);
    EXPECT_FALSE(engine_->quitRequested());
    SDL_Event esc = key(SDLK_ESCAPE);
    push(esc);
    EXPECT_TRUE(engine_->quitRequested());

    // The fixture's engine already has its quit flag set by Escape, so closing and SDL_QUIT each
    // need a fresh engine to prove anything. The events are queued by hand and polled into that
    // engine.
    anvil::Engine other;
    SDL_Event close = windowEvent(*window_, SDL_WINDOWEVENT_CLOSE);
    SDL_PushEvent(&close);
    window_->pollEvents(other);
    EXPECT_TRUE(other.quitRequested());
    anvil::Engine third;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    window_->pollEvents(third);
    EXPECT_TRUE(third.quitRequested());
}

}  // namespace

// SDL mouse input reaching the UI toolkit through the engine: one press and release is one click.
#include "engine/core/transform.h"
#include "engine/ui/camera.h"
#include "engine/ui/pointer.h"
#include "engine/ui/root.h"
#include "engine/ui/widget.h"

namespace {

// Counts completed clicks and the downward half of presses; a call with down false adds nothing.
class ClickCounter : public anvil::Component, public anvil::UIPointerHandler {
    ANVIL_COMPONENT(ClickCounter)
public:
    int clicks = 0, presses = 0;
    void onPointerClick() override { ++clicks; }
    void onPointerPress(bool down) override { presses += down ? 1 : 0; }
};

using WindowToUi = WindowFixture;

TEST_F(WindowToUi, MousePressAndReleaseOverAButtonIsOneClick) {
    auto& rootObj = engine_->createObject("UIRoot");
    rootObj.addComponent<anvil::UIRoot>();
    rootObj.addComponent<anvil::UICamera>();
    auto& buttonObj = engine_->createObject("Button", &rootObj.transform());
    auto& widget = buttonObj.addComponent<anvil::UIWidget>();
    widget.setSize(600, 300);
    widget.setTakesInput(true);
    auto& counter = buttonObj.addComponent<ClickCounter>();
    engine_->step(1.0f / 60);

    int w = 0, h = 0;
    // Window size is in the same units as mouse events, so w / 2, h / 2 is the middle of the
    // window even where a unit covers several pixels.
    SDL_GetWindowSize(window_->sdlWindow(), &w, &h);
    struct Case {
        const char* what;
        int downX, downY, upX, upY;
        int clicks;
    };
    // The button sits in the middle and 2, 2 lies in the corner outside it. The first case
    // releases one unit away from the press, which must still count as a click.
    const Case cases[] = {
        {"press and release on the button", w / 2, h / 2, w / 2 + 1, h / 2, 1},
        {"release away from the button", w / 2, h / 2, 2, 2, 0},
        {"press beside the button", 2, 2, w / 2, h / 2, 0},
    };
    for (const Case& c : cases) {
        counter.clicks = 0;
        SDL_Event down = mouseButton(SDL_MOUSEBUTTONDOWN, c.downX, c.downY);
        push(down);
        engine_->step(1.0f / 60);
        SDL_Event up = mouseButton(SDL_MOUSEBUTTONUP, c.upX, c.upY);
        push(up);
        engine_->step(1.0f / 60);
        // One more frame after the release, so a click delivered late is still counted in its own
        // case.
        engine_->step(1.0f / 60);
        EXPECT_EQ(counter.clicks, c.clicks) << c.what;
    }
    // This count is not reset between cases: the first two press on the button and the third
    // presses beside it.
    EXPECT_EQ(counter.presses, 2);
}

}  // namespace

namespace {

// A fullscreen window covers the desktop and every pixel SDL reports is drawn, also on a display
// without a window manager to honour the fullscreen request (as under Xvfb).
TEST(FullscreenWindow, CoversTheDesktopAndShowsAllOfEachFrame) {
    std::string error;
    anvil::WindowSettings settings;
    settings.fullscreen = true;
    settings.vsync = false;
    std::unique_ptr<anvil::Window> window = anvil::Window::open(settings, &error);
    // A machine that cannot open a window skips the test instead of failing it.
    if (!window) GTEST_SKIP() << error;
    SDL_DisplayMode desktop;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0) << SDL_GetError();
    EXPECT_EQ(window->drawableWidth(), int(float(desktop.w) * window->pixelRatio()));
    EXPECT_EQ(window->drawableHeight(), int(float(desktop.h) * window->pixelRatio()));
    int w = 0, h = 0;
    for (int frame = 0; frame < 3; ++frame) {  // let the window settle, as the game's first frames do
        SDL_PumpEvents();
        // The size is read afresh each frame because it may change while the window settles; the
        // last values are used for the readback.
        w = window->drawableWidth(), h = window->drawableHeight();
        glViewport(0, 0, w, h);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The last frame is left unswapped, since the back buffer's contents are undefined after a
        // swap and the pixels are read from it below.
        if (frame < 2) window->swapBuffers();
    }
    glFinish();
    anvil::Image img = anvil::readFramebuffer(w, h);
    // One pixel in from each corner, where an area smaller than the reported size would show
    // first.
    for (auto [x, y] : {std::pair{1, 1}, std::pair{w - 2, h - 2}, std::pair{w - 2, 1}, std::pair{1, h - 2}}) {
        anvil::Color c = img.pixel(x, y);
        EXPECT_GT(c.g, 0.9f) << "pixel " << x << ", " << y << " of " << w << " x " << h;
        // Low red tells the green clear colour from white, which would pass the green check alone.
        EXPECT_LT(c.r, 0.1f) << "pixel " << x << ", " << y;
    }
}

}  // namespace

// SDL2 window, GL context and event translation.
#include "engine/gfx/window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/gfx/gl_api.h"

namespace anvil {

namespace {
int gOpenWindows = 0;  // SDL's video subsystem stays up while any window is open

bool initVideo(std::string* error) {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    // One finger is one pointer: no mouse events made from touches, no touches made from the mouse.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool displaySet = (x11 && *x11) || (wayland && *wayland);
    for (int attempt = 0;; ++attempt) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            if (error) *error = std::string("cannot open a display: ") + SDL_GetError();
            return false;
        }
        // Without a display SDL falls back to drivers that show nothing; a player would get an
        // invisible game. Those run only when asked for by name (SDL_VIDEODRIVER=offscreen).
        const char* driver = SDL_GetCurrentVideoDriver();
        const bool invisible =
            driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
        if (!invisible || (asked && std::strcmp(asked, driver) == 0)) return true;
        const std::string fallback = driver;
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        // A display is set but refused this connection (a busy server does now and then): retry.
        if (!displaySet || attempt == 2) {
            if (error)
                *error = "cannot open a display (no X11 or Wayland display answered; SDL offers only its '" +
                         fallback + "' driver, used when SDL_VIDEODRIVER names it)";
            return false;
        }
    }
}
}  // namespace

std::unique_ptr<Window> Window::open(const WindowSettings& s, std::string* error) {
    if (!initVideo(error)) return nullptr;
#ifdef __EMSCRIPTEN__
    // WebGL 2, which is OpenGL ES 3.0.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
#else
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
#endif
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (s.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    flags |= s.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    // Fullscreen windows are made at the desktop's size: without a window manager to honour the
    // fullscreen request the window would keep the portrait size while SDL reports the desktop's,
    // and only a corner of each frame would show.
    int width = std::max(1, s.width), height = std::max(1, s.height);
    if (SDL_DisplayMode desktop;
        s.fullscreen && SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
        width = desktop.w, height = desktop.h;
    std::unique_ptr<Window> w(new Window());
    // Smooth edges on the low-poly shapes where the driver has multisampling; none otherwise.
    for (int samples : {s.multisamples, 0}) {
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 0 ? samples : 0);
        w->window_ = SDL_CreateWindow(s.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                      height, flags);
        if (w->window_ || samples == 0) break;
    }
    if (!w->window_) {
        if (error) *error = std::string("cannot create the window: ") + SDL_GetError();
        if (gOpenWindows == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return nullptr;
    }
    ++gOpenWindows;
    w->context_ = SDL_GL_CreateContext(w->window_);
    if (!w->context_ && s.multisamples > 0) {
        // Some drivers accept the window but not a multisampled context: start again without.
        SDL_DestroyWindow(w->window_);
        --gOpenWindows;
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
        w->window_ = SDL_CreateWindow(s.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                      height, flags);
        if (!w->window_) {
            if (error) *error = std::string("cannot create the window: ") + SDL_GetError();
            return nullptr;
        }
        ++gOpenWindows;
        w->context_ = SDL_GL_CreateContext(w->window_);
    }
    if (!w->context_) {
        if (error) *error = std::string("cannot create an OpenGL 3.3 core context: ") + SDL_GetError();
        return nullptr;  // the destructor closes the window
    }
    SDL_GL_MakeCurrent(w->window_, w->context_);
    if (gl::version() < 33 && gl::isDesktop()) {
        if (error) *error = "OpenGL 3.3 is not available (got " + std::to_string(gl::version()) + ")";
        return nullptr;
    }
    w->setVsync(s.vsync);
    return w;
}

Window::~Window() {
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) {
        SDL_DestroyWindow(window_);
        if (--gOpenWindows == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
}

void Window::setVsync(bool on) {
    // Adaptive vsync first (tears rather than stalls a late frame), then plain vsync.
    if (on)
        vsync_ = SDL_GL_SetSwapInterval(-1) == 0 || SDL_GL_SetSwapInterval(1) == 0;
    else
        vsync_ = !(SDL_GL_SetSwapInterval(0) == 0);
}

void Window::swapBuffers() {
    SDL_GL_SwapWindow(window_);
}

int Window::drawableWidth() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return w;
}
int Window::drawableHeight() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return h;
}
float Window::pixelRatio() const {
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    return ww > 0 && dw > 0 ? float(dw) / float(ww) : 1.0f;
}
std::uint32_t Window::id() const {
    return SDL_GetWindowID(window_);
}

void Window::syncScreen(Engine& engine) {
    engine.screen().setDpiScale(pixelRatio());
    engine.screen().setSize(drawableWidth(), drawableHeight());
}

Vec2 Window::toEnginePixels(float x, float y, Engine& engine) const {
    float ratio = pixelRatio();
    return {x * ratio, float(engine.screen().height()) - y * ratio};
}

int Window::touchPointer(std::int64_t fingerId, bool create) {
    if (auto it = fingers_.find(fingerId); it != fingers_.end()) return it->second.pointer;
    if (!create) return -1;
    // A fresh id per touch: reusing one that went up in the same frame would swallow that release.
    if (nextTouchId_ >= 1 << 30) nextTouchId_ = 1;
    int id = nextTouchId_++;
    fingers_[fingerId] = {id, Vec2(0.0f)};
    return id;
}

WindowRequests Window::pollEvents(Engine& engine) {
    WindowRequests requests;
    SDL_Event e;
    while (SDL_PollEvent(&e)) handleEvent(e, engine, requests);
    return requests;
}

void Window::releaseAllPointers(Engine& engine) {
    // A press that the window can no longer see ends where it was, so no pointer stays stuck.
    Input& input = engine.input();
    if (mouseHeld_) input.pointerUp(kMousePointer, mousePosition_);
    mouseHeld_ = false;
    for (const auto& [finger, held] : fingers_) input.pointerUp(held.pointer, held.position);
    fingers_.clear();
}

void Window::handleEvent(const SDL_Event& e, Engine& engine, WindowRequests& requests) {
    switch (e.type) {
        case SDL_QUIT:
            engine.requestQuit();
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            releaseAllPointers(engine);
            engine.setApplicationPaused(true);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            engine.setApplicationPaused(false);
            break;
        case SDL_WINDOWEVENT:
            if (e.window.windowID == id()) handleWindowEvent(e, engine);
            break;
        case SDL_KEYDOWN:
            handleKey(e, engine, requests);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION:
            handleMouse(e, engine);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            handleFinger(e, engine);
            break;
        default:
            break;
    }
}

void Window::handleWindowEvent(const SDL_Event& e, Engine& engine) {
    const SDL_WindowEvent& w = e.window;
    switch (w.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED: {
            float ratio = pixelRatio();
            engine.screen().setDpiScale(ratio);
            engine.screen().setSize(int(float(w.data1) * ratio + 0.5f), int(float(w.data2) * ratio + 0.5f));
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_LOST:
            releaseAllPointers(engine);
            engine.setApplicationPaused(true);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            minimized_ = true;
            releaseAllPointers(engine);
            engine.setApplicationPaused(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (!minimized_) engine.setApplicationPaused(false);
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
            if (minimized_ && w.event != SDL_WINDOWEVENT_EXPOSED) {
                minimized_ = false;
                engine.setApplicationPaused(false);
            }
            break;
        case SDL_WINDOWEVENT_CLOSE:
            engine.requestQuit();
            break;
        default:
            break;
    }
}

void Window::handleKey(const SDL_Event& e, Engine& engine, WindowRequests& requests) {
    const SDL_KeyboardEvent& k = e.key;
    if (k.repeat) return;
    if (k.keysym.sym == SDLK_ESCAPE) engine.requestQuit();
    if (k.keysym.sym == SDLK_F12) requests.screenshot = true;
    if (k.keysym.sym == SDLK_F3) requests.toggleOverlay = true;
    if (k.keysym.sym == SDLK_F5) requests.toggleWatch = true;
    if (k.keysym.sym == SDLK_m) requests.toggleMute = true;
}

void Window::handleMouse(const SDL_Event& e, Engine& engine) {
    // Touches also arrive as synthesised mouse events; the finger events drive those pointers.
    Input& input = engine.input();
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            mousePosition_ = toEnginePixels(float(e.button.x), float(e.button.y), engine);
            mouseHeld_ = true;
            input.pointerDown(kMousePointer, mousePosition_);
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT || !mouseHeld_)
                break;
            mousePosition_ = toEnginePixels(float(e.button.x), float(e.button.y), engine);
            mouseHeld_ = false;
            input.pointerUp(kMousePointer, mousePosition_);
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            mousePosition_ = toEnginePixels(float(e.motion.x), float(e.motion.y), engine);
            input.pointerMove(kMousePointer, mousePosition_);
            break;
        default:
            break;
    }
}

void Window::handleFinger(const SDL_Event& e, Engine& engine) {
    const SDL_TouchFingerEvent& f = e.tfinger;
    // Finger positions are 0..1 across the window, from the top-left.
    Vec2 p{f.x * float(engine.screen().width()), (1.0f - f.y) * float(engine.screen().height())};
    int pointerId = touchPointer(std::int64_t(f.fingerId), f.type == SDL_FINGERDOWN);
    if (pointerId < 0) return;  // a finger that went down before we could see it
    fingers_[std::int64_t(f.fingerId)].position = p;
    Input& input = engine.input();
    if (f.type == SDL_FINGERDOWN) {
        input.pointerDown(pointerId, p);
    } else if (f.type == SDL_FINGERMOTION) {
        input.pointerMove(pointerId, p);
    } else {
        input.pointerUp(pointerId, p);
        fingers_.erase(std::int64_t(f.fingerId));
    }
}

}  // namespace anvil

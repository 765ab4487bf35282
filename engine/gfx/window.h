// Window: the SDL2 window with its OpenGL 3.3 core context, and the translation of SDL events
// into the engine: mouse and touch pointers, screen size, application pause and resume, quit,
// and the developer keys (F3 frame-time overlay, F5 live content reload, F12 screenshot, M sound
// on and off).
//
// Pixels: SDL reports mouse positions in window points from the top-left; the engine wants
// drawable pixels from the bottom-left, so positions are scaled by the high-DPI pixel ratio and
// flipped. Touch fingers become pointers 1, 2, ... (a fresh id per touch; the mouse is
// pointer 0); SDL's mouse events synthesised from touches are ignored so one finger is one pointer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/core/math.h"

union SDL_Event;
struct SDL_Window;

namespace anvil {

class Engine;

struct WindowSettings {
    std::string title = "Craft Strike";
    int width = 414;  // window size in points
    int height = 896;
    bool fullscreen = false;
    bool vsync = true;
    bool hidden = false;  // not shown (benchmarks, off-screen tools)
    // Samples of the window's own buffer; falls back to none where unsupported. The renderer
    // anti-aliases in a framebuffer of its own (GlRenderer::setMultisamples), so none are asked
    // for: a multisampled window costs a software renderer about 100 ms to open.
    int multisamples = 0;
};

// What the events of one poll asked the program to do besides feeding the engine.
struct WindowRequests {
    bool screenshot = false;     // F12
    bool toggleOverlay = false;  // F3
    bool toggleWatch = false;    // F5: live content reload on and off
    bool toggleMute = false;     // M
};

class Window {
public:
    // Opens the window and makes its GL context current. Returns null when there is no display or
    // no OpenGL 3.3 context, with the reason in `error`.
    static std::unique_ptr<Window> open(const WindowSettings& settings, std::string* error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Drains SDL's queue, feeding every event to `engine` (see handleEvent).
    WindowRequests pollEvents(Engine& engine);
    // One event: pointers go to engine.input(), size changes to engine.screen(), focus and
    // minimising to engine.setApplicationPaused, Escape and closing to engine.requestQuit().
    void handleEvent(const SDL_Event& event, Engine& engine, WindowRequests& requests);
    // Sets the engine's screen size and DPI scale from the window as it is now.
    void syncScreen(Engine& engine);

    void swapBuffers();
    void setVsync(bool on);
    bool vsync() const { return vsync_; }

    int drawableWidth() const;  // pixels
    int drawableHeight() const;
    // Drawable pixels per window point (2 on a typical high-DPI screen).
    float pixelRatio() const;
    bool minimized() const { return minimized_; }
    SDL_Window* sdlWindow() const { return window_; }
    std::uint32_t id() const;

    // Window point (top-left origin) to engine pixels (bottom-left origin).
    Vec2 toEnginePixels(float x, float y, Engine& engine) const;

private:
    Window() = default;
    int touchPointer(std::int64_t fingerId, bool create);
    // The steps of handleEvent.
    void releaseAllPointers(Engine& engine);
    void handleWindowEvent(const SDL_Event& event, Engine& engine);
    void handleKey(const SDL_Event& event, Engine& engine, WindowRequests& requests);
    void handleMouse(const SDL_Event& event, Engine& engine);
    void handleFinger(const SDL_Event& event, Engine& engine);

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    bool vsync_ = false;
    bool minimized_ = false;
    struct HeldFinger {
        int pointer = 0;
        Vec2 position{0.0f};
    };
    std::map<std::int64_t, HeldFinger> fingers_;  // SDL finger id -> the engine pointer it drives
    int nextTouchId_ = 1;                         // 0 is the mouse
    bool mouseHeld_ = false;
    Vec2 mousePosition_{0.0f};
};

}  // namespace anvil

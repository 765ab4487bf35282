// The windowed loop: SDL2 window, GL renderer, input events and screenshots.
#include "app/window_runner.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>

#include "app/live_content.h"
#include "app/session.h"
#include "app/start_clock.h"
#include "app/startup_task.h"
#include "engine/audio/audio_module.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/gfx/image.h"
#include "engine/gfx/renderer.h"
#include "engine/gfx/window.h"
#include "ui/sound.h"

namespace app {

namespace {
std::string screenshotPath(const Options& o) {
    std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    std::filesystem::path dir = std::filesystem::path(o.dataDir) / "screenshots";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::path p = dir / ("craftstrike-" + std::string(stamp) + ".png");
    for (int n = 2; std::filesystem::exists(p, ec); ++n)
        p = dir / ("craftstrike-" + std::string(stamp) + "-" + std::to_string(n) + ".png");
    return p.string();
}

bool saveScreenshot(const anvil::Window& window, const std::string& path) {
    anvil::Image image = anvil::readFramebuffer(window.drawableWidth(), window.drawableHeight());
    std::string error;
    if (!anvil::writePng(path, image, &error)) {
        anvil::Log::error("screenshot: " + error);
        return false;
    }
    anvil::Log::info("screenshot: " + path + " (" + std::to_string(image.width) + " x " +
                     std::to_string(image.height) + ")");
    return true;
}
}  // namespace

int runWindow(const Options& o, anvil::Engine& engine, Session& session,
              const std::function<int()>& prepareGame) {
    // The content needs no window and the window no content: SDL's video, the GL driver's load
    // and the first context (most of the start-up under a software driver) run here while the
    // engine is readied beside them. Nothing here touches the engine until the join.
    StartupTask prepared([&] {
        beginSideTrack("beside");
        return prepareGame();
    });
    anvil::WindowSettings settings;
    settings.width = o.width;
    settings.height = o.height;
    settings.fullscreen = o.fullscreen;
    std::string error;
    std::unique_ptr<anvil::Window> window = anvil::Window::open(settings, &error);
    if (!window) {
        // Content that failed to load is the first thing to fix, as when it loaded before the window.
        if (int s = prepared.join()) return s;
        std::fprintf(stderr, "craftstrike: %s (use --headless to run without a window)\n", error.c_str());
        return 1;
    }
    markStartPhase("window");
    std::unique_ptr<anvil::GlRenderer> renderer = anvil::GlRenderer::create(o.assets, &error);
    if (!renderer) {
        if (int s = prepared.join()) return s;
        std::fprintf(stderr, "craftstrike: %s\n", error.c_str());
        return 1;
    }
    markStartPhase("renderer");
    if (int s = prepared.join()) return s;
    markStartPhase("waiting");
    // Sound starts on threads of its own (engine/audio); SDL's video must not shut down beside
    // them, so whatever of it is still under way is finished or stopped before the window closes.
    struct StopSoundStartup {
        anvil::Engine& engine;
        ~StopSoundStartup() {
            if (auto* audio = engine.module<anvil::AudioModule>()) audio->stopStartup();
        }
    } stopSoundStartup{engine};
    window->syncScreen(engine);
    auto& drawing = engine.addModule<anvil::RenderModule>(*renderer);
    anvil::Log::info("craftstrike: window " + std::to_string(engine.screen().width()) + " x " +
                     std::to_string(engine.screen().height()) + " px, seed " +
                     std::to_string(anvil::Random::currentSeed()));

    using Clock = std::chrono::steady_clock;
    const long shotFrame = o.screenshot.empty() ? -1 : std::max(0L, o.screenshotFrame);
    int status = 0;
    bool shotTaken = false;
    long frame = 0;
    Clock::time_point last = Clock::now();
    while (!engine.quitRequested() && (o.frames < 0 || frame < o.frames) && !session.finished(frame)) {
        Clock::time_point frameStart = Clock::now();
        anvil::WindowRequests requests = window->pollEvents(engine);
        if (engine.quitRequested()) break;
        if (requests.toggleOverlay) renderer->setOverlayVisible(!renderer->overlayVisible());
        if (requests.toggleWatch) toggleLiveContent(engine);
        if (requests.toggleMute && Korvel::Sound::Installed()) {
            // The player's setting: kept for the next run, like a settings toggle would.
            Korvel::Sound::SetMuted(!Korvel::Sound::Muted());
            anvil::Log::info(Korvel::Sound::Muted() ? "sound: muted" : "sound: on");
        }
        if (window->minimized()) {
            // Nothing to show: wait for the window to come back without spinning.
            SDL_WaitEventTimeout(nullptr, 100);
            last = Clock::now();
            continue;
        }
        // Real frame time, clamped so a stall (a dragged window, a debugger) is not one giant step;
        // with --frame-time the fixed virtual one, as fast as frames draw.
        float dt = std::chrono::duration<float>(frameStart - last).count();
        last = frameStart;
        dt = o.fixedFrameTime ? o.frameTime : std::clamp(dt, 0.0f, 0.1f);
        dt = session.beforeFrame(engine, frame, frame == 0 && !o.fixedFrameTime ? 1.0f / 60 : dt);
        engine.step(dt);  // draws through the RenderModule
        session.afterFrame(engine, frame,
                           std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count());
        if (std::string shot = session.screenshotDue(engine); !shot.empty()) saveScreenshot(*window, shot);

        if (requests.screenshot) saveScreenshot(*window, screenshotPath(o));
        if (frame == shotFrame) {
            status = saveScreenshot(*window, o.screenshot) ? 0 : 1;
            shotTaken = true;
            window->swapBuffers();
            if (frame == 0) logFirstFrame("window");
            ++frame;
            break;
        }
        window->swapBuffers();
        if (frame == 0) {
            logFirstFrame("window");
            // What the first frame did not need is built now: a shader that does not build still
            // stops the game, one frame later than the UI's would.
            if (!renderer->prepareScene(&error)) {
                std::fprintf(stderr, "craftstrike: %s\n", error.c_str());
                status = 1;
                ++frame;
                break;
            }
        }
        ++frame;

        // The engine's target frame rate caps the loop on top of vsync.
        if (int fps = engine.time().targetFrameRate(); fps > 0 && !o.fixedFrameTime) {
            auto due = frameStart +
                       std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
            if (Clock::now() < due) std::this_thread::sleep_until(due);
        }
    }
    if (shotFrame >= 0 && !shotTaken) {
        // Asked for a picture and got none: that is a failed run, not a quiet success.
        anvil::Log::error("screenshot: the run ended after " + std::to_string(frame) +
                          " frames, before frame " + std::to_string(shotFrame) + "; " + o.screenshot +
                          " was not written");
        status = 1;
    }
    anvil::Log::info("craftstrike: " + std::to_string(frame) + " frames");
    if (int s = session.finish(engine, frame); s != 0) status = s;
    drawing.detach();  // the renderer goes away with the window; the engine must not draw with it
    return status;
}

}  // namespace app

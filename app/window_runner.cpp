// The windowed loop: SDL2 window, GL renderer, input events and screenshots.
#include "app/window_runner.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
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

// One of several --screenshot-frame pictures: FILE with _N before its extension (shot.png: shot_120.png).
std::string numberedShotPath(const std::string& file, long frame) {
    std::filesystem::path p(file);
    std::filesystem::path name = p.stem();
    name += "_" + std::to_string(frame);
    name += p.extension();
    return (p.parent_path() / name).string();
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

struct WindowLoop::Parts {
    // Sound starts on threads of its own (engine/audio); SDL's video must not shut down beside
    // them, so whatever of it is still under way is finished or stopped before the window closes.
    struct StopSoundStartup {
        anvil::Engine& engine;
        ~StopSoundStartup() {
            if (auto* audio = engine.module<anvil::AudioModule>()) audio->stopStartup();
        }
    };
    std::unique_ptr<anvil::Window> window;  // declared first: closed last
    std::unique_ptr<anvil::GlRenderer> renderer;
    std::optional<StopSoundStartup> stopSoundStartup;
    anvil::RenderModule* drawing = nullptr;
};

WindowLoop::WindowLoop(const Options& o, anvil::Engine& engine, Session& session)
    : o_(o), engine_(engine), session_(session), parts_(std::make_unique<Parts>()) {}

WindowLoop::~WindowLoop() {
    // The renderer goes away with the window; the engine must not draw with it.
    if (parts_->drawing) parts_->drawing->detach();
}

int WindowLoop::start(const std::function<int()>& prepareGame) {
    // The content needs no window and the window no content: SDL's video, the GL driver's load
    // and the first context (most of the start-up under a software driver) run here while the
    // engine is readied beside them. Nothing here touches the engine until the join.
    StartupTask prepared([&] {
        beginSideTrack("beside");
        return prepareGame();
    });
    anvil::WindowSettings settings;
    settings.width = o_.width;
    settings.height = o_.height;
    settings.fullscreen = o_.fullscreen;
    std::string error;
    parts_->window = anvil::Window::open(settings, &error);
    if (!parts_->window) {
        // Content that failed to load is the first thing to fix, as when it loaded before the window.
        if (int s = prepared.join()) return s;
        std::fprintf(stderr, "craftstrike: %s (use --headless to run without a window)\n", error.c_str());
        return 1;
    }
    markStartPhase("window");
    parts_->renderer = anvil::GlRenderer::create(o_.assets, &error);
    if (!parts_->renderer) {
        if (int s = prepared.join()) return s;
        std::fprintf(stderr, "craftstrike: %s\n", error.c_str());
        return 1;
    }
    markStartPhase("renderer");
    if (int s = prepared.join()) return s;
    markStartPhase("waiting");
    parts_->stopSoundStartup.emplace(Parts::StopSoundStartup{engine_});
    parts_->window->syncScreen(engine_);
    parts_->drawing = &engine_.addModule<anvil::RenderModule>(*parts_->renderer);
    anvil::Log::info("craftstrike: window " + std::to_string(engine_.screen().width()) + " x " +
                     std::to_string(engine_.screen().height()) + " px, seed " +
                     std::to_string(anvil::Random::currentSeed()));
    if (!o_.screenshot.empty())
        shotFrames_ = o_.screenshotFrames.empty() ? std::vector<long>{0} : o_.screenshotFrames;
    last_ = Clock::now();
    return 0;
}

bool WindowLoop::frame() {
    anvil::Window& window = *parts_->window;
    anvil::GlRenderer& renderer = *parts_->renderer;
    if (engine_.quitRequested() || (o_.frames >= 0 && frame_ >= o_.frames) || session_.finished(frame_))
        return false;
    frameStart_ = Clock::now();
    anvil::WindowRequests requests = window.pollEvents(engine_);
    if (engine_.quitRequested()) return false;
    if (requests.toggleOverlay) renderer.setOverlayVisible(!renderer.overlayVisible());
    if (requests.toggleWatch) toggleLiveContent(engine_);
    if (requests.toggleMute && Korvel::Sound::Installed()) {
        // The player's setting: kept for the next run, like a settings toggle would.
        Korvel::Sound::SetMuted(!Korvel::Sound::Muted());
        anvil::Log::info(Korvel::Sound::Muted() ? "sound: muted" : "sound: on");
    }
    if (window.minimized()) {
        // Nothing to show: wait for the window to come back without spinning.
        waitMs_ = 100;
        last_ = Clock::now();
        return true;
    }
    waitMs_ = 0;
    // Real frame time, clamped so a stall (a dragged window, a debugger) is not one giant step;
    // with --frame-time the fixed virtual one, as fast as frames draw.
    float dt = std::chrono::duration<float>(frameStart_ - last_).count();
    last_ = frameStart_;
    dt = o_.fixedFrameTime ? o_.frameTime : std::clamp(dt, 0.0f, 0.1f);
    dt = session_.beforeFrame(engine_, frame_, frame_ == 0 && !o_.fixedFrameTime ? 1.0f / 60 : dt);
    engine_.step(dt);  // draws through the RenderModule
    session_.afterFrame(engine_, frame_,
                        std::chrono::duration<double, std::milli>(Clock::now() - frameStart_).count());
    if (std::string shot = session_.screenshotDue(engine_); !shot.empty()) saveScreenshot(window, shot);

    if (requests.screenshot) saveScreenshot(window, screenshotPath(o_));
    if (!shotFrames_.empty() && frame_ == shotFrames_.front()) {
        const std::string path =
            o_.screenshotFrames.size() > 1 ? numberedShotPath(o_.screenshot, frame_) : o_.screenshot;
        if (!saveScreenshot(window, path)) status_ = 1;
        shotFrames_.erase(shotFrames_.begin());
        if (shotFrames_.empty()) {
            window.swapBuffers();
            if (frame_ == 0) logFirstFrame("window");
            ++frame_;
            return false;
        }
    }
    window.swapBuffers();
    if (frame_ == 0) {
        logFirstFrame("window");
        // What the first frame did not need is built now: a shader that does not build still
        // stops the game, one frame later than the UI's would.
        std::string error;
        if (!renderer.prepareScene(&error)) {
            std::fprintf(stderr, "craftstrike: %s\n", error.c_str());
            status_ = 1;
            ++frame_;
            return false;
        }
    }
    ++frame_;
    return true;
}

void WindowLoop::pace() {
    if (waitMs_ > 0) {
        SDL_WaitEventTimeout(nullptr, waitMs_);
        last_ = Clock::now();
        return;
    }
    // The engine's target frame rate caps the loop on top of vsync.
    if (int fps = engine_.time().targetFrameRate(); fps > 0 && !o_.fixedFrameTime) {
        auto due = frameStart_ +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
        if (Clock::now() < due) std::this_thread::sleep_until(due);
    }
}

int WindowLoop::finish() {
    int status = status_;
    if (!shotFrames_.empty()) {
        // Asked for a picture and got none: that is a failed run, not a quiet success.
        const long missed = shotFrames_.front();
        anvil::Log::error(
            "screenshot: the run ended after " + std::to_string(frame_) + " frames, before frame " +
            std::to_string(missed) + "; " +
            (o_.screenshotFrames.size() > 1 ? numberedShotPath(o_.screenshot, missed) : o_.screenshot) +
            " was not written");
        status = 1;
    }
    anvil::Log::info("craftstrike: " + std::to_string(frame_) + " frames");
    if (int s = session_.finish(engine_, frame_); s != 0) status = s;
    if (parts_->drawing) parts_->drawing->detach();
    parts_->drawing = nullptr;
    return status;
}

anvil::Window* WindowLoop::window() const {
    return parts_->window.get();
}

int runWindow(const Options& o, anvil::Engine& engine, Session& session,
              const std::function<int()>& prepareGame) {
    WindowLoop loop(o, engine, session);
    if (int s = loop.start(prepareGame)) return s;
    while (loop.frame()) loop.pace();
    return loop.finish();
}

}  // namespace app

// The browser's loop around the same WindowLoop the desktop game runs.
#include "app/web_runner.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/game_setup.h"
#include "app/runner.h"
#include "app/window_runner.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"

namespace app {

namespace {

struct BrowserRun {
    std::unique_ptr<RunParts> parts;
    // Declared in the order of the desktop run: the stores outlive the engine.
    std::unique_ptr<GameSetup> setup;
    std::unique_ptr<anvil::Engine> engine;
    std::unique_ptr<WindowLoop> loop;
    std::filesystem::path prefsFile;
    std::filesystem::file_time_type savedAt{};
    std::chrono::steady_clock::time_point lastSync = std::chrono::steady_clock::now();
};

BrowserRun* gRun = nullptr;  // the one run of the page; freed when it ends

// The top of the heap (malloc's break), the highest it has been at a frame's end: how much of the
// wasm memory the game has used (the memory itself may be larger, or fixed).
std::uintptr_t gHeapPeak = 0;

void noteHeap() {
    gHeapPeak = std::max(gHeapPeak, reinterpret_cast<std::uintptr_t>(sbrk(0)));
}

// Writes the data folder back to IndexedDB (the page's csSync: one write at a time, a later
// request queued behind it).
void syncData() {
    MAIN_THREAD_EM_ASM({
        if (Module.csSync) Module.csSync();
    });
}

// After every save of the record, and every few seconds for the outbox's own writes.
void syncWhenSaved(BrowserRun& run) {
    std::error_code ec;
    const auto now = std::chrono::steady_clock::now();
    const auto at = std::filesystem::last_write_time(run.prefsFile, ec);
    if (!ec && at != run.savedAt) {
        run.savedAt = at;
        run.lastSync = now;
        syncData();
    } else if (now - run.lastSync > std::chrono::seconds(5)) {
        run.lastSync = now;
        syncData();
    }
}

void endRun(int status) {
    emscripten_cancel_main_loop();
    BrowserRun& run = *gRun;
    if (run.loop) status = run.loop->finish();
    run.loop.reset();
    run.engine.reset();  // flushes the store's background saves and the analytics outbox
    run.setup.reset();
    status = run.parts->closingStatus(status);
    delete gRun;
    gRun = nullptr;
    std::fflush(stdout);
    std::fflush(stderr);
    syncData();
    MAIN_THREAD_EM_ASM(
        {
            if (Module.csRunEnded) Module.csRunEnded($0);
        },
        status);
}

void frame(void*) {
    if (!gRun) return;
    noteHeap();
    if (gRun->loop->frame()) {
        syncWhenSaved(*gRun);
        return;
    }
    endRun(0);
}

}  // namespace

// For the page's measurements (tools/web_check.py): the heap's peak top and its top now, in bytes.
extern "C" EMSCRIPTEN_KEEPALIVE double cs_heap_peak() {
    noteHeap();
    return static_cast<double>(gHeapPeak);
}
extern "C" EMSCRIPTEN_KEEPALIVE double cs_heap_now() {
    return static_cast<double>(reinterpret_cast<std::uintptr_t>(sbrk(0)));
}

int runInBrowser(const Options& given) {
    int status = 0;
    std::unique_ptr<RunParts> parts = RunParts::create(given, status);
    if (!parts) return status;
    auto run = std::make_unique<BrowserRun>();
    run->parts = std::move(parts);
    const Options& o = run->parts->options;
    run->setup = std::make_unique<GameSetup>();
    run->engine = std::make_unique<anvil::Engine>();
    run->engine->screen().setSize(o.width, o.height);
    run->loop = std::make_unique<WindowLoop>(o, *run->engine, *run->parts->session);
    run->prefsFile = std::filesystem::path(o.dataDir) / "prefs.json";
    std::error_code ec;
    run->savedAt = std::filesystem::last_write_time(run->prefsFile, ec);
    BrowserRun* r = run.get();
    if (int s = r->loop->start([r] { return r->parts->prepare(*r->engine, *r->setup); })) {
        r->loop.reset();
        r->engine.reset();
        r->setup.reset();
        return r->parts->closingStatus(s);
    }
    gRun = run.release();
    // The browser's frames (requestAnimationFrame): the game yields after each one. A fixed
    // virtual frame time (?frame-time=) steps that game time each frame; the frames still come
    // from the browser, since a page that never waits for one never gets its drawing shown.
    emscripten_set_main_loop_arg(frame, nullptr, 0, 0);
    return 0;
}

}  // namespace app

#endif  // __EMSCRIPTEN__

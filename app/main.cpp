// craftstrike: the game, in a window or headless.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/runner.h"
#include "app/start_clock.h"
#include "app/web_runner.h"

int main(int argc, char** argv) {
    app::markStartPhase("loader");
    std::vector<std::string> args(argv + 1, argv + argc);
    app::ParseResult parsed = app::parseOptions(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "craftstrike: %s\n\n%s", parsed.error.c_str(), app::usage().c_str());
        return 2;
    }
    const app::Options& o = parsed.options;
    if (o.help) {
        std::fputs(app::usage().c_str(), stdout);
        return 0;
    }
    if (o.version) {
        std::puts(app::versionText().c_str());
        return 0;
    }
    // Last line of defence: whatever escapes the game is reported as a failure, never an abort.
    try {
#ifdef __EMSCRIPTEN__
        // In a page the browser owns the loop: the run goes on after main returns.
        if (!o.headless) return app::runInBrowser(o);
#endif
        return app::run(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "craftstrike: stopped by an unexpected error: %s\n", e.what());
        return 1;
    }
}

// The game in a web page (the emscripten build): the browser owns the loop and calls the game
// once per frame (emscripten_set_main_loop), so the run's parts live on the heap between frames.
// The save folder is the page's IndexedDB (IDBFS, mounted and loaded by the page before the game
// starts); it is written back after each save of the preferences store, every few seconds while
// the analytics outbox may have changed, and when the page is hidden or closed (app/web/).
#pragma once

#include "app/options.h"

namespace app {
// Starts the run and returns at once (0), the frames going on from the browser's loop; or returns
// the exit status when the run cannot start. The run's end is reported to the page.
int runInBrowser(const Options& options);
}  // namespace app

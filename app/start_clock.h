// Start to first frame: when the process started, and the figure the runners log once the first
// frame has been presented (headless: the first frame stepped; window: the first buffer swapped).
#pragma once

#include <string>

namespace app {

// Milliseconds since the process started. The kernel keeps the start in clock ticks (10 ms), so
// the start is placed between that tick and the program's own first instruction, which runs
// before any library initialiser: the figure is then good to a few milliseconds.
double msSinceProcessStart();

// Marks the end of a start-up phase; the first-frame line lists the phases in order.
void markStartPhase(const char* name);

// The info line, logged once by the runner right after the first frame is presented:
// "craftstrike: start to first frame 38.6 ms (headless; loader 23.4, stores 3.0, scene 7.9,
// first frame 4.2)": each phase is the time since the previous mark.
void logFirstFrame(const char* mode);

}  // namespace app

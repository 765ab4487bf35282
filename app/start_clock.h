// Start to first frame: when the process started, and the figure the runners log once the first
// frame has been presented (headless: the first frame stepped; window: the first buffer swapped).
#pragma once

#include <string>

namespace app {

// Milliseconds since the process started. The kernel keeps the start in clock ticks (10 ms), so
// the start is placed between that tick and the program's own first instruction, which runs
// before any library initialiser: the figure is then good to a few milliseconds. A kernel start
// more than a second before that instruction belongs to a process this one replaced by exec (a
// shell that ran a build first), and the first instruction is taken instead.
double msSinceProcessStart();

// Marks the end of a start-up phase; the first-frame line lists the phases in order.
void markStartPhase(const char* name);

// Start-up work done on another thread at the same time as the main thread's (the window's
// content, prepared while the window opens) is timed on a track of its own: the thread calls
// this first, and its marks are then listed apart, after the main thread's, under `label`, each
// from that thread's previous mark (the first from this call). Marks and the line may come from
// any thread.
void beginSideTrack(const char* label);

// The info line, logged once by the runner right after the first frame is presented:
// "craftstrike: start to first frame 38.6 ms (headless; loader 23.4, stores 3.0, scene 7.9,
// first frame 4.2)": each phase is the time since the previous mark. With a side track:
// "(window; loader 14.2, window 98.0, renderer 9.1, waiting 0.0, first frame 30.5; beside:
// stores 2.1, sound 0.9, scene 11.0)".
void logFirstFrame(const char* mode);

}  // namespace app

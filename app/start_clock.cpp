// Process start time and the start-to-first-frame line (see start_clock.h).
#include "app/start_clock.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "engine/core/log.h"

namespace app {

namespace {
std::int64_t bootNs() {
    timespec ts{};
#ifdef __EMSCRIPTEN__
    clock_gettime(CLOCK_MONOTONIC, &ts);  // the page's clock: 0 is the start of its loading
#else
    clock_gettime(CLOCK_BOOTTIME, &ts);  // the clock /proc/<pid>/stat's start time counts on
#endif
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t firstInstructionNs = 0;

void recordFirstInstruction(int, char**, char**) {
    firstInstructionNs = bootNs();
}

// The executable's pre-initialisers run before the shared libraries' constructors.
[[gnu::section(".preinit_array"), gnu::used]] void (*const preinitEntry)(int, char**,
                                                                         char**) = &recordFirstInstruction;

// The kernel's start time of this process (field 22 of /proc/self/stat), or -1.
std::int64_t kernelStartNs(std::int64_t* tickNs) {
    std::ifstream in("/proc/self/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = all.rfind(')');  // the command name may hold spaces and parentheses
    long hz = sysconf(_SC_CLK_TCK);
    if (close == std::string::npos || hz <= 0) return -1;
    std::istringstream fields(all.substr(close + 2));
    std::string field;
    // After the name: state is field 3, so the start time (22) is the 20th from here.
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) {
            unsigned long long ticks = std::strtoull(field.c_str(), nullptr, 10);
            *tickNs = 1'000'000'000 / hz;
            return std::int64_t(ticks) * *tickNs;
        }
    return -1;
}

std::int64_t processStartNs() {
#ifdef __EMSCRIPTEN__
    return 0;  // in a page, the start is when the page began to load
#endif
    static const std::int64_t start = [] {
        std::int64_t tick = 0, kernel = kernelStartNs(&tick);
        std::int64_t first = firstInstructionNs ? firstInstructionNs : bootNs();
        // A process that another one became by exec (scripts/play runs the game from the shell
        // that built it) keeps that one's start: the program's own start is then its first
        // instruction. No dynamic loader takes a second, so a start further back is not ours.
        constexpr std::int64_t kExecGap = 1'000'000'000;
        if (kernel < 0 || kernel > first || first - kernel > kExecGap) return first;
        // The start lies in [kernel tick, min(tick end, first instruction)]: take the middle.
        std::int64_t latest = std::min(kernel + tick, first);
        return kernel + (latest - kernel) / 2;
    }();
    return start;
}

struct Phase {
    const char* name;
    std::int64_t at;
};
struct Track {
    const char* label = nullptr;  // null: the main thread's
    std::int64_t begin = 0;       // a side track's first phase counts from here
    std::vector<Phase> phases;
};
struct Clock {
    std::mutex lock;
    std::vector<Track> tracks{Track{}};
    bool logged = false;
};
Clock& startClock() {
    static Clock c;
    return c;
}
thread_local int trackOfThread = 0;  // index into tracks: 0 unless beginSideTrack was called

std::string phaseList(const Track& t, std::int64_t from) {
    std::string s;
    char buf[96];
    for (const Phase& p : t.phases) {
        std::snprintf(buf, sizeof buf, "%s%s %.1f", s.empty() ? "" : ", ", p.name, double(p.at - from) / 1e6);
        s += buf;
        from = p.at;
    }
    return s;
}
}  // namespace

double msSinceProcessStart() {
    return double(bootNs() - processStartNs()) / 1e6;
}

void markStartPhase(const char* name) {
    const std::int64_t now = bootNs();
    Clock& c = startClock();
    std::lock_guard hold(c.lock);
    if (!c.logged) c.tracks[std::size_t(trackOfThread)].phases.push_back({name, now});
}

void beginSideTrack(const char* label) {
    const std::int64_t now = bootNs();
    Clock& c = startClock();
    std::lock_guard hold(c.lock);
    c.tracks.push_back({label, now, {}});
    trackOfThread = int(c.tracks.size() - 1);
}

void logFirstFrame(const char* mode) {
    const std::int64_t now = bootNs();
    const std::int64_t start = processStartNs();
    Clock& c = startClock();
    std::string line;
    {
        std::lock_guard hold(c.lock);
        if (c.logged) return;
        c.logged = true;
        char buf[96];
        std::snprintf(buf, sizeof buf, "craftstrike: start to first frame %.1f ms (%s; ",
                      double(now - start) / 1e6, mode);
        line = buf;
        Track& main = c.tracks.front();
        line += phaseList(main, start);
        const std::int64_t last = main.phases.empty() ? start : main.phases.back().at;
        std::snprintf(buf, sizeof buf, "%sfirst frame %.1f", main.phases.empty() ? "" : ", ",
                      double(now - last) / 1e6);
        line += buf;
        for (std::size_t k = 1; k < c.tracks.size(); ++k)
            if (!c.tracks[k].phases.empty())
                line +=
                    std::string("; ") + c.tracks[k].label + ": " + phaseList(c.tracks[k], c.tracks[k].begin);
        line += ")";
    }
    anvil::Log::info(line);
}

}  // namespace app

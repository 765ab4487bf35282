// Process start time and the start-to-first-frame line (see start_clock.h).
#include "app/start_clock.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/core/log.h"

namespace app {

namespace {
std::int64_t bootNs() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);  // the clock /proc/<pid>/stat's start time counts on
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t firstInstructionNs = 0;

void recordFirstInstruction(int, char**, char**) { firstInstructionNs = bootNs(); }

// The executable's pre-initialisers run before the shared libraries' constructors.
[[gnu::section(".preinit_array"), gnu::used]] void (*const preinitEntry)(int, char**, char**) = &recordFirstInstruction;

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
    static const std::int64_t start = [] {
        std::int64_t tick = 0, kernel = kernelStartNs(&tick);
        std::int64_t first = firstInstructionNs ? firstInstructionNs : bootNs();
        if (kernel < 0 || kernel > first) return first;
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
std::vector<Phase>& phases() {
    static std::vector<Phase> p;
    return p;
}
bool logged = false;
}  // namespace

double msSinceProcessStart() { return double(bootNs() - processStartNs()) / 1e6; }

void markStartPhase(const char* name) {
    if (!logged) phases().push_back({name, bootNs()});
}

void logFirstFrame(const char* mode) {
    if (logged) return;
    const std::int64_t now = bootNs();
    logged = true;
    char buf[96];
    std::snprintf(buf, sizeof buf, "craftstrike: start to first frame %.1f ms (%s", double(now - processStartNs()) / 1e6,
                  mode);
    std::string line = buf;
    std::int64_t from = processStartNs();
    const char* sep = "; ";
    for (const Phase& p : phases()) {
        std::snprintf(buf, sizeof buf, "%s%s %.1f", sep, p.name, double(p.at - from) / 1e6);
        line += buf;
        from = p.at;
        sep = ", ";
    }
    std::snprintf(buf, sizeof buf, "%sfirst frame %.1f)", sep, double(now - from) / 1e6);
    line += buf;
    anvil::Log::info(line);
}

}  // namespace app

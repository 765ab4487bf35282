// FrameTimes: the worst and the 99th-percentile frame time of a run, in a fixed amount of memory.
// Keeping every frame's time made the record grow by 4 bytes a frame (6 MB over a 500-cycle soak,
// with a copy of it at the end), which the soak's memory figures then counted as the game's. Frames
// are counted in bins instead: 0.01 ms wide below 100 ms (the summary prints two decimals), 1 ms
// wide up to 10 s, and one bin above; the worst frame is kept exactly.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace app {

class FrameTimes {
public:
    void add(double ms) {
        if (!(ms >= 0)) ms = 0;  // a clock that stepped back, or NaN, counts as a free frame
        worst_ = std::max(worst_, ms);
        ++count_;
        ++bins_[binOf(ms)];
    }
    std::uint64_t count() const { return count_; }
    double worst() const { return count_ ? worst_ : 0.0; }
    // The frame time at rank ⌊count × p⌋ (0-based; the last frame at most) of the frames in
    // ascending order: the upper edge of its bin, never above the worst frame.
    double percentile(double p) const {
        if (!count_) return 0.0;
        const auto rank = std::min<std::uint64_t>(count_ - 1, std::uint64_t(double(count_) * p));
        std::uint64_t seen = 0;
        for (std::size_t b = 0; b < bins_.size(); ++b) {
            seen += bins_[b];
            if (seen > rank) return std::min(worst_, upperEdge(b));
        }
        return worst_;
    }

private:
    static constexpr int kFine = 10000;   // 0.01 ms bins: [0, 100) ms
    static constexpr int kCoarse = 9900;  // 1 ms bins: [100, 10000) ms
    static std::size_t binOf(double ms) {
        if (ms < 100.0) return std::size_t(ms * 100.0);
        if (ms < 10000.0) return std::size_t(kFine + int(ms - 100.0));
        return std::size_t(kFine + kCoarse);
    }
    static double upperEdge(std::size_t b) {
        if (b < std::size_t(kFine)) return double(b + 1) / 100.0;
        if (b < std::size_t(kFine + kCoarse)) return 100.0 + double(b - kFine + 1);
        return 1e300;
    }
    std::array<std::uint32_t, kFine + kCoarse + 1> bins_{};
    std::uint64_t count_ = 0;
    double worst_ = 0;
};

}  // namespace app

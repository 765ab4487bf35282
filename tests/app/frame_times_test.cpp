// The run's frame figures in fixed memory: the worst frame exact, the 99th percentile within a
// bin of what sorting every frame gives, and odd clock readings counted without harm.
#include "app/frame_times.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

double sortedRank(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(double(v.size()) * p))];
}

}  // namespace

TEST(FrameTimes, MatchesTheSortedFiguresWithinABin) {
    struct Case {
        const char* name;
        std::vector<double> ms;
        double tolerance;
    };
    std::mt19937 rng(7);
    std::vector<double> play, spiky, slow;
    std::lognormal_distribution<double> frame(-1.0, 0.5);
    for (int i = 0; i < 20000; ++i) play.push_back(frame(rng));
    spiky = play;
    for (int i = 0; i < 400; ++i) spiky[std::size_t(i) * 50] = 3.0 + i * 0.01;  // 2 % of frames at 3-7 ms
    for (int i = 0; i < 5000; ++i) slow.push_back(150.0 + (i % 700));           // a software-GL window
    const std::vector<Case> cases = {
        {"one frame", {0.42}, 0.0},
        {"typical play", play, 0.01},
        {"spikes above the percentile", spiky, 0.01},
        {"frames above 100 ms", slow, 1.0},
        {"a frame beyond 10 s is the worst, exactly", {1.0, 2.0, 12345.6}, 0.0},
    };
    for (const Case& c : cases) {
        app::FrameTimes t;
        for (double ms : c.ms) t.add(ms);
        EXPECT_EQ(t.count(), c.ms.size()) << c.name;
        EXPECT_DOUBLE_EQ(t.worst(), *std::max_element(c.ms.begin(), c.ms.end())) << c.name;
        const double exact = sortedRank(c.ms, 0.99), got = t.percentile(0.99);
        EXPECT_GE(got, exact) << c.name;
        EXPECT_LE(got, exact + c.tolerance + 1e-9) << c.name;
        EXPECT_LE(got, t.worst()) << c.name;
    }
}

TEST(FrameTimes, NoFramesAndOddReadings) {
    app::FrameTimes t;
    EXPECT_EQ(t.worst(), 0.0);
    EXPECT_EQ(t.percentile(0.99), 0.0);
    t.add(-3.0);  // a clock that stepped back
    t.add(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(t.count(), 2u);
    EXPECT_EQ(t.worst(), 0.0);
    EXPECT_EQ(t.percentile(0.99), 0.0);
    t.add(0.5);
    EXPECT_DOUBLE_EQ(t.worst(), 0.5);
}

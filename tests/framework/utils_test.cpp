// Interpolation, comparison, angle and random helpers, and PopFirst.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "engine/core/random.h"
#include "framework/utils/hive_math.h"
#include "framework/utils/list_extension.h"

using namespace Hivekit::Utils;
using Hivekit::Extensions::ListExtension;

TEST(HiveMathTest, InterpolationIsNotClamped) {
    EXPECT_FLOAT_EQ(HiveMath::Remap(5, 0, 10, 100, 200), 150);
    // 15 lies 1.5 times the way from 0 to 10, so the result is 100 + 1.5 * 100 = 250, past the
    // upper end.
    EXPECT_FLOAT_EQ(HiveMath::Remap(15, 0, 10, 100, 200), 250);
    EXPECT_FLOAT_EQ(HiveMath::Lerp(2, 4, 1.5f), 5);
    anvil::Vec2 v = HiveMath::Lerp(anvil::Vec2(0, 10), anvil::Vec2(10, 20), -0.5f);
    EXPECT_FLOAT_EQ(v.x, -5);
    EXPECT_FLOAT_EQ(v.y, 5);
}

TEST(HiveMathTest, EqualBoundIsInclusiveAndDistances) {
    // 2, 2.5 and 0.5 are exact in binary, so the difference equals the tolerance exactly and
    // really tests the bound.
    EXPECT_TRUE(HiveMath::Equal(2, 2.5f, 0.5f));
    EXPECT_FALSE(HiveMath::Equal(2, 2.51f, 0.5f));
    EXPECT_FLOAT_EQ(HiveMath::Distance({1, 1}, {4, 5}), 5);
    // With one argument the distance is measured from the origin.
    EXPECT_FLOAT_EQ(HiveMath::Distance({-3, 4}), 5);
}

TEST(HiveAngleTest, AnglesCoverTheHalfOpenRange) {
    EXPECT_FLOAT_EQ(HiveAngle::BetweenDeg({0, 1}), 90);
    // 180 belongs to the range and -180 does not; directions below the x axis come out negative,
    // such as -90.
    EXPECT_FLOAT_EQ(HiveAngle::BetweenDeg({-1, 0}), 180);
    EXPECT_FLOAT_EQ(HiveAngle::BetweenDeg({0, -1}), -90);
    // The angle is that of the step from the first point to the second: (0, 2) points straight up,
    // a quarter turn.
    EXPECT_FLOAT_EQ(HiveAngle::BetweenRad({1, 1}, {1, 3}), 1.5707964f);
    EXPECT_FLOAT_EQ(HiveAngle::BetweenRad({-1, 0}), 3.1415927f);
}

TEST(HiveRandomTest, IntegerRangeRoundsHalvesToEven) {
    // u <= 0.5 gives 0 and u > 0.5 gives 1 for Range(0, 1); both ends occur.
    EXPECT_EQ(HiveRandom::RangeAt(0, 1, 0.0f), 0);
    EXPECT_EQ(HiveRandom::RangeAt(0, 1, 0.5f), 0);
    EXPECT_EQ(HiveRandom::RangeAt(0, 1, 0.5001f), 1);
    EXPECT_EQ(HiveRandom::RangeAt(0, 4, 0.375f), 2);  // 1.5 -> 2
    EXPECT_EQ(HiveRandom::RangeAt(0, 4, 0.625f), 2);  // 2.5 -> 2
    EXPECT_EQ(HiveRandom::RangeAt(3, 7, 1.0f), 7);

    // A fixed seed makes the counts below repeatable.
    anvil::Random::seed(7);
    std::map<int, int> seen;
    for (int i = 0; i < 4000; ++i) seen[HiveRandom::Range(0, 2)]++;
    ASSERT_EQ(seen.size(), 3u);
    // Value 1 takes draws from 0.25 to 0.75, each end only a quarter: about 2000 against 1000 of
    // 4000. Asking for 1.5 times leaves room for chance.
    EXPECT_GT(seen[1], seen[0] + seen[0] / 2);  // inner value about twice as often as an end
    EXPECT_GT(seen[1], seen[2] + seen[2] / 2);
}

TEST(HiveRandomTest, FloatRangesStayInside) {
    anvil::Random::seed(3);
    for (int i = 0; i < 200; ++i) {
        float f = HiveRandom::Range(2.0f, 3.0f);
        EXPECT_GE(f, 2.0f);
        EXPECT_LE(f, 3.0f);
        // The vector holds the lower bound in x and the upper in y.
        float g = HiveRandom::Range(anvil::Vec2(-1, -0.5f));
        EXPECT_GE(g, -1.0f);
        EXPECT_LE(g, -0.5f);
    }
}

TEST(ListExtensionTest, PopFirst) {
    std::vector<int> v{4, 5};
    EXPECT_EQ(ListExtension::PopFirst(v), 4);
    EXPECT_EQ(v, std::vector<int>{5});
    std::vector<std::shared_ptr<int>> empty;
    // An empty list yields the element type's default value, here a null pointer, and stays empty.
    EXPECT_EQ(ListExtension::PopFirst(empty), nullptr);
    EXPECT_TRUE(empty.empty());
}

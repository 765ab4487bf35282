// Animation curves (Hermite segments, held ends) and gradients.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/anim/gradient.h"
#include "engine/core/curve.h"

using namespace anvil;

namespace {

TEST(Curve, EvaluationTable) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        AnimationCurve curve;
        float t, expected;
    };
    // Key values run time, value, in tangent, out tangent. Smoothstep at 0.25 gives 3 * 0.0625 - 2
    // * 0.015625 = 0.15625. At the middle of a segment of length 1 a tangent weighs 1/8, so an out
    // tangent of 4 lifts the value by 0.5. In the three-key case the ends 1 and 3 average to 2,
    // then the tangents add 1/8 and take away 2/8, which gives 1.875.
    const Case cases[] = {
        {"empty is zero", AnimationCurve(), 3, 0},
        {"one key everywhere", AnimationCurve({{1, 4, 0, 0}}), -5, 4},
        {"linear middle", AnimationCurve::linear(0, 0, 2, 10), 0.5f, 2.5f},
        {"held before", AnimationCurve::linear(1, 2, 2, 10), 0, 2},
        {"held after", AnimationCurve::linear(1, 2, 2, 10), 7, 10},
        {"flat tangents: smoothstep", AnimationCurve::easeInOut(0, 0, 1, 1), 0.25f, 0.15625f},
        {"flat tangents at half", AnimationCurve::easeInOut(0, 0, 1, 1), 0.5f, 0.5f},
        {"out tangent lifts the start", AnimationCurve({{0, 0, 0, 4}, {1, 0, 0, 0}}), 0.5f, 0.5f},
        {"in tangent bends the end", AnimationCurve({{0, 0, 0, 0}, {1, 0, -4, 0}}), 0.5f, 0.5f},
        {"three keys, second segment", AnimationCurve({{0, 0, 1, 1}, {1, 1, 1, 1}, {2, 3, 2, 2}}), 1.5f,
         1.875f},
        {"keys given out of order", AnimationCurve({{1, 10, 10, 10}, {0, 0, 10, 10}}), 0.5f, 5},
        {"infinite tangent steps", AnimationCurve({{0, 1, 0, inf}, {1, 5, 0, 0}}), 0.99f, 1},
        {"at a key exactly", AnimationCurve({{0, 0, 0, 0}, {1, 7, 0, 0}, {2, 0, 0, 0}}), 1, 7},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.curve.evaluate(c.t), c.expected, 1e-5f) << c.name;
}

TEST(Curve, AddKeyKeepsOrder) {
    AnimationCurve c;
    // Added as 2, 0, 1, so the last key has to go in the middle. Its points lie on value = time
    // with slope 1, hence 1.5 at 1.5.
    c.addKey({2, 2, 1, 1});
    c.addKey({0, 0, 1, 1});
    c.addKey({1, 1, 1, 1});
    ASSERT_EQ(c.keys().size(), 3u);
    EXPECT_EQ(c.keys()[1].time, 1);
    EXPECT_NEAR(c.evaluate(1.5f), 1.5f, 1e-5f);
}

TEST(Gradient, EvaluationTable) {
    // Colour and alpha have separate key lists with their own times. At 0.8 the colour is still
    // moving, 0.2 red and 0.8 blue, while alpha has been held at 0 since 0.5. An empty list counts
    // as white or as full alpha.
    const Gradient twoKeys({{0, Color(1, 0, 0)}, {1, Color(0, 0, 1)}}, {{0, 1}, {0.5f, 0}});
    struct Case {
        const char* name;
        Gradient g;
        float t;
        Color expected;
    };
    const Case cases[] = {
        {"no keys: white", Gradient(), 0.3f, Color::white()},
        {"one key", Gradient({{0.4f, Color(0, 1, 0)}}, {{0.9f, 0.5f}}), 0, Color(0, 1, 0, 0.5f)},
        {"middle", twoKeys, 0.5f, Color(0.5f, 0, 0.5f, 0)},
        {"alpha ends held", twoKeys, 0.8f, Color(0.2f, 0, 0.8f, 0)},
        {"before the first key", Gradient({{0.5f, Color(0, 0, 1)}, {1, Color(1, 1, 1)}}, {}), 0.1f,
         Color(0, 0, 1, 1)},
        {"two colour", Gradient::twoColor(Color(0, 0, 0, 0), Color(1, 1, 1, 1)), 0.25f,
         Color(0.25f, 0.25f, 0.25f, 0.25f)},
    };
    for (const auto& c : cases) {
        Color v = c.g.evaluate(c.t);
        // Channels are compared one by one with a tolerance, because interpolation leaves rounding
        // errors that an exact colour comparison would reject.
        EXPECT_NEAR(v.r, c.expected.r, 1e-5f) << c.name;
        EXPECT_NEAR(v.g, c.expected.g, 1e-5f) << c.name;
        EXPECT_NEAR(v.b, c.expected.b, 1e-5f) << c.name;
        EXPECT_NEAR(v.a, c.expected.a, 1e-5f) << c.name;
    }
}

}  // namespace

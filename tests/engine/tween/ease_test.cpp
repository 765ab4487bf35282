// Eases at their ends and midpoints, and the names content files use.
#include "engine/tween/ease.h"

#include <gtest/gtest.h>

using namespace anvil;

namespace {

// Checks the easing functions against known values and symmetry rules, and the conversion between
// eases and their names. One table pins the ends and the midpoint, a second test relates the in,
// out and in-out members of each family, and a third samples the in-out eases on both sides of the
// middle. The name test parses several spellings and then sends the enum values through easeName
// and back through parseEase.
struct EaseCase {
    Ease ease;
    float atHalf;
};

TEST(Ease, TableAtZeroHalfAndOne) {
    const EaseCase cases[] = {
        {Ease::Linear, 0.5f},       {Ease::InSine, 0.29289f},      {Ease::OutSine, 0.70711f},
        {Ease::InOutSine, 0.5f},    {Ease::InQuad, 0.25f},         {Ease::OutQuad, 0.75f},
        {Ease::InOutQuad, 0.5f},    {Ease::InCubic, 0.125f},       {Ease::OutCubic, 0.875f},
        {Ease::InOutCubic, 0.5f},   {Ease::InQuart, 0.0625f},      {Ease::OutQuart, 0.9375f},
        {Ease::InOutQuart, 0.5f},   {Ease::InQuint, 0.03125f},     {Ease::OutQuint, 0.96875f},
        {Ease::InOutQuint, 0.5f},   {Ease::InExpo, 0.03125f},      {Ease::OutExpo, 0.96875f},
        {Ease::InOutExpo, 0.5f},    {Ease::InCirc, 0.13397f},      {Ease::OutCirc, 0.86603f},
        {Ease::InOutCirc, 0.5f},    {Ease::InBack, -0.0876975f},   {Ease::OutBack, 1.0876975f},
        {Ease::InOutBack, 0.5f},    {Ease::InElastic, -0.015625f}, {Ease::OutElastic, 1.015625f},
        {Ease::InOutElastic, 0.5f}, {Ease::InBounce, 0.234375f},   {Ease::OutBounce, 0.765625f},
        {Ease::InOutBounce, 0.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(easeName(c.ease)));
        EXPECT_FLOAT_EQ(evaluateEase(c.ease, 0), 0);
        EXPECT_FLOAT_EQ(evaluateEase(c.ease, 1), 1);
        // The table holds rounded decimals such as 0.29289, so the midpoint gets a wider tolerance
        // than the two ends.
        EXPECT_NEAR(evaluateEase(c.ease, 0.5f), c.atHalf, 1e-4f);
    }
}

TEST(Ease, InOutIsSymmetricAndOutMirrorsIn) {
    const Ease families[][3] = {
        {Ease::InSine, Ease::OutSine, Ease::InOutSine},
        {Ease::InQuad, Ease::OutQuad, Ease::InOutQuad},
        {Ease::InCubic, Ease::OutCubic, Ease::InOutCubic},
        {Ease::InQuart, Ease::OutQuart, Ease::InOutQuart},
        {Ease::InQuint, Ease::OutQuint, Ease::InOutQuint},
        {Ease::InExpo, Ease::OutExpo, Ease::InOutExpo},
        {Ease::InCirc, Ease::OutCirc, Ease::InOutCirc},
        {Ease::InBack, Ease::OutBack, Ease::InOutBack},
        {Ease::InElastic, Ease::OutElastic, Ease::InOutElastic},
        {Ease::InBounce, Ease::OutBounce, Ease::InOutBounce},
    };
    for (auto& f : families) {
        SCOPED_TRACE(std::string(easeName(f[0])));
        // Samples below one half are enough, because 1 - t reaches the upper half: 0.1, 0.3 and
        // 0.45 pair with 0.9, 0.7 and 0.55.
        for (float t : {0.1f, 0.3f, 0.45f}) {
            // For the quadratic pair at t = 0.3, out gives 1 - 0.7 x 0.7 = 0.51 and in at 0.7
            // gives 0.49, which add up to 1.
            EXPECT_NEAR(evaluateEase(f[1], t), 1 - evaluateEase(f[0], 1 - t), 1e-4f);
            EXPECT_NEAR(evaluateEase(f[2], t), 1 - evaluateEase(f[2], 1 - t), 1e-4f);
        }
    }
}

TEST(Ease, InOutEasesFollowTheirFormulaAcrossBothHalves) {
    // Values of the standard in-out formulas (in-out back with its own overshoot of 1.70158 x 1.525,
    // in-out elastic and bounce as two halves of the in ease): symmetry and the midpoint alone pass
    // a wrong constant or a swapped half.
    struct Row {
        Ease ease;
        // The order must match ts below, since values and times are paired by index.
        float at[6];  // t = 0.1, 0.2, 0.35, 0.45, 0.7, 0.9
    };
    // An example of the half scaling: in elastic at 0.9 is -0.25, so in-out elastic at 0.45 is
    // half of that, -0.125.
    const Row rows[] = {
        {Ease::InOutSine, {0.024472f, 0.095492f, 0.273005f, 0.421783f, 0.793893f, 0.975528f}},
        {Ease::InOutQuad, {0.02f, 0.08f, 0.245f, 0.405f, 0.82f, 0.98f}},
        {Ease::InOutCubic, {0.004f, 0.032f, 0.1715f, 0.3645f, 0.892f, 0.996f}},
        {Ease::InOutQuart, {0.0008f, 0.0128f, 0.12005f, 0.32805f, 0.9352f, 0.9992f}},
        {Ease::InOutQuint, {0.00016f, 0.00512f, 0.084035f, 0.295245f, 0.96112f, 0.99984f}},
        {Ease::InOutExpo, {0.001953f, 0.007812f, 0.0625f, 0.25f, 0.96875f, 0.998047f}},
        {Ease::InOutCirc, {0.010102f, 0.041742f, 0.142929f, 0.282055f, 0.9f, 0.989898f}},
        {Ease::InOutBack, {-0.037519f, -0.092556f, -0.019226f, 0.259406f, 1.078833f, 1.037519f}},
        {Ease::InOutElastic, {-0.000977f, 0.007812f, 0.0625f, -0.125f, 1.015625f, 1.000977f}},
        {Ease::InOutBounce, {0.03f, 0.11375f, 0.159687f, 0.462188f, 0.955f, 0.97f}},
    };
    const float ts[] = {0.1f, 0.2f, 0.35f, 0.45f, 0.7f, 0.9f};
    for (const Row& r : rows)
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(evaluateEase(r.ease, ts[i]), r.at[i], 2e-5f) << easeName(r.ease) << " at " << ts[i];
}

TEST(Ease, ParsesEnumAndDashedNames) {
    Ease e = Ease::Linear;
    EXPECT_TRUE(parseEase("InOutBounce", e));
    EXPECT_EQ(e, Ease::InOutBounce);
    EXPECT_TRUE(parseEase("out-quad", e));
    EXPECT_EQ(e, Ease::OutQuad);
    EXPECT_TRUE(parseEase("in-out circular", e));
    EXPECT_EQ(e, Ease::InOutCirc);
    EXPECT_FALSE(parseEase("wobble", e));
    EXPECT_EQ(e, Ease::InOutCirc);  // unchanged on failure
    // The loop casts indices to Ease, so it relies on the enumerators running from 0 to Curve
    // without gaps. Curve is included and needs a name that parses as well.
    for (int i = 0; i <= int(Ease::Curve); ++i) {
        Ease back;
        // The assertion must stop the test on a failed parse, because back has no initial value
        // and would be read on the next line.
        ASSERT_TRUE(parseEase(easeName(Ease(i)), back));
        EXPECT_EQ(back, Ease(i));
    }
}

}  // namespace

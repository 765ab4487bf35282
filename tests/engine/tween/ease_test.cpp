// Eases at their ends and midpoints, and the names content files use.
#include "engine/tween/ease.h"

#include <gtest/gtest.h>

using namespace anvil;

namespace {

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
        for (float t : {0.1f, 0.3f, 0.45f}) {
            EXPECT_NEAR(evaluateEase(f[1], t), 1 - evaluateEase(f[0], 1 - t), 1e-4f);
            EXPECT_NEAR(evaluateEase(f[2], t), 1 - evaluateEase(f[2], 1 - t), 1e-4f);
        }
    }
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
    for (int i = 0; i <= int(Ease::Curve); ++i) {
        Ease back;
        ASSERT_TRUE(parseEase(easeName(Ease(i)), back));
        EXPECT_EQ(back, Ease(i));
    }
}

}  // namespace

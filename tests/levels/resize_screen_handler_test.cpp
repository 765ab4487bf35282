// Tests of the resize handler's virtual size and events.
#include "levels/resize_screen_handler.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/ui/root.h"

using namespace Korvel;

// The expected width is the active height times the screen's aspect ratio, rounded up to a whole
// unit, and the scale is that rounded width over the design width of 828. For 1920x1080 that is
// 1792 * 1920 / 1080 = 3185.8, so 3186, and 3186 / 828 = 3.8478.
TEST(VirtualScreen, WidthFollowsTheAspectRatioAndScaleTheDesignWidth) {
    struct Case {
        int w, h;
        float activeHeight;
        float width, height, scale;
    };
    for (Case c : {Case{1080, 2340, 1792, 828, 1792, 1.0f},      // ceil(827.08)
                   Case{1536, 2048, 1792, 1344, 1792, 1.6232f},  // tablet
                   Case{414, 896, 1792, 828, 1792, 1.0f},        // the default window
                   Case{1920, 1080, 1792, 3186, 1792, 3.8478f},  // landscape
                   Case{1080, 2340, 1000, 462, 1000, 0.5580f}}) {
        VirtualScreen s = ComputeVirtualScreen(c.activeHeight, c.w, c.h, 828);
        EXPECT_EQ(s.width, c.width) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.height) << c.w << "x" << c.h;
        EXPECT_NEAR(s.scale, c.scale, 1e-4f) << c.w << "x" << c.h;
    }
}

// With both sides zero the aspect ratio would be 0 / 0. A NaN would fail these equality checks, so
// the result has to be plain zeros.
TEST(VirtualScreen, AScreenWithoutAreaGivesNoNumbers) {
    VirtualScreen s = ComputeVirtualScreen(1792, 0, 0, 828);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.scale, 0);
}

namespace {
struct ResizeFixture : ::testing::Test {
    anvil::Engine engine;
    ResizeScreenHandler* handler = nullptr;
    std::vector<std::pair<anvil::Vec2, float>> reports;
    // The UI root and the screen size come before the handler, because adding the handler already
    // looks for a root and logs an assert when there is none.
    void SetUp() override {
        engine.createObject("UI Root").addComponent<anvil::UIRoot>();
        engine.screen().setSize(1080, 2340);
        handler = &engine.createObject("Game").addComponent<ResizeScreenHandler>();
        handler->OnResizeEvent([this](anvil::Vec2 size, float scale) { reports.push_back({size, scale}); });
    }
};
}  // namespace

TEST_F(ResizeFixture, ReportsOnTheFirstFrameAndThenOnlyOnChanges) {
    EXPECT_EQ(handler->Scale(), 0) << "nothing reported before the first frame";
    EXPECT_EQ(handler->Width(), 828);
    engine.step(0.02f);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, anvil::Vec2(828, 1792));
    EXPECT_FLOAT_EQ(reports[0].second, 1.0f);
    for (int i = 0; i < 5; ++i) engine.step(0.02f);
    EXPECT_EQ(reports.size(), 1u) << "no event while the size stays";

    int late = 0;
    handler->OnResizeEvent([&](anvil::Vec2, float) { ++late; });
    engine.step(0.02f);
    EXPECT_EQ(late, 0) << "a late subscriber hears nothing until the size changes";

    engine.screen().setSize(1536, 2048);
    engine.step(0.02f);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(late, 1);
    EXPECT_EQ(handler->Width(), 1056) << "a tablet, wider than the design, shows 1407 units high";
    EXPECT_NEAR(handler->Scale(), 1056.0f / 828, 1e-4f);
}

TEST(ResizeSetup, MissingUiRootIsReportedAndTheDesignHeightIsUsed) {
    // The capture has to exist before the component is added, since the assert is logged during
    // addComponent and not in the first frame.
    anvil::ScopedLogCapture capture;
    anvil::Engine engine;
    engine.screen().setSize(1080, 2340);
    auto& handler = engine.createObject("Game").addComponent<ResizeScreenHandler>();
    EXPECT_TRUE(capture->contains(anvil::LogLevel::Assert, "UIRoot"));
    engine.step(0.02f);
    EXPECT_EQ(handler.Width(), 828);
}

// The UI root's scale rule: portrait phones keep the design's 1792 units on the screen height; a
// wider screen shows fewer units (a larger UI) by the blend of the two scales, never under the
// wide minimum, so the design's panels still fit the height.
TEST(VirtualScreen, AWideScreenShowsALargerUiThatStillFitsThePanels) {
    struct Case {
        float w, h;
        int activeHeight;
    };
    for (Case c : {Case{414, 896, 1792},    // the phone: unchanged
                   Case{1080, 2340, 1792},  // narrower than the design (9:19.5)
                   Case{384, 896, 1792},    // 9:21
                   Case{1536, 2048, 1407},  // tablet: the blend
                   Case{1000, 1000, 1240},  // square: held too
                   Case{896, 414, 1240},    // landscape phone: held at the minimum
                   Case{896, 384, 1240},    // 21:9
                   Case{0, 414, 1792}}) {   // no width: the design
        EXPECT_EQ(anvil::UIRootBase::ActiveHeightFor(828, 1792, 1240, c.w, c.h), c.activeHeight)
            << c.w << "x" << c.h;
    }
    // The minimum never raises the height above the design's.
    EXPECT_EQ(anvil::UIRootBase::ActiveHeightFor(828, 900, 1240, 896, 414), 900);
}

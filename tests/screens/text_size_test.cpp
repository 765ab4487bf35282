// Every text of the screens can be read on a phone: at 414 x 896 (the UI's 1792 virtual units on
// 896 pixels) and held in landscape at 896 x 414 (where the UI scales up from the height alone,
// see engine/ui/root.h) no line comes out under 11 pixels once a label has shrunk its text to fit, measured
// as a reader sees it: the height of the tall letters (l, k, h), about 0.56 of a label's font size,
// which spans the font's whole ascender to descender. The
// contrast of each text against what is behind it is checked from the templates'
// colours by tests/screens/text_legibility.py.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/label.h"
#include "engine/ui/widget.h"
#include "shell/object_factory.h"
#include "tests/world/game_world.h"

using testing_world::ScreensWorld;

class TextSize : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(TextSize, NoLineOfAScreenIsUnderElevenPixels) {
    ScreensWorld world;
    const auto [screenWidth, screenHeight] = GetParam();
    world.engine.screen().setSize(screenWidth, screenHeight);
    world.uiRoot->setMinTextPixels(19.7f);  // as the game's Start scene sets it
    world.frames(1);
    const float kPixelsPerUnit = world.uiRoot->pixelsPerUnit();
    if (screenWidth < screenHeight) {
        EXPECT_FLOAT_EQ(kPixelsPerUnit, 896.0f / 1792.0f) << "portrait is as designed";
    }
    constexpr float kTallLetters = 0.56f;
    constexpr float kMinPixels = 11;
    int checked = 0;
    for (const char* screen : {"LobbyView", "InGameView", "DebriefingView", "GameOverView",
                               "WeaponUnlockView", "TransitionView", "SaveNoticeView", "PopupNotifyView"}) {
        SCOPED_TRACE(screen);
        const std::string path = std::string("UI/") + screen + "/" + screen;
        anvil::UIWidget* widget =
            Korvel::ObjectFactory::Create<anvil::UIWidget>(path, &world.uiRoot->transform());
        ASSERT_NE(widget, nullptr) << path;
        // The template's root: the widget found may sit below it (the unlock panel's canvas).
        anvil::Transform* view = &widget->transform();
        while (view->parent() && view->parent() != &world.uiRoot->transform()) view = view->parent();
        world.frames(1);
        anvil::UIModule::of(world.engine).layout(world.engine);
        for (anvil::UILabel* label : view->gameObject().getComponentsInChildren<anvil::UILabel>(true)) {
            if (label->text().empty()) continue;
            // A label that is hidden now gets its root's minimum from the layout once it shows.
            if (!label->gameObject().activeInHierarchy()) label->setMinFontSize(world.uiRoot->minFontUnits());
            const float pixels = float(label->effectiveFontSize()) * kTallLetters * kPixelsPerUnit;
            EXPECT_GE(pixels, kMinPixels)
                << label->gameObject().path() << " \"" << label->text() << "\" prints at "
                << label->effectiveFontSize() << " units (min " << label->minFontSize() << ", font "
                << label->fontSize() << ", " << label->width() << "x" << label->height() << ")";
            ++checked;
        }
        world.engine.destroy(view->gameObject());
        world.frames(1);
    }
    EXPECT_GT(checked, 20) << "the screens' texts were found";
}

INSTANTIATE_TEST_SUITE_P(Screens, TextSize, testing::Values(std::pair{414, 896}, std::pair{896, 414}),
                         [](const testing::TestParamInfo<std::pair<int, int>>& info) {
                             return std::to_string(info.param.first) + "x" +
                                    std::to_string(info.param.second);
                         });

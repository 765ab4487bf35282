// Pointer dispatch: hit-testing order and pass-through, per-pointer notification sequences, drag
// deltas and click thresholds, mouse hover, canvases, and handlers that destroy their object.
#include <gtest/gtest.h>

#include "ui_fixture.h"

using namespace anvil;
using namespace uitest;

using Log = std::vector<std::string>;

TEST(UIPointer, HitTestingPicksTheFrontMostWidgetThatTakesInput) {
    UIScene s;
    s.widget("Back", {0, 0}, 200, 200, true, nullptr, 1);
    s.widget("Front", {50, 0}, 200, 200, true, nullptr, 2);
    s.widget("Glass", {0, 0}, 400, 400, false, nullptr, 9);  // in front of all, takes no input
    GameObject& panelObj = s.engine.createObject("Popup", &s.rootObject->transform());
    panelObj.addComponent<UIPanel>().setDepth(5);
    s.widget("PopupButton", {-300, 0}, 100, 100, true, &panelObj.transform(), -3);
    s.widget("UnderPopup", {-300, 0}, 100, 100, true, nullptr, 50);  // higher depth, lower panel
    s.widget("Later", {300, 300}, 80, 80, true);
    s.widget("Same", {300, 300}, 80, 80, true);  // same depth, later in tree: in front
    UIWidget& hidden = s.widget("Hidden", {0, -300}, 80, 80, true, nullptr, 3);
    hidden.gameObject().setActive(false);
    UIWidget& disabled = s.widget("Disabled", {0, -300}, 80, 80, true, nullptr, 2);
    disabled.setEnabled(false);
    s.widget("Floor", {0, -300}, 80, 80, true, nullptr, 1);
    UIWidget& rotated = s.widget("Rotated", {-300, -500}, 200, 20, true);
    rotated.transform().setLocalEulerAngles({0, 0, 90});
    GameObject& clipObj = s.engine.createObject("Clip", &s.rootObject->transform());
    clipObj.transform().setLocalPosition({300, -500, 0});
    auto& clip = clipObj.addComponent<UIPanel>();
    clip.setClipping(true);
    clip.setClipRegion({0, 0, 50, 50});
    s.widget("ClippedItem", {0, 0}, 200, 200, true, &clipObj.transform());
    s.frame();

    struct Case {
        Vec2 ui;
        const char* expect;  // nullptr: nothing
    };
    const Case cases[] = {
        {{-80, 0}, "Back"},         {{40, 0}, "Front"},      {{180, 0}, nullptr},  // only the glass is there
        {{-300, 0}, "PopupButton"}, {{300, 300}, "Same"},    {{0, -300}, "Floor"},
        {{-300, -420}, "Rotated"},  {{-380, -500}, nullptr}, {{300, -500}, "ClippedItem"},
        {{350, -500}, nullptr},     {{0, 800}, nullptr},
    };
    for (const Case& c : cases) {
        GameObject* hit = s.ui().hitTest(s.px(c.ui));
        std::string name = hit ? hit->name() : "";
        EXPECT_EQ(name, c.expect ? c.expect : "") << "at " << c.ui.x << "," << c.ui.y;
    }
}

TEST(UIPointer, TwoPointersInterleavedGetTheirOwnSequences) {
    UIScene s;
    s.widget("A", {-200, 0}, 200, 200);
    s.widget("B", {200, 0}, 200, 200);
    Input& in = s.engine.input();

    in.pointerDown(3, s.px({-200, 0}));
    s.frame();
    in.pointerDown(7, s.px({200, 0}));
    in.pointerMove(3, s.px({-200, 4}));  // 2 px: within the touch threshold
    s.frame();
    in.pointerMove(7, s.px({200, 90}));  // 45 px, still over B: too far to click
    s.frame();
    EXPECT_EQ(UICamera::currentTouchId(), kNoPointer);  // only readable during a delivery
    EXPECT_EQ(s.ui().pressed(3)->name(), "A");
    in.pointerUp(3, s.px({-200, 4}));
    s.frame();
    in.pointerUp(7, s.px({200, 90}));
    s.frame();

    Log expect = {
        "A:over:3", "A:down:3",               // frame 1
        "A:drag:3", "B:over:7",  "B:down:7",  // frame 2: pointers in the order they went down
        "B:drag:7",                           // frame 3
        "A:up:3",   "A:click:3", "A:out:3",   // frame 4
        "B:up:7",   "B:out:7",                // frame 5: moved too far to click
    };
    EXPECT_EQ(s.log, expect);
    EXPECT_EQ(s.ui().pressed(3), nullptr);
    EXPECT_EQ(s.ui().hovered(7), nullptr);
}

TEST(UIPointer, DragsSumToTheMovementAndClickNeedsReleaseOnThePressedWidget) {
    UIScene s;
    UIWidget& a = s.widget("A", {0, 0}, 400, 400);
    s.widget("B", {0, 600}, 200, 200);
    Input& in = s.engine.input();
    auto* rec = a.getComponent<Recorder>();

    // Mouse: out and back within the press still counts as dragged (the furthest point counts).
    in.pointerDown(kMousePointer, s.px({0, 0}));
    s.frame();
    in.pointerMove(kMousePointer, s.px({30, 0}));
    s.frame();
    in.pointerMove(kMousePointer, s.px({0, 0}));
    in.pointerUp(kMousePointer, s.px({0, 0}));
    s.frame();
    EXPECT_EQ(rec->dragSum, Vec2(0, 0));
    EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "A:click:0"), 0);
    // The mouse is one pointer for the whole run: the next press that does not move clicks, the
    // last press's drag forgotten.
    in.pointerDown(kMousePointer, s.px({0, 0}));
    s.frame();
    in.pointerUp(kMousePointer, s.px({0, 0}));
    s.frame();
    EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "A:click:0"), 1) << "a click after a drag is a click";

    // Press on A, release over B: A hears the release, nobody clicks; hover moved to B.
    s.log.clear();
    in.pointerDown(5, s.px({0, 0}));
    s.frame();
    in.pointerMove(5, s.px({0, 600}));
    s.frame();
    in.pointerUp(5, s.px({0, 600}));
    s.frame();
    Log expect = {"A:over:5", "A:down:5", "A:out:5", "B:over:5", "A:drag:5", "A:up:5", "B:out:5"};
    EXPECT_EQ(s.log, expect);
    EXPECT_EQ(rec->dragSum, s.px({0, 600}) - s.px({0, 0}));

    // Down and up within one frame is a click.
    s.log.clear();
    in.pointerDown(6, s.px({0, 600}));
    in.pointerUp(6, s.px({0, 600}));
    s.frame();
    expect = {"B:over:6", "B:down:6", "B:up:6", "B:click:6", "B:out:6"};
    EXPECT_EQ(s.log, expect);

    // On a denser screen the threshold grows with the DPI scale: 30 px is still a click at 2x.
    s.engine.screen().setDpiScale(2);
    s.log.clear();
    in.pointerDown(8, s.px({0, 600}));
    s.frame();
    in.pointerMove(8, s.px({0, 660}));
    in.pointerUp(8, s.px({0, 660}));
    s.frame();
    EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "B:click:8"), 1);
}

namespace {
// Destroys its own object when pressed and reads the current touch while it is delivered.
struct SelfDestruct : Component, UIPointerHandler {
    ANVIL_COMPONENT(SelfDestruct)
public:
    int seenId = kNoPointer;
    Vec2 seenPosition{0.0f};
    void onPointerPress(bool down) override {
        if (!down) return;
        seenId = UICamera::currentTouch()->id;
        seenPosition = UICamera::currentTouch()->position;
        engine().destroy(gameObject());
    }
};
}  // namespace

TEST(UIPointer, HandlersMayDestroyTheirObjectAndReadTheTouch) {
    UIScene s;
    UIWidget& w = s.widget("Doomed", {0, 0}, 200, 200);
    auto& d = w.gameObject().addComponent<SelfDestruct>();
    Vec2 at = s.px({10, 20});
    s.engine.input().pointerDown(9, at);
    s.engine.input().beginFrame();  // apply the press, then dispatch as the input slot would
    s.ui().onInput(s.engine);
    EXPECT_EQ(d.seenId, 9);
    EXPECT_EQ(d.seenPosition, at);
    s.frame();  // the destruction takes effect
    s.engine.input().pointerUp(9, at);
    s.frame();  // the pressed object is gone: no release to deliver, no crash
    EXPECT_EQ(s.ui().pressed(9), nullptr);
}

namespace {
// Hides another object when pressed, as a button that closes a popup does.
struct Hider : Component, UIPointerHandler {
    ANVIL_COMPONENT(Hider)
public:
    GameObject* victim = nullptr;
    void onPointerPress(bool down) override {
        if (down && victim) victim->setActive(false);
    }
};
}  // namespace

TEST(UIPointer, HiddenAndDestroyedWidgetsStopCatchingPointersAtOnce) {
    UIScene s;
    UIWidget& popup = s.widget("Popup", {0, 0}, 200, 200, true, nullptr, 2);
    s.widget("Behind", {0, 0}, 300, 300, true, nullptr, 1);
    UIWidget& close = s.widget("Close", {-300, 0}, 100, 100, true);
    close.gameObject().addComponent<Hider>().victim = &popup.gameObject();
    // Two fingers in one frame: the first closes the popup, the second lands behind it.
    s.engine.input().pointerDown(1, s.px({-300, 0}));
    s.engine.input().pointerDown(2, s.px({0, 0}));
    s.frame();
    ASSERT_NE(s.ui().pressed(2), nullptr);
    EXPECT_EQ(s.ui().pressed(2)->name(), "Behind");
    EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "Popup:down:2"), 0);

    // Without a draw slot (the headless game) the last layout is what hit tests see: a widget
    // destroyed since then is not in it.
    popup.gameObject().setActive(true);
    s.frame();
    EXPECT_EQ(s.ui().hitTest(s.px({0, 0}))->name(), "Popup");
    s.engine.destroy(popup.gameObject());
    s.frame();
    EXPECT_EQ(s.ui().hitTest(s.px({0, 0}))->name(), "Behind");
    for (const UIEntry& e : s.ui().entries()) {
        if (e.widget) {
            EXPECT_NE(e.widget->gameObject().name(), "Popup");
        }
    }
}

TEST(UIPointer, LayersOutsideTheEventMaskAndDisabledCamerasDeliverNothing) {
    UIScene s;
    UIWidget& w = s.widget("A", {0, 0}, 200, 200);
    w.gameObject().setLayer(5);
    s.camera->setEventMask(~(1 << 5));
    s.widget("Behind", {0, 0}, 300, 300, true, nullptr, -1);
    Input& in = s.engine.input();
    in.pointerDown(1, s.px({0, 0}));
    s.frame();
    in.pointerUp(1, s.px({0, 0}));
    s.frame();
    Log expect = {"Behind:over:1", "Behind:down:1", "Behind:up:1", "Behind:click:1", "Behind:out:1"};
    EXPECT_EQ(s.log, expect);
    s.log.clear();
    s.camera->setEnabled(false);
    in.pointerDown(1, s.px({0, 0}));
    s.frame();
    EXPECT_TRUE(s.log.empty());
}

TEST(UIPointer, ACanvasIsDrawnAndHitInFrontOfTheUIRoot) {
    UIScene s;
    s.widget("Game", {0, 0}, 300, 300, true, nullptr, 100);
    GameObject& canvasObj = s.engine.createObject("Canvas");
    auto& canvas = canvasObj.addComponent<UICanvas>();
    canvas.setActiveHeight(896);  // its own scale: one unit per pixel
    GameObject& o = s.engine.createObject("Panel", &canvasObj.transform());
    auto& w = o.addComponent<UIWidget>();
    w.setSize(100, 100);  // 100 pixels: the middle 200 units of the root
    w.setTakesInput(true);
    s.frame();
    EXPECT_EQ(s.ui().hitTest(s.px({0, 0}))->name(), "Panel");
    EXPECT_EQ(s.ui().hitTest(s.px({120, 0}))->name(), "Game");
    canvas.setSortOrder(-1);  // behind the game's UI now
    s.frame();
    EXPECT_EQ(s.ui().hitTest(s.px({0, 0}))->name(), "Game");
}

TEST(UIPointer, TheMouseHoversWithoutAButtonAndKeepsHoveringAfterAClick) {
    UIScene s;
    s.widget("A", {0, 0}, 200, 200);
    Input& in = s.engine.input();
    in.pointerMove(kMousePointer, s.px({300, 300}));
    s.frame();
    in.pointerMove(kMousePointer, s.px({0, 0}));
    s.frame();
    in.pointerDown(kMousePointer, s.px({0, 0}));
    s.frame();
    in.pointerUp(kMousePointer, s.px({0, 0}));
    s.frame();
    s.frame();
    in.pointerMove(kMousePointer, s.px({300, 0}));
    s.frame();
    Log expect = {"A:over:0", "A:down:0", "A:up:0", "A:click:0", "A:out:0"};
    EXPECT_EQ(s.log, expect);
    EXPECT_FALSE(s.ui().isPointerOverUI(kMousePointer));
}

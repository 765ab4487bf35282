// Root mapping, anchors across screen sizes, alpha inheritance, and the draw list's order, pixels
// and clip rectangles.
#include <gtest/gtest.h>

#include "engine/ui/draw_list.h"
#include "ui_fixture.h"

using namespace anvil;
using namespace uitest;

namespace {
Vec4 rectInRoot(UIWidget& w) {
    auto c = w.worldCorners();
    return {c[0].x, c[0].y, c[2].x, c[2].y};
}

// Draws its rectangle with a fixed bitmap, so draw lists can be inspected.
struct Block : UIWidget {
    ANVIL_COMPONENT(Block)
public:
    static UIBitmap& bitmap() {
        static UIBitmap b = [] {
            UIBitmap x;
            x.id = UIBitmap::nextId();
            x.resize(1, 1);
            return x;
        }();
        return b;
    }
    void buildGeometry(UIGeometry& out, const UIDrawContext& ctx) override {
        out.texture = &bitmap();
        out.quad(localRect(), {0, 0, 1, 1}, ctx.color);
    }
};
}  // namespace

TEST(UILayout, RootMapsActiveHeightToScreenHeight) {
    UIScene s;
    EXPECT_FLOAT_EQ(s.root->pixelsPerUnit(), 0.5f);
    EXPECT_EQ(s.root->virtualSize(), Vec2(828, 1792));
    EXPECT_EQ(s.root->screenToUI({207, 448}), Vec2(0, 0));
    EXPECT_EQ(s.root->screenToUI({0, 0}), Vec2(-414, -896));
    s.root->setActiveHeight(896);
    EXPECT_FLOAT_EQ(s.root->pixelsPerUnit(), 1.0f);
    EXPECT_EQ(s.root->uiToScreen({10, -20}), Vec2(217, 428));
}

TEST(UILayout, AnchorsFollowTheScreenWhenResized) {
    UIScene s;
    // A view stretched over the root with a 10-unit overlap, a bar pinned to the view's top edge,
    // and a badge anchored to the bar, which comes later in tree order than the badge.
    UIWidget& view = s.widget("View", {0, 0}, 10, 10);
    UIWidget& badge = s.widget("Badge", {0, 0}, 40, 40, false, &view.transform());
    UIWidget& bar = s.widget("Bar", {0, 0}, 300, 120, false, &view.transform());
    GameObject& viewObj = view.gameObject();
    view.setAnchor(s.rootObject, -10, -10, 10, 10);
    bar.setAnchor(UIEdge::Left, &viewObj, 0, 20);
    bar.setAnchor(UIEdge::Right, &viewObj, 1, -20);
    bar.setAnchor(UIEdge::Top, &viewObj, 1, 0);  // bottom free: keeps its height
    badge.setAnchor(UIEdge::Right, &bar.gameObject(), 1, 0);
    badge.setAnchor(UIEdge::Top, &bar.gameObject(), 0, 0);

    struct Case {
        int w, h;
        float halfWidth, halfHeight;  // half the virtual size (a tablet is wider than the design: 1407 high)
    };
    for (Case c : {Case{414, 896, 414, 896}, Case{1536, 2048, 1536.0f / 2048 * 703.5f, 703.5f},
                   Case{1080, 2340, 1080.0f / 2340 * 896, 896}}) {
        s.engine.screen().setSize(c.w, c.h);
        s.frame();
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Vec4 v = rectInRoot(view);
        EXPECT_NEAR(v.x, -c.halfWidth - 10, 0.51f);
        EXPECT_NEAR(v.z, c.halfWidth + 10, 0.51f);
        EXPECT_NEAR(v.y, -c.halfHeight - 10, 0.51f);
        EXPECT_NEAR(v.w, c.halfHeight + 10, 0.51f);
        Vec4 b = rectInRoot(bar);
        EXPECT_NEAR(b.x, v.x + 20, 0.51f);
        EXPECT_NEAR(b.z, v.z - 20, 0.51f);
        EXPECT_NEAR(b.w, c.halfHeight + 10, 0.51f);
        EXPECT_EQ(bar.height(), 120);
        Vec4 g = rectInRoot(badge);
        EXPECT_NEAR(g.z, b.z, 0.51f);  // badge sits below the bar's right end
        EXPECT_NEAR(g.w, b.y, 0.51f);
        EXPECT_EQ(badge.width(), 40);
    }
    // Without a resize the anchors are not re-applied, so a tweened position sticks.
    unsigned applied = view.anchorApplications();
    view.transform().setLocalPosition({0, 50, 0});
    s.frame();
    EXPECT_EQ(view.anchorApplications(), applied);
    EXPECT_EQ(view.transform().localPosition().y, 50);
    view.setAnchorUpdate(UIAnchorUpdate::OnUpdate);
    s.frame();
    EXPECT_NEAR(view.transform().localPosition().y, 0, 1e-4);
}

TEST(UILayout, AChildFollowingItsTargetEveryFrameLeavesTheTargetWhereItWasMoved) {
    // A bar anchored once over the root and slid by a tween, with a badge that follows the bar
    // every frame: the badge must not pull the bar back to its anchored place.
    UIScene s;
    UIWidget& bar = s.widget("Bar", {0, 0}, 10, 10, false);
    bar.setAnchor(UIEdge::Left, s.rootObject, 0, 0);
    bar.setAnchor(UIEdge::Right, s.rootObject, 1, 0);
    bar.setAnchor(UIEdge::Top, s.rootObject, 1, 0);
    UIWidget& badge = s.widget("Badge", {0, 0}, 40, 40, false, &bar.transform());
    badge.setAnchor(UIEdge::Right, &bar.gameObject(), 1, -10);
    badge.setAnchor(UIEdge::Top, &bar.gameObject(), 1, -10);
    badge.setAnchorUpdate(UIAnchorUpdate::OnUpdate);
    s.frame();
    EXPECT_NEAR(rectInRoot(bar).w, 896, 1e-3);

    bar.transform().setLocalPosition({0, 1000, 0});  // slid off the top
    s.frame();
    EXPECT_EQ(bar.transform().localPosition().y, 1000);
    EXPECT_NEAR(rectInRoot(badge).w, 1000 + 5 - 10, 1e-3);  // still in the bar's corner
    EXPECT_NEAR(rectInRoot(badge).z, 414 - 10, 1e-3);

    // A resize re-applies both: the bar back at the top, the badge in its corner.
    s.engine.screen().setSize(828, 1792);
    s.frame();
    EXPECT_NEAR(rectInRoot(bar).w, 896, 1e-3);
    EXPECT_NEAR(rectInRoot(badge).w, 896 - 10, 1e-3);
}

TEST(UILayout, AnchorTargetThatIsGoneLeavesTheWidgetInPlace) {
    UIScene s;
    UIWidget& target = s.widget("Target", {100, 0}, 50, 50);
    UIWidget& w = s.widget("W", {0, 0}, 20, 20);
    w.setAnchor(&target.gameObject(), 0, 0, 0, 0);
    EXPECT_EQ(w.width(), 50);
    s.engine.destroy(target.gameObject());
    s.frame();
    s.engine.screen().setSize(500, 900);
    s.frame();
    EXPECT_EQ(w.width(), 50);
    EXPECT_EQ(w.transform().localPosition().x, 100);
}

TEST(UILayout, AlphaMultipliesDownTheTree) {
    UIScene s;
    GameObject& panelObj = s.engine.createObject("Panel", &s.rootObject->transform());
    auto& panel = panelObj.addComponent<UIPanel>();
    panel.setAlpha(0.5f);
    UIWidget& a = s.widget("A", {0, 0}, 10, 10, false, &panelObj.transform());
    a.setAlpha(0.5f);
    GameObject& plain = s.engine.createObject("Plain", &a.transform());  // no widget: passes alpha on
    auto& b = plain.addComponent<Block>();
    b.setSize(10, 10);
    b.setColor({1, 0, 0, 0.8f});
    EXPECT_FLOAT_EQ(b.finalAlpha(), 0.2f);
    a.setEnabled(false);  // a disabled widget no longer dims its children
    EXPECT_FLOAT_EQ(b.finalAlpha(), 0.4f);
    a.setEnabled(true);

    const UIDrawList& list = s.ui().buildDrawList(s.engine);
    ASSERT_EQ(list.vertices.size(), 4u);
    EXPECT_FLOAT_EQ(list.vertices[0].color.a, 0.2f);
    EXPECT_FLOAT_EQ(list.vertices[0].color.r, 1.0f);
    a.setAlpha(0);  // fully faded subtrees are not drawn
    EXPECT_TRUE(s.ui().buildDrawList(s.engine).vertices.empty());
}

TEST(UILayout, DrawListIsInDepthOrderInPixelsWithClipping) {
    UIScene s;
    GameObject& front = s.engine.createObject("FrontPanel", &s.rootObject->transform());
    front.addComponent<UIPanel>().setDepth(10);
    GameObject& clipObj = s.engine.createObject("Clip", &s.rootObject->transform());
    auto& clip = clipObj.addComponent<UIPanel>();
    clip.setClipping(true);
    clip.setClipRegion({0, 0, 100, 100});
    auto make = [&](const char* name, Transform& parent, Vec2 pos, int depth) -> Block& {
        GameObject& o = s.engine.createObject(name, &parent);
        o.transform().setLocalPosition(Vec3(pos, 0));
        auto& b = o.addComponent<Block>();
        b.setSize(20, 20);
        b.setDepth(depth);
        return b;
    };
    make("InFront", front.transform(), {0, 0}, 0);        // panel depth 10: last
    make("Deep", s.rootObject->transform(), {40, 0}, 5);  // depth 5
    make("Clipped", clipObj.transform(), {-40, 0}, 1);    // depth 1, clipped
    make("Scaled", s.rootObject->transform(), {0, 100}, 2).transform().setLocalScale({2, 2, 1});

    const UIDrawList& list = s.ui().buildDrawList(s.engine);
    ASSERT_EQ(list.vertices.size(), 16u);
    EXPECT_EQ(list.screenSize, Vec2(414, 896));
    // Back to front: Clipped (1), Scaled (2), Deep (5), InFront (panel 10).
    EXPECT_EQ(list.vertices[0].position, s.px({-50, -10}));
    EXPECT_EQ(list.vertices[4].position, s.px({-20, 80}));  // scaled 2x around its origin
    EXPECT_EQ(list.vertices[8].position, s.px({30, -10}));
    EXPECT_EQ(list.vertices[12].position, s.px({-10, -10}));
    // Same texture: the clip rectangle alone splits the commands.
    ASSERT_EQ(list.commands.size(), 2u);
    EXPECT_TRUE(list.commands[0].clipped);
    EXPECT_EQ(list.commands[0].indexCount, 6u);
    Vec2 lo = s.px({-50, -50});
    EXPECT_EQ(list.commands[0].clipRect, Vec4(lo.x, lo.y, 50, 50));
    EXPECT_FALSE(list.commands[1].clipped);
    EXPECT_EQ(list.commands[1].firstIndex, 6u);
    EXPECT_EQ(list.commands[1].indexCount, 18u);
}

// Many roots on one object lay out its subtree once, not once each; removing roots leaves the
// others working.
TEST(UILayout, RootsSharingAnObjectLayOutItsSubtreeOnce) {
    uitest::UIScene s;
    s.widget("a", {0, 0}, 10, 10);
    s.widget("b", {20, 0}, 10, 10);
    std::vector<anvil::UIRoot*> extra;
    for (int i = 0; i < 50; ++i) extra.push_back(&s.rootObject->addComponent<anvil::UIRoot>());
    s.frame();
    EXPECT_EQ(s.ui().entries().size(), 2u);
    s.root->setEnabled(false);
    for (int i = 0; i < 49; ++i) extra[std::size_t(i)]->setEnabled(false);
    s.frame();
    EXPECT_EQ(s.ui().entries().size(), 2u);  // the last root still lays them out
    EXPECT_EQ(s.ui().roots().size(), 1u);
}

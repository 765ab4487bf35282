// Whether the UI hides the whole screen: the renderer skips the scene under such a first frame,
// so a wrong "yes" would leave a visible frame without its scene. Real widgets over the game's
// atlas, and hand-made lists for the shapes widgets do not make.
#include <gtest/gtest.h>

#include <array>

#include "engine/ui/atlas.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/sprite.h"
#include "ui_fixture.h"

using namespace anvil;
using namespace uitest;

namespace {

struct CoverCase {
    const char* what;
    const char* sprite;
    Vec2 size;  // UI units; the screen is 828 x 1792 of them
    float alpha;
    float panelAlpha;
    float turnDegrees;
    bool covers;
};

TEST(UICover, OnlyAnOpaqueSpriteOverTheWholeScreenCovers) {
    const CoverCase cases[] = {
        {"the start cover: flat colour, past every edge", "white", {848, 1812}, 1, 1, 0, true},
        {"exactly the screen", "white", {828, 1792}, 1, 1, 0, true},
        {"two pixels short", "white", {824, 1792}, 1, 1, 0, false},
        {"almost opaque", "white", {848, 1812}, 0.99f, 1, 0, false},
        {"in a panel fading out", "white", {848, 1812}, 1, 0.99f, 0, false},
        {"turned", "white", {2400, 2400}, 1, 1, 10, false},
        {"an image with transparent texels", "circle_soft", {4000, 4000}, 1, 1, 0, false},
    };
    for (const CoverCase& c : cases) {
        UIScene s;
        GameObject& panelObject = s.engine.createObject("Panel", &s.rootObject->transform());
        panelObject.addComponent<UIPanel>().setAlpha(c.panelAlpha);
        GameObject& o = s.engine.createObject("Cover", &panelObject.transform());
        o.transform().setEulerAngles({0, 0, c.turnDegrees});
        auto& sprite = o.addComponent<UISprite>();
        sprite.setSpriteName(c.sprite);
        sprite.setSize(int(c.size.x), int(c.size.y));
        sprite.setColor({0.2f, 0.1f, 0.4f, c.alpha});
        // Labels and icons drawn over it change nothing.
        GameObject& icon = s.engine.createObject("Icon", &o.transform());
        icon.addComponent<UISprite>().setSpriteName("coin");
        s.frame();
        const UIDrawList& list = s.ui().buildDrawList(s.engine);
        EXPECT_EQ(coversOpaquely(list, {414, 896}), c.covers) << c.what;
    }
}

// Hand-made lists: one quad (two triangles over four corners) with what a command can add.
struct Quad {
    UIDrawList list;
    explicit Quad(Vec4 r, std::array<std::uint32_t, 6> order = {0, 1, 2, 0, 2, 3}) {
        list.vertices = {{{r.x, r.y}, {0, 0}, Color::white()},
                         {{r.x, r.w}, {0, 1}, Color::white()},
                         {{r.z, r.w}, {1, 1}, Color::white()},
                         {{r.z, r.y}, {1, 0}, Color::white()}};
        list.indices.assign(order.begin(), order.end());
        list.commands.push_back({nullptr, 0, 6, false, {}});
    }
};

TEST(UICover, HandMadeListsCoverOnlyWhenEveryPixelIsOpaque) {
    const Vec2 screen{200, 100};
    EXPECT_TRUE(coversOpaquely(Quad({0, 0, 200, 100}).list, screen)) << "untextured: plain white";
    EXPECT_FALSE(coversOpaquely(Quad({0, 0, 200, 100}).list, {0, 0})) << "no screen";
    EXPECT_FALSE(coversOpaquely(UIDrawList{}, screen)) << "nothing drawn";

    // The same four corners, joined along an edge rather than a diagonal: half the box is open.
    EXPECT_FALSE(coversOpaquely(Quad({0, 0, 200, 100}, {0, 3, 1, 0, 1, 2}).list, screen));

    Quad clipped({0, 0, 200, 100});
    clipped.list.commands[0].clipped = true;
    clipped.list.commands[0].clipRect = {0, 0, 200, 60};
    EXPECT_FALSE(coversOpaquely(clipped.list, screen)) << "clipped inside the screen";
    clipped.list.commands[0].clipRect = {-10, -10, 220, 120};
    EXPECT_TRUE(coversOpaquely(clipped.list, screen)) << "clipped to more than the screen";

    // A texture: the texels the quad can sample decide, its neighbours included (filtering).
    UIBitmap bitmap;
    bitmap.id = UIBitmap::nextId();
    bitmap.resize(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) bitmap.at(x, y)[3] = 255;
    bitmap.at(6, 6)[3] = 254;
    Quad textured({0, 0, 200, 100});
    textured.list.commands[0].texture = &bitmap;
    for (UIVertex& v : textured.list.vertices) v.uv = v.uv * 0.25f;  // filtering reads texels 0..2 of 8
    EXPECT_TRUE(coversOpaquely(textured.list, screen)) << "an opaque corner of the bitmap";
    for (UIVertex& v : textured.list.vertices) v.uv = v.uv * 3.0f;  // up to 0.75: reaches texel 6
    EXPECT_FALSE(coversOpaquely(textured.list, screen)) << "filtering reaches the one translucent texel";

    // A second quad in the list covers though the first does not.
    Quad two({0, 0, 100, 100});
    Quad whole({-1, -1, 201, 101});
    for (UIVertex v : whole.list.vertices) two.list.vertices.push_back(v);
    for (std::uint32_t i : whole.list.indices) two.list.indices.push_back(i + 4);
    two.list.commands.push_back({nullptr, 6, 6, false, {}});
    EXPECT_TRUE(coversOpaquely(two.list, screen));
}

}  // namespace

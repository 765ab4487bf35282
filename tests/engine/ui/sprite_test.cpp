// Sprites: fill geometry of every fill kind, nine-slices (cut and shrunk), flips, the code-drawn
// atlas, and missing sprites.
#include "engine/ui/sprite.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/log.h"
#include "engine/ui/atlas.h"
#include "ui_fixture.h"

using namespace anvil;
using namespace uitest;

namespace {
// Whether a local point lies inside one of the geometry's triangles.
bool covered(const UIGeometry& g, Vec2 p) {
    for (std::size_t i = 0; i + 2 < g.indices.size(); i += 3) {
        Vec2 a = g.vertices[g.indices[i]].position, b = g.vertices[g.indices[i + 1]].position,
             c = g.vertices[g.indices[i + 2]].position;
        auto side = [](Vec2 u, Vec2 v, Vec2 w) {
            return (v.x - u.x) * (w.y - u.y) - (w.x - u.x) * (v.y - u.y);
        };
        float d1 = side(a, b, p), d2 = side(b, c, p), d3 = side(c, a, p);
        bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
        if (!(neg && pos)) return true;
    }
    return false;
}
}  // namespace

TEST(UISprite, FillGeometryCoversTheFilledPartForEachKind) {
    const Vec4 rect(-50, -50, 50, 50);  // 100 x 100 around the origin
    const Vec4 uv(0, 1, 1, 0);
    struct Case {
        UIFillDirection dir;
        float amount;
        bool invert;
        float area;
        std::vector<Vec2> in, out;  // points that must be covered / left out
    };
    const Case cases[] = {
        {UIFillDirection::Horizontal, 0.25f, false, 2500, {{-40, 0}}, {{-20, 0}}},
        {UIFillDirection::Horizontal, 0.25f, true, 2500, {{40, 0}}, {{20, 0}}},
        {UIFillDirection::Vertical, 0.6f, false, 6000, {{0, 5}}, {{0, 15}}},
        {UIFillDirection::Vertical, 0.6f, true, 6000, {{0, -5}}, {{0, -15}}},
        // Radial 360 starts at the top and runs clockwise: a quarter is the top-right quadrant.
        {UIFillDirection::Radial360, 0.25f, false, 2500, {{20, 20}}, {{-20, 20}, {20, -20}}},
        {UIFillDirection::Radial360, 0.25f, true, 2500, {{-20, 20}}, {{20, 20}}},
        {UIFillDirection::Radial360, 0.5f, false, 5000, {{20, 20}, {20, -20}}, {{-20, 20}, {-20, -20}}},
        {UIFillDirection::Radial360, 0.125f, false, 1250, {{10, 40}}, {{40, 10}}},
        // By angle, not by area: 0.9 leaves out the 36-degree wedge just left of the top.
        {UIFillDirection::Radial360,
         0.9f,
         false,
         10000 - 1250 / std::tan(54 * math::kDeg2Rad),
         {{-20, 20}, {-20, -20}},
         {{-3, 45}}},
        // Radial 180 sweeps over the top from the left; radial 90 around the bottom-left corner.
        {UIFillDirection::Radial180, 0.5f, false, 5000, {{-20, 20}}, {{20, 20}}},
        {UIFillDirection::Radial180, 0.5f, true, 5000, {{20, 20}}, {{-20, 20}}},
        {UIFillDirection::Radial90, 0.5f, false, 5000, {{-40, 40}}, {{40, -40}}},
        {UIFillDirection::Radial90, 0.5f, true, 5000, {{40, -40}}, {{-40, 40}}},
        {UIFillDirection::Radial90, 1.0f, false, 10000, {{45, 45}, {-45, -45}}, {}},
        {UIFillDirection::Radial360, 1.0f, false, 10000, {{45, 45}, {-45, 45}, {0, 49}}, {}},
        {UIFillDirection::Radial360, 0.0f, false, 0, {}, {{0, 0}}},
        {UIFillDirection::Horizontal, 1.5f, false, 10000, {{49, 0}}, {}},    // clamped
        {UIFillDirection::Radial90, std::nanf(""), false, 0, {}, {{0, 0}}},  // a broken value draws nothing
    };
    for (const Case& c : cases) {
        UIGeometry g;
        UISprite::buildFill(g, rect, uv, Color::white(), c.dir, c.amount, c.invert);
        SCOPED_TRACE(std::to_string(int(c.dir)) + " amount " + std::to_string(c.amount) +
                     (c.invert ? " inverted" : ""));
        EXPECT_NEAR(g.area(), c.area, 0.5f);
        for (Vec2 p : c.in) EXPECT_TRUE(covered(g, p)) << p.x << "," << p.y;
        for (Vec2 p : c.out) EXPECT_FALSE(covered(g, p)) << p.x << "," << p.y;
        for (const UIVertex& v : g.vertices) {
            // uv follows the position across the rectangle
            EXPECT_NEAR(v.uv.x, (v.position.x + 50) / 100, 1e-5f);
            EXPECT_NEAR(v.uv.y, 1 - (v.position.y + 50) / 100, 1e-5f);
        }
    }
}

TEST(UISprite, SlicedKeepsBordersAndShrinksThemWhenTooSmall) {
    UIGeometry g;
    UISprite::buildSliced(g, {0, 0, 200, 100}, {0, 1, 1, 0}, {20, 10, 20, 10}, {0.2f, 0.1f, 0.2f, 0.1f},
                          Color::white(), true);
    EXPECT_EQ(g.indices.size(), 9u * 6);
    EXPECT_NEAR(g.area(), 20000, 1e-2);
    // The bottom-left corner piece keeps its border size and its part of the texture.
    EXPECT_EQ(g.vertices[0].position, Vec2(0, 0));
    EXPECT_EQ(g.vertices[2].position, Vec2(20, 10));
    EXPECT_NEAR(g.vertices[2].uv.x, 0.2f, 1e-6f);
    EXPECT_NEAR(g.vertices[2].uv.y, 0.9f, 1e-6f);

    UIGeometry hollow;
    UISprite::buildSliced(hollow, {0, 0, 30, 100}, {0, 1, 1, 0}, {20, 10, 20, 10}, {0.2f, 0.1f, 0.2f, 0.1f},
                          Color::white(), false);
    // 40 units of border in 30 units of width: both sides shrink to 15 and there is no middle.
    EXPECT_NEAR(hollow.area(), 3000 - 0, 1e-2);
    for (const UIVertex& v : hollow.vertices)
        EXPECT_TRUE(v.position.x == 0 || v.position.x == 15 || v.position.x == 30);

    // Cut at x = 50 (a sliced fill of 25 %): the left border whole, the middle up to the cut,
    // its texture cut in proportion; nothing right of the cut.
    UIGeometry cut;
    UISprite::buildSliced(cut, {0, 0, 200, 100}, {0, 1, 1, 0}, {20, 10, 20, 10}, {0.2f, 0.1f, 0.2f, 0.1f},
                          Color::white(), true, {0, 0, 50, 100});
    EXPECT_NEAR(cut.area(), 5000, 1e-2);
    float maxU = 0;
    for (const UIVertex& v : cut.vertices) {
        EXPECT_LE(v.position.x, 50);
        maxU = std::max(maxU, v.uv.x);
    }
    EXPECT_NEAR(maxU, 0.2f + 0.6f * 30 / 160, 1e-5);
}

TEST(UISprite, GameAtlasHasTheNamedSpritesInsideItsBitmap) {
    UIAtlas* atlas = UIResources::atlas("UI");
    ASSERT_NE(atlas, nullptr);
    const UIBitmap& b = atlas->bitmap();
    ASSERT_GT(b.width, 0);
    for (const char* name :
         {"white",    "panel",   "panel_small", "panel_outline", "button",    "pill",   "bar_bg",
          "bar_fill", "circle",  "circle_soft", "ring",          "ring_thin", "shadow", "gradient",
          "coin",     "hand",    "star",        "heart",         "lock",      "check",  "close",
          "play",     "restart", "arrow",       "skull",         "dot",       "rays"}) {
        const UIAtlasSprite* s = atlas->find(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_LE(s->x + s->width, b.width) << name;
        EXPECT_LE(s->y + s->height, b.height) << name;
        // Every sprite shows something in its middle row.
        int most = 0;
        for (int x = 0; x < s->width; ++x)
            most = std::max<int>(most, b.at(s->x + x, s->y + s->height / 2)[3]);
        EXPECT_GT(most, 100) << name;
    }
    // Overlapping sprites would bleed into each other.
    const auto& all = atlas->sprites();
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            const auto &p = all[i], &q = all[j];
            bool apart = p.x + p.width <= q.x || q.x + q.width <= p.x || p.y + p.height <= q.y ||
                         q.y + q.height <= p.y;
            EXPECT_TRUE(apart) << p.name << " / " << q.name;
        }
    EXPECT_EQ(UIResources::atlas("NoSuchAtlas"), nullptr);
}

TEST(UISprite, DrawsFromTheAtlasAndLogsAMissingSpriteOnce) {
    UIScene s;
    GameObject& o = s.engine.createObject("Icon", &s.rootObject->transform());
    auto& sprite = o.addComponent<UISprite>();
    sprite.setSpriteName("coin");
    sprite.makePixelPerfect();
    EXPECT_EQ(sprite.size(), Vec2(96, 96));
    sprite.setType(UISpriteType::Filled);
    sprite.setFillAmount(0.5f);
    const UIDrawList& list = s.ui().buildDrawList(s.engine);
    ASSERT_EQ(list.commands.size(), 1u);
    EXPECT_EQ(list.commands[0].texture, &UIResources::atlas("UI")->bitmap());

    ScopedLogCapture capture;
    sprite.setSpriteName("no_such_sprite");
    s.ui().buildDrawList(s.engine);
    EXPECT_TRUE(s.ui().buildDrawList(s.engine).commands.empty());
    EXPECT_EQ(capture->count(LogLevel::Error), 1u);
    EXPECT_TRUE(capture->contains("no_such_sprite"));
    EXPECT_TRUE(capture->contains("UIRoot/Icon"));
}

TEST(UISprite, FlipMirrorsTheImageAndItsBorders) {
    // An atlas of our own: one 100 x 10 sprite with a 10-pixel left and a 30-pixel right border.
    auto atlas = std::make_shared<UIAtlas>("FlipTest");
    atlas->bitmap().resize(100, 10);
    atlas->add({"bar", 0, 0, 100, 10, Vec4(10, 0, 30, 0)});
    UIResources::addAtlas(atlas);

    UIScene s;
    GameObject& o = s.engine.createObject("Bar", &s.rootObject->transform());
    auto& sprite = o.addComponent<UISprite>();
    sprite.setAtlasName("FlipTest");
    sprite.setSpriteName("bar");
    sprite.setType(UISpriteType::Sliced);
    sprite.setSize(200, 10);
    sprite.setPivot({0, 0});
    auto firstPiece = [&] {
        // The bottom-left piece: its right edge in UI units and its texture's u at that edge.
        const UIDrawList& list = s.ui().buildDrawList(s.engine);
        Vec2 origin = s.px({0, 0});
        return Vec2((list.vertices[2].position.x - origin.x) / s.root->pixelsPerUnit(),
                    list.vertices[2].uv.x);
    };
    Vec2 plain = firstPiece();
    EXPECT_NEAR(plain.x, 10, 1e-3);
    EXPECT_NEAR(plain.y, 0.005f + 0.10f, 1e-4);  // half a texel in from the edge, then the border
    sprite.setFlip(UIFlip::Horizontally);
    Vec2 mirrored = firstPiece();
    EXPECT_NEAR(mirrored.x, 30, 1e-3);  // the right border, now on the left
    EXPECT_NEAR(mirrored.y, 0.995f - 0.30f, 1e-4);

    // Replacing an atlas is picked up by sprites that use it.
    auto wider = std::make_shared<UIAtlas>("FlipTest");
    wider->bitmap().resize(200, 10);
    wider->add({"bar", 0, 0, 200, 10, Vec4(0.0f)});
    UIResources::addAtlas(wider);
    EXPECT_EQ(sprite.sprite()->width, 200);
}

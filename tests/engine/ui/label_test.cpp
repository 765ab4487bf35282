// Labels: measurement from the bundled fonts, wrapping, shrinking, clamping, self-sizing, glyph
// geometry with effects and gradients, and UTF-8 decoding.
#include "engine/ui/label.h"

#include <gtest/gtest.h>

#include "engine/content/asset_database.h"
#include "engine/core/log.h"
#include "engine/ui/atlas.h"
#include "engine/ui/font.h"
#include "ui_fixture.h"

using namespace anvil;
using namespace uitest;

namespace {
UILabel& makeLabel(UIScene& s, const std::string& text, int w, int h, UILabelOverflow overflow,
                   int size = 40) {
    GameObject& o = s.engine.createObject("Label", &s.rootObject->transform());
    auto& l = o.addComponent<UILabel>();
    l.setText(text);
    l.setSize(w, h);
    l.setFontSize(size);
    l.setOverflow(overflow);
    return l;
}
}  // namespace

TEST(UILabel, MeasuresFromTheBundledFont) {
    UIFont* regular = UIResources::font("OpenSans-Regular");
    UIFont* bold = UIResources::font("OpenSans-Bold");
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(bold, nullptr);
    EXPECT_NEAR(regular->ascent(40) - regular->descent(40), 40, 1e-3);
    float w = regular->measure("Level 12", 40);
    EXPECT_GT(w, 100);
    EXPECT_LT(w, 200);
    EXPECT_NEAR(regular->measure("Level 12", 80), 2 * w, 1e-3);  // linear in the size
    EXPECT_GT(bold->measure("Level 12", 40), w);                 // bold is wider
    EXPECT_GT(regular->measure("WWW", 40), regular->measure("iii", 40));

    UIScene s;
    UILabel& l = makeLabel(s, "Level 12", 0, 0, UILabelOverflow::ResizeFreely);
    EXPECT_NEAR(l.printedSize().x, w, 1e-3);
    EXPECT_FLOAT_EQ(l.printedSize().y, 40);
    s.frame();
    EXPECT_EQ(l.width(), int(std::ceil(w)));
    EXPECT_EQ(l.height(), 40);
    l.setText("Level 12\nLevel 13");  // two lines: one line gap between them
    EXPECT_NEAR(l.printedSize().y, 80 + regular->lineGap(40), 1e-3);
    l.setText("");
    EXPECT_EQ(l.printedSize(), Vec2(0, 0));
}

TEST(UILabel, ShrinkWrapsThenShrinksUntilTheTextFits) {
    UIScene s;
    UIFont* f = UIResources::font("");
    ASSERT_NE(f, nullptr);
    float one = f->measure("Claim", 40);
    // Fits as it is.
    UILabel& fits = makeLabel(s, "Claim", int(one) + 2, 50, UILabelOverflow::ShrinkContent);
    EXPECT_EQ(fits.effectiveFontSize(), 40);
    // Too narrow for one word: shrinks rather than breaking the word.
    UILabel& narrow = makeLabel(s, "Claim", int(one / 2), 50, UILabelOverflow::ShrinkContent);
    EXPECT_LT(narrow.effectiveFontSize(), 21);
    EXPECT_GT(narrow.effectiveFontSize(), 15);
    EXPECT_LE(narrow.printedSize().x, float(narrow.width()));
    EXPECT_EQ(narrow.lines(), std::vector<std::string>{"Claim"});
    // Two words wrap onto two lines when the height allows it, keeping the size.
    float two = f->measure("Claim reward", 40);
    UILabel& wrap = makeLabel(s, "Claim reward", int(two * 0.7f), 100, UILabelOverflow::ShrinkContent);
    EXPECT_EQ(wrap.effectiveFontSize(), 40);
    EXPECT_EQ(wrap.lines(), (std::vector<std::string>{"Claim", "reward"}));
    // ... and shrink onto one line when it does not.
    UILabel& flat = makeLabel(s, "Claim reward", int(two * 0.7f), 45, UILabelOverflow::ShrinkContent);
    EXPECT_LT(flat.effectiveFontSize(), 40);
    EXPECT_EQ(flat.lines().size(), 1u);
    EXPECT_LE(flat.printedSize().x, float(flat.width()));
    // A size from a broken content file is kept drawable and still shrinks to fit.
    UILabel& huge = makeLabel(s, "Claim", int(one), 50, UILabelOverflow::ShrinkContent, 2000000000);
    EXPECT_GE(huge.effectiveFontSize(), 38);
    EXPECT_LE(huge.effectiveFontSize(), 40);
    // maxLines counts as not fitting.
    wrap.setMaxLines(1);
    EXPECT_LT(wrap.effectiveFontSize(), 40);
    EXPECT_EQ(wrap.lines().size(), 1u);
}

TEST(UILabel, ClampAndResizeHeight) {
    UIScene s;
    UIFont* f = UIResources::font("");
    float word = f->measure("word", 40);
    std::string text = "word word word word";
    UILabel& clamp = makeLabel(s, text, int(word) + 4, 100, UILabelOverflow::ClampContent);
    // One word a line; 100 units hold two 40-unit lines.
    EXPECT_EQ(clamp.lines(), (std::vector<std::string>{"word", "word"}));
    EXPECT_EQ(clamp.effectiveFontSize(), 40);
    UILabel& tall = makeLabel(s, text, int(word) + 4, 10, UILabelOverflow::ResizeHeight);
    s.frame();
    EXPECT_EQ(tall.lines().size(), 4u);
    EXPECT_EQ(tall.height(), int(std::ceil(160 + 3 * f->lineGap(40))));
    // A line spacing that cancels the advance stacks the lines on each other: all of them fit.
    clamp.setSpacingY(-40);
    EXPECT_EQ(clamp.lines().size(), 4u);
    clamp.setSpacingY(-60);
    EXPECT_EQ(clamp.lines().size(), 4u);
    // Clamp breaks a word that is wider than the label.
    UILabel& broken =
        makeLabel(s, "abcdefghij", int(f->measure("abcde", 40)) + 1, 200, UILabelOverflow::ClampContent);
    ASSERT_GE(broken.lines().size(), 2u);
    EXPECT_EQ(broken.lines()[0], "abcde");
}

TEST(UILabel, DrawsGlyphQuadsWithOutlineCopiesBehind) {
    UIScene s;
    UILabel& l = makeLabel(s, "Hi \xC3\xA9", 400, 100, UILabelOverflow::ShrinkContent);  // "Hi é"
    l.setColor({1, 1, 0, 0.5f});
    const UIDrawList& plain = s.ui().buildDrawList(s.engine);
    ASSERT_EQ(plain.commands.size(), 1u);
    EXPECT_EQ(plain.commands[0].texture, &UIResources::glyphBitmap());
    EXPECT_EQ(plain.vertices.size(), 3u * 4);  // the space draws nothing
    EXPECT_FLOAT_EQ(plain.vertices[0].color.a, 0.5f);
    // Text is centred by the pivot: glyphs lie around the label's centre (the screen centre).
    float minX = 1e9f, maxX = -1e9f;
    for (auto& v : plain.vertices) {
        minX = std::min(minX, v.position.x);
        maxX = std::max(maxX, v.position.x);
    }
    EXPECT_NEAR((minX + maxX) * 0.5f, 207, 3);

    l.setEffect(UILabelEffect::Outline);
    l.setEffectColor({0, 0, 0, 1});
    const UIDrawList& outlined = s.ui().buildDrawList(s.engine);
    ASSERT_EQ(outlined.vertices.size(), 5u * 12);
    EXPECT_EQ(outlined.vertices[0].color, Color(0, 0, 0, 0.5f));  // outline first, with the label's alpha
    EXPECT_EQ(outlined.vertices.back().color, Color(1, 1, 0, 0.5f));

    // A gradient darkens the bottom of the glyphs, not the outline.
    l.setGradient(true);
    l.setGradientBottom({0.5f, 0.5f, 0.5f, 1});
    const UIDrawList& shaded = s.ui().buildDrawList(s.engine);
    EXPECT_EQ(shaded.vertices[0].color, Color(0, 0, 0, 0.5f));
    const UIVertex& bottom = shaded.vertices[4 * 12];  // the first glyph of the text itself
    const UIVertex& top = shaded.vertices[4 * 12 + 1];
    EXPECT_LT(bottom.color.r, top.color.r);
    EXPECT_GT(bottom.color.r, 0.5f - 1e-4f);
    EXPECT_LE(top.color.r, 1.0f);
}

TEST(UILabel, MissingFontIsAnErrorAndDrawsNothing) {
    UIScene s;
    ScopedLogCapture capture;
    UILabel& l = makeLabel(s, "text", 200, 50, UILabelOverflow::ShrinkContent);
    l.setFont("NoSuchFont");
    EXPECT_EQ(l.printedSize(), Vec2(0, 0));
    EXPECT_TRUE(s.ui().buildDrawList(s.engine).commands.empty());
    EXPECT_TRUE(capture->contains(LogLevel::Error, "NoSuchFont"));
    l.setFont("../fonts/OpenSans-Regular");  // names only, never paths
    EXPECT_EQ(l.printedSize(), Vec2(0, 0));
    // Fonts come from the content's asset root while a database is current.
    {
        AssetDatabase db("tests/engine/ui/content");
        EXPECT_EQ(UIResources::assetRoot(), "tests/engine/ui/content");
        EXPECT_EQ(UIResources::font("OpenSans-Regular"), nullptr);  // that root has no fonts
        EXPECT_TRUE(capture->contains(LogLevel::Error, "tests/engine/ui/content/fonts/OpenSans-Regular.ttf"));
    }
    EXPECT_NE(UIResources::font("OpenSans-Regular"), nullptr);  // and the usual root again after
}

TEST(UILabel, Utf8Decoding) {
    EXPECT_EQ(decodeUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x99\x82"),
              (std::u32string{U'a', 0xe9, 0x20ac, 0x1f642}));
    // Truncated, stray continuation, overlong and surrogate sequences each become U+FFFD.
    EXPECT_EQ(decodeUtf8("\xC3"), std::u32string{0xfffd});
    EXPECT_EQ(decodeUtf8("\x80z"), (std::u32string{0xfffd, U'z'}));
    EXPECT_EQ(decodeUtf8("\xC0\xAF"), (std::u32string{0xfffd, 0xfffd}));
    EXPECT_EQ(decodeUtf8("\xED\xA0\x80"), (std::u32string{0xfffd, 0xfffd, 0xfffd}));
}

TEST(UILabel, GlyphsStayValidWhenTheGlyphAtlasGrowsDuringABuild) {
    // Enough new glyphs in one frame to make the shared glyph atlas grow (or start over): glyphs
    // emitted before that would point at the wrong texels unless the list is built again.
    UIScene s;
    s.engine.screen().setSize(828, 1792);  // one pixel per unit
    const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int size = 58; size <= 80; ++size) {
        UILabel& l = makeLabel(s, text, 0, 0, UILabelOverflow::ResizeFreely, size);
        l.transform().setLocalPosition({0, float(size * 10 - 700), 0});
    }
    std::uint64_t generation = UIResources::glyphGeneration();
    std::vector<UIVertex> first = s.ui().buildDrawList(s.engine).vertices;
    EXPECT_NE(UIResources::glyphGeneration(), generation);
    std::uint64_t settled = UIResources::glyphGeneration();
    const std::vector<UIVertex>& second = s.ui().buildDrawList(s.engine).vertices;
    EXPECT_EQ(UIResources::glyphGeneration(), settled);  // everything was in place
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i].uv, second[i].uv) << "vertex " << i;
}

// Glyph baking and layout of the bundled font.
#include <gtest/gtest.h>

#include "engine/gfx/font_atlas.h"

namespace {

TEST(FontAtlas, BakesTheBundledFontAndLaysOutText) {
    anvil::FontAtlas font;
    std::string error;
    ASSERT_TRUE(font.loadFile("assets/fonts/OpenSans-Regular.ttf", 32, &error)) << error;
    EXPECT_GT(font.ascent(32), 20.0f);
    EXPECT_LT(font.descent(32), 0.0f);
    // Sizes scale linearly; two lines measure as the wider one.
    EXPECT_NEAR(font.measure("Hello", 64), 2 * font.measure("Hello", 32), 0.01f);
    EXPECT_FLOAT_EQ(font.measure("ab\nabcd", 32), font.measure("abcd", 32));
    anvil::Vec2 pen{10, 100};
    anvil::GlyphQuad q;
    ASSERT_TRUE(font.glyph('H', 32, pen, q));
    EXPECT_GT(pen.x, 10.0f);
    EXPECT_GT(q.max.y, 100.0f);  // an H stands on the baseline, above it in y-up units
    EXPECT_NEAR(q.min.y, 100.0f, 1.5f);
    EXPECT_GT(q.uvMin.y, q.uvMax.y);  // atlas rows run down, layout runs up
    anvil::Vec2 spacePen{0, 0};
    EXPECT_FALSE(font.glyph(' ', 32, spacePen, q));
    EXPECT_GT(spacePen.x, 0.0f);
    // Characters outside the atlas draw as '?'.
    EXPECT_FLOAT_EQ(font.advance(0x4E2D, 32), font.advance('?', 32));
}

TEST(FontAtlas, BadFontFilesAreClearErrors) {
    anvil::FontAtlas font;
    std::string error;
    EXPECT_FALSE(font.loadFile("assets/fonts/missing.ttf", 32, &error));
    EXPECT_NE(error.find("assets/fonts/missing.ttf"), std::string::npos);
    EXPECT_FALSE(font.loadMemory({'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', '!', '!', '!'}, 32,
                                 &error, "junk.ttf"));
    EXPECT_NE(error.find("junk.ttf"), std::string::npos);
    EXPECT_FALSE(font.loaded());
}

TEST(Utf8, DecodesCodePointsAndReplacesMalformedBytes) {
    struct Case {
        std::string text;
        std::vector<std::uint32_t> want;
    };
    const Case cases[] = {
        {"A\xC3\xA9", {'A', 0xE9}},      {"\xE2\x82\xAC!", {0x20AC, '!'}},
        {"\xF0\x9F\x98\x80", {0x1F600}}, {"\xC3", {0xFFFD}},  // cut short
        {"\xFFx", {0xFFFD, 'x'}},                             // never a lead byte
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> got;
        for (std::size_t i = 0; i < c.text.size();) got.push_back(anvil::nextCodepoint(c.text, i));
        EXPECT_EQ(got, c.want) << c.text;
    }
}

}  // namespace

// Rich-text runs for 3D text: colour, bold, italic and size tags, and tags that are shown as
// written because they are unknown, malformed or closed without being opened.
#include <gtest/gtest.h>

#include "engine/render/text_mesh.h"

using namespace anvil;

namespace {
// Checks how rich text is cut into styled runs, how it is stripped to its visible characters, and
// how a text mesh keeps its runs up to date. The parsing tables go through expectRuns, which
// parses one string with kBase as the base colour and compares the runs in order with rows of
// Expected. The mesh test watches version() as well, which has to grow when the colour changes and
// stay put when the same text is set again.
const Color kBase(0.2f, 0.2f, 0.2f, 1);
const Color kRed(1, 0, 0, 1);

struct Expected {
    std::string text;
    Color color = kBase;
    bool bold = false, italic = false;
    // 0 stands for a run outside a size tag, so a row states a size just where the input sets one.
    float size = 0;
};

void expectRuns(const std::string& input, const std::vector<Expected>& expected) {
    SCOPED_TRACE(input);
    auto runs = parseRichText(input, kBase);
    // A wrong run count leaves this helper before the loop indexes past the shorter list; the
    // calling test still goes on to its next row.
    ASSERT_EQ(runs.size(), expected.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(runs[i].text, expected[i].text);
        EXPECT_EQ(runs[i].color, expected[i].color);
        EXPECT_EQ(runs[i].bold, expected[i].bold);
        EXPECT_EQ(runs[i].italic, expected[i].italic);
        EXPECT_EQ(runs[i].fontSize, expected[i].size);
    }
}
}  // namespace

TEST(RichText, TagsSplitTheTextIntoStyledRuns) {
    expectRuns("", {});
    expectRuns("Tap The Element", {{"Tap The Element"}});
    expectRuns("Tap <color=#FF0000>Fire</color> now", {{"Tap "}, {"Fire", kRed}, {" now"}});
    // Eight digits carry alpha in the last pair: 0x80 is 128, hence 128 / 255.
    expectRuns("<color=#ff000080>x</color>", {{"x", Color(1, 0, 0, 128 / 255.0f)}});
    expectRuns("<color=#F00>x</color>", {{"x", kRed}});
    expectRuns("<COLOR=\"red\">x</Color>", {{"x", kRed}});
    // Closing the inner colour goes back to the enclosing red, not to the base colour, so c is red
    // and d is plain.
    expectRuns("<color=red>a<color=#0000FF>b</color>c</color>d",
               {{"a", kRed}, {"b", Color(0, 0, 1, 1)}, {"c", kRed}, {"d"}});
    expectRuns("<b>bold <i>both</i></b> plain",
               {{"bold ", kBase, true}, {"both", kBase, true, true}, {" plain"}});
    expectRuns("<size=48>BIG</size><size=20px>small</size>",
               {{"BIG", kBase, false, false, 48}, {"small", kBase, false, false, 20}});
    // An unclosed tag runs to the end; empty runs vanish and equal neighbours merge.
    expectRuns("a<color=red>b", {{"a"}, {"b", kRed}});
    expectRuns("<b></b>a<b></b>b", {{"ab"}});
    expectRuns("line one\n<color=red>line two</color>", {{"line one\n"}, {"line two", kRed}});
}

TEST(RichText, UnknownOrBrokenTagsAreShownAsWritten) {
    expectRuns("3 < 4 > 2", {{"3 < 4 > 2"}});
    expectRuns("<color=#GG0000>x</color>", {{"<color=#GG0000>x</color>"}});
    expectRuns("<color=notacolour>x", {{"<color=notacolour>x"}});
    expectRuns("<size=-3>x</size>", {{"<size=-3>x</size>"}});
    expectRuns("</color>x</b>", {{"</color>x</b>"}});
    expectRuns("<u>x</u>", {{"<u>x</u>"}});
    expectRuns("<b", {{"<b"}});
    // The first bracket is plain text, yet the tag that begins right after it must still be
    // recognised.
    expectRuns("<<b>x", {{"<"}, {"x", kBase, true}});
    // With rich text off, tags are plain characters.
    auto runs = parseRichText("<b>x</b>", kBase, false);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "<b>x</b>");
}

TEST(RichText, StripKeepsOnlyTheVisibleCharacters) {
    EXPECT_EQ(stripRichText("<color=#FF0000>Ice</color> + <b>Fire</b> = ?"), "Ice + Fire = ?");
    EXPECT_EQ(stripRichText("a <u>b</u>"), "a <u>b</u>");
    EXPECT_EQ(stripRichText("Größe <b>ß</b>"), "Größe ß");
}

TEST(TextMeshComponent, RunsFollowTextColourAndRichTextSwitch) {
    TextMesh t;
    t.setColor(kBase);
    t.setText("Tap <color=red>Fire</color>");
    std::uint64_t v = t.version();
    ASSERT_EQ(t.runs().size(), 2u);
    EXPECT_EQ(t.runs()[0].color, kBase);
    // A new base colour reaches the untagged run, while the run inside the red tag keeps its own.
    t.setColor(Color(1, 1, 1));
    EXPECT_GT(t.version(), v);
    EXPECT_EQ(t.runs()[0].color, Color(1, 1, 1));  // base colour of untagged text
    EXPECT_EQ(t.runs()[1].color, kRed);
    t.setRichText(false);
    ASSERT_EQ(t.runs().size(), 1u);
    EXPECT_EQ(t.runs()[0].text, "Tap <color=red>Fire</color>");
    v = t.version();
    t.setText(t.text());
    EXPECT_EQ(t.version(), v);
}

// Transform shortcuts (move, jump, scale, rotate, look-at, shake, punch) and text tweens.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "engine/tween/text_tweens.h"
#include "engine/tween/transform_tweens.h"

using namespace anvil;

namespace {

// Runs the transform shortcuts on a child object and the text tweens on plain strings, comparing
// them at midpoints and at the end. ShortcutTest places the object under a parent, so world and
// local results can differ, and steps in twentieths of a second, which makes ten steps half a
// second. The text tests call typedText and formatNumber directly for single results, then run
// whole typing and counter tweens through an engine. Where random numbers matter for the outcome,
// the test seeds them first.
void expectVec(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

class ShortcutTest : public ::testing::Test {
protected:
    Engine engine;
    // Members are initialised in declaration order, so engine has to come first, then parent, obj
    // and t, each built from those before it.
    GameObject& parent = engine.createObject("parent");
    GameObject& obj = engine.createObject("obj", &parent.transform());
    Transform& t = obj.transform();
    void steps(int n, float dt = 0.05f) {
        for (int i = 0; i < n; ++i) engine.step(dt);
    }
};

TEST_F(ShortcutTest, MoveWorldAndLocal) {
    parent.transform().setPosition({10, 0, 0});
    // The parent stands at x = 10, so this world target leaves the local x at 0 and moves y alone,
    // to 2 at the midpoint.
    tween::move(t, {10, 4, 0}, 1).setEase(Ease::Linear);
    steps(10);
    expectVec(t.position(), {10, 2, 0});
    expectVec(t.localPosition(), {0, 2, 0});
    steps(10);
    tween::localMoveZ(t, -3, 0.5f);
    steps(10);
    // y is still 4 from the first move, because the z shortcut must leave the other axes as they
    // are.
    expectVec(t.localPosition(), {0, 4, -3});
}

TEST_F(ShortcutTest, JumpReachesItsApexAndLands) {
    t.setPosition({0, 1, 0});
    float highest = -1e9f;
    tween::jump(t, {4, 1, 0}, 2, 1, 1).setEase(Ease::Linear).onUpdate([&] {
        highest = std::max(highest, t.position().y);
    });
    steps(10);
    // One jump of power 2 on a line at y = 1 peaks at 1 + 2 = 3, while x has covered half of 4.
    expectVec(t.position(), {2, 3, 0});  // halfway: apex, power above the line
    steps(10);
    expectVec(t.position(), {4, 1, 0});
    EXPECT_NEAR(highest, 3, 1e-4f);
    // Two jumps touch down halfway.
    tween::jump(t, {0, 1, 0}, 1, 2, 1).setEase(Ease::Linear);
    steps(10);
    expectVec(t.position(), {2, 1, 0});
    // 0.75 s is the middle of the second of two half-second jumps: 1 + 1 = 2.
    steps(5);
    EXPECT_NEAR(t.position().y, 2, 1e-4f);
}

TEST_F(ShortcutTest, ScaleAndRotateTheShortestWay) {
    tween::scale(t, 3, 1).setEase(Ease::Linear);
    t.setEulerAngles({0, 350, 0});
    tween::rotate(t, {0, 10, 0}, 1).setEase(Ease::Linear);
    // Scale goes from 1 to 3 and shows 2; the turn from 350 to 10 is 20 degrees forward and is
    // passing 0.
    steps(10);
    expectVec(t.localScale(), Vec3(2));
    EXPECT_NEAR(t.eulerAngles().y, 0, 1e-3f);  // through 0, not back through 180
    steps(10);
    EXPECT_NEAR(t.eulerAngles().y, 10, 1e-3f);
}

TEST_F(ShortcutTest, LookAtFacesThePoint) {
    t.setPosition({0, 0, 0});
    tween::lookAt(t, {5, 0, 0}, 0.5f);
    steps(10);
    expectVec(t.forward(), {1, 0, 0});
}

TEST_F(ShortcutTest, ShakesEndWhereTheyStartedAndStayWithinStrength) {
    // A fixed seed gives the shakes the same path on each run, so the checks on movement do not
    // depend on luck.
    Random::seed(7);
    t.setLocalPosition({1, 2, 3});
    t.setLocalScale({1, 1, 1});
    float farthest = 0;
    bool moved = false;
    tween::shakePosition(t, 1, {0.5f, 0.5f, 0}, {.vibrato = 20}).onUpdate([&] {
        Vec3 d = t.localPosition() - Vec3(1, 2, 3);
        farthest = std::max(farthest, std::max(std::fabs(d.x), std::fabs(d.y)));
        moved |= glm::length(d) > 0.05f;
        // The strength on z is 0, so not even a small drift is accepted there.
        EXPECT_FLOAT_EQ(d.z, 0);
    });
    tween::shakeScale(t, 0.5f, {0.5f, 1, 0.5f}, {.vibrato = 10, .randomness = 90, .fadeOut = true})
        .setEase(Ease::InOutBounce);
    tween::shakeRotation(t, 0.7f, {0, 0, 30}, {.fadeOut = false});
    // 0.25 s is the middle of the scale shake, when it must be visibly away from 1.
    steps(5);
    EXPECT_NE(t.localScale(), Vec3(1));
    // In total 1.25 s, past the longest shake. The rotation shake does not fade out, yet it too
    // has to end at its start.
    steps(20);
    EXPECT_TRUE(moved);
    EXPECT_LE(farthest, 0.5f + 1e-4f);
    expectVec(t.localPosition(), {1, 2, 3});
    expectVec(t.localScale(), {1, 1, 1});
    expectVec(t.localEulerAngles(), {0, 0, 0}, 1e-2f);
}

TEST_F(ShortcutTest, PunchSwingsPastAndReturns) {
    t.setLocalScale({1, 1, 1});
    float maxX = 0, minX = 10;
    tween::punchScale(t, {1, 1, 1}, 0.5f, 10, 1).setEase(Ease::Linear).onUpdate([&] {
        maxX = std::max(maxX, t.localScale().x);
        minX = std::min(minX, t.localScale().x);
    });
    // Sixty small frames sample the swing finely enough to catch its peak near 1 + 1 = 2; coarse
    // frames could step over it.
    steps(60, 0.5f / 60);
    expectVec(t.localScale(), {1, 1, 1});
    EXPECT_NEAR(maxX, 2, 0.01f);
    EXPECT_LT(minX, 1);  // swung back past the start
    t.setLocalPosition({0, 0, 0});
    tween::punchPosition(t, {0, 1, 0}, 0.25f, 10, 0);
    steps(5);
    expectVec(t.localPosition(), {0, 0, 0});
}

TEST_F(ShortcutTest, DestroyedObjectIsNotTouched) {
    tween::move(t, {9, 9, 9}, 1);
    tween::shakePosition(t, 1, Vec3(1));
    steps(2);
    engine.destroy(obj);
    steps(40);  // would crash or write freed memory if a tween still drove it
    // A count of 0 shows that both tweens were dropped, not merely left idle.
    EXPECT_EQ(TweenModule::of(engine).activeCount(), 0u);
}

TEST(TextTween, TypingTable) {
    struct Case {
        const char* name;
        const char* start;
        const char* target;
        // The share of visible characters to reveal, rounded to a whole number: 0.34 of the three
        // in XYZ is 1.02, so one is shown. Tags do not count while rich text is on.
        float e;
        TypingOptions options;
        const char* expected;
    };
    // Old characters past the revealed count stay in place, so one letter of XYZ over abcdef
    // leaves bcdef behind it.
    const Case cases[] = {
        {"replaces the old text", "abcdef", "XYZ", 0.34f, {}, "Xbcdef"},
        {"old text longer", "abcdef", "XYZ", 0.67f, {}, "XYcdef"},
        {"grows", "", "Hello", 0.4f, {}, "He"},
        {"at the end exactly the target", "old", "<b>New</b>", 1, {}, "<b>New</b>"},
        {"open tags are closed", "", "<color=#ff0000>Gun</color>!", 0.25f, {}, "<color=#ff0000>G</color>"},
        {"closed tags stay whole", "", "<b>A</b>BC", 0.67f, {}, "<b>A</b>B"},
        {"tags after the cut wait", "", "A<i>B</i>", 0.5f, {}, "A"},
        {"without rich text tags are letters", "", "<b>", 0.34f, {.richText = false}, "<"},
        {"code points stay whole", "", "\xc3\xa9t\xc3\xa9", 0.34f, {}, "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        typedText(c.start, c.target, c.e, c.options, out);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(TextTween, ScrambleShowsUpperCaseLettersForTheRest) {
    Random::seed(3);
    std::string out;
    // Fire Gun has 8 visible characters and 0.2 x 8 = 1.6 rounds to 2, which leaves 6 to scramble.
    typedText("old text", "<b>Fire Gun</b>", 0.2f, {.richText = true, .scramble = true}, out);
    // "Fi" revealed, "</b>" closes, then "re Gun" scrambled around its kept space.
    ASSERT_EQ(out.substr(0, 9), "<b>Fi</b>");
    std::string rest = out.substr(9);
    ASSERT_EQ(rest.size(), 6u);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (i == 2)
            EXPECT_EQ(rest[i], ' ');
        else
            EXPECT_TRUE(rest[i] >= 'A' && rest[i] <= 'Z') << rest;
    }
}

TEST(TextTween, TypingTweenReachesTheTargetFromTheCurrentText) {
    Engine engine;
    std::string text = "Create Weapon";
    int sets = 0;
    tween::typeText([&] { return text; },
                    [&](const std::string& s) {
                        text = s;
                        ++sets;
                    },
                    "<color=red>Fire</color> Gun", 1, {.scramble = true});
    // The tween has not advanced yet, so it must take this text as its start and not the one
    // present at its creation.
    text = "Changed before start";
    for (int i = 0; i < 5; ++i) engine.step(0.1f);
    EXPECT_NE(text.find("<color=red>"), std::string::npos);
    for (int i = 0; i < 6; ++i) engine.step(0.1f);
    EXPECT_EQ(text, "<color=red>Fire</color> Gun");
    // Eleven steps were made but the tween lasts ten; the setter must not be called after the end.
    EXPECT_EQ(sets, 10);
}

TEST(TextTween, NumberFormats) {
    struct Case {
        double value;
        NumberFormat format;
        const char* expected;
    };
    // Halves round away from zero, so 2.5 gives 3 and -4321.5 gives -4,322. A value that rounds to
    // zero drops its minus sign.
    const Case cases[] = {
        {0, {}, "0"},
        {1234567, {.thousands = true}, "1,234,567"},
        {999, {.thousands = true}, "999"},
        {1000, {.thousands = true}, "1,000"},
        {-4321.5, {.thousands = true}, "-4,322"},
        {2.5, {}, "3"},
        {3.14159, {.decimals = 2}, "3.14"},
        {1234.05, {.decimals = 1, .thousands = true, .separator = ' ', .decimalPoint = ','}, "1 234,1"},
        {-0.2, {}, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value, c.format), c.expected) << c.value;
}

TEST(TextTween, CounterWithSuffixThroughTheUpdateCallback) {
    Engine engine;
    std::string label;
    Tween t = tween::counter([&](const std::string& s) { label = s; }, 0, 2000, 1, {.thousands = true});
    // The update callback runs after the setter. Each step writes the label afresh before the
    // suffix is added, so the signs do not pile up.
    t.setEase(Ease::Linear).onUpdate([&] { label += "%"; });
    for (int i = 0; i < 5; ++i) engine.step(0.1f);
    EXPECT_EQ(label, "1,000%");
    for (int i = 0; i < 5; ++i) engine.step(0.1f);
    EXPECT_EQ(label, "2,000%");
}

}  // namespace

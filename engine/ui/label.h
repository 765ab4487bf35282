// UILabel: a widget that prints text in a bundled font. The text wraps inside the widget's width
// and is placed by the alignment (or, when automatic, by the pivot) and by the pivot vertically.
// Overflow decides what happens when it does not fit: shrink the font size until it does, clamp
// it to the lines that fit, or resize the widget to the text (freely, or only its height).
// Sizes are UI units and measurement comes from the font's metrics.
#pragma once

#include <string>
#include <vector>

#include "engine/ui/widget.h"

namespace anvil {

class UIFont;

enum class UILabelOverflow : std::uint8_t { ShrinkContent, ClampContent, ResizeFreely, ResizeHeight };
enum class UITextAlignment : std::uint8_t { Automatic, Left, Center, Right };
enum class UILabelEffect : std::uint8_t { None, Shadow, Outline, Outline8 };
const EnumInfo& reflectEnum(UILabelOverflow);
const EnumInfo& reflectEnum(UITextAlignment);
const EnumInfo& reflectEnum(UILabelEffect);

class UILabel : public UIWidget {
    ANVIL_COMPONENT(UILabel)
public:
    UILabel() = default;
    UILabel(const UILabel&) = default;
    static void reflect(TypeBuilder<UILabel>& t);

    const std::string& text() const { return text_; }
    void setText(std::string t) { text_ = std::move(t); }
    // Font by file stem; empty: the default font.
    const std::string& font() const { return font_; }
    void setFont(std::string f) { font_ = std::move(f); }
    int fontSize() const { return fontSize_; }
    void setFontSize(int s) { fontSize_ = s; }
    // The least font size the label lays out at (its root's readable minimum on a wide screen, set
    // by the UI module each layout; 0: none). A shrinking label still shrinks to fit its rectangle.
    int minFontSize() const { return minFontSize_; }
    void setMinFontSize(int s) { minFontSize_ = s; }
    UITextAlignment alignment() const { return alignment_; }
    void setAlignment(UITextAlignment a) { alignment_ = a; }
    UILabelOverflow overflow() const { return overflow_; }
    void setOverflow(UILabelOverflow o) { overflow_ = o; }
    // Extra units between characters and between lines.
    int spacingX() const { return spacingX_; }
    void setSpacingX(int s) { spacingX_ = s; }
    int spacingY() const { return spacingY_; }
    void setSpacingY(int s) { spacingY_ = s; }
    // At most this many lines (0: no limit).
    int maxLines() const { return maxLines_; }
    void setMaxLines(int n) { maxLines_ = n; }
    UILabelEffect effect() const { return effect_; }
    void setEffect(UILabelEffect e) { effect_ = e; }
    Color effectColor() const { return effectColor_; }
    void setEffectColor(Color c) { effectColor_ = c; }
    Vec2 effectDistance() const { return effectDistance_; }
    void setEffectDistance(Vec2 d) { effectDistance_ = d; }
    // A vertical colour gradient over each line (multiplied with the colour); effects stay plain.
    bool gradient() const { return gradient_; }
    void setGradient(bool g) { gradient_ = g; }
    Color gradientTop() const { return gradientTop_; }
    void setGradientTop(Color c) { gradientTop_ = c; }
    Color gradientBottom() const { return gradientBottom_; }
    void setGradientBottom(Color c) { gradientBottom_ = c; }

    // Results of laying the text out (computed on demand from the current settings).
    Vec2 printedSize();
    int effectiveFontSize();  // after shrinking
    const std::vector<std::string>& lines();

    void updateLayout() override;
    void buildGeometry(UIGeometry& out, const UIDrawContext& ctx) override;

private:
    struct Line {
        std::u32string text;
        float width = 0;
        std::vector<float> pen;  // x of each character from the line's start (final layout only)
    };
    struct Layout {
        std::vector<Line> lines;
        std::vector<std::string> utf8;
        Vec2 size{0.0f};
        int fontSize = 0;
        bool brokeWord = false;
    };
    struct Key {
        std::string text, font;
        int fontSize = 0, width = 0, height = 0, spacingX = 0, spacingY = 0, maxLines = 0;
        UILabelOverflow overflow{};
        bool operator==(const Key&) const = default;
    };
    const Layout& layout();
    Layout compute(UIFont& font, int size, float wrapWidth, bool breakWords,
                   const std::u32string& text) const;
    float lineAdvance(UIFont& font, int size) const;

    std::string text_;
    std::string font_;
    std::int32_t fontSize_ = 32;
    int minFontSize_ = 0;
    UITextAlignment alignment_ = UITextAlignment::Automatic;
    UILabelOverflow overflow_ = UILabelOverflow::ShrinkContent;
    std::int32_t spacingX_ = 0;
    std::int32_t spacingY_ = 0;
    std::int32_t maxLines_ = 0;
    UILabelEffect effect_ = UILabelEffect::None;
    Color effectColor_ = Color::black();
    Vec2 effectDistance_{1, 1};
    bool gradient_ = false;
    Color gradientTop_ = Color::white();
    Color gradientBottom_{0.7f, 0.7f, 0.7f, 1};

    Key key_;
    bool haveLayout_ = false;
    Layout layout_;
};

}  // namespace anvil

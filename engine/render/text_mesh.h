// TextMesh: text placed in the 3D scene (station hints and titles). The text may carry rich-text
// tags: <color=#RRGGBB> or <color=#RRGGBBAA> or <color=red> ... </color>, and <b>, <i>,
// <size=N> which are kept as style runs. `runs()` gives the visible text split into runs of one
// style; an unknown or malformed tag is shown as written.
#pragma once

#include <string>
#include <vector>

#include "engine/render/renderer.h"

namespace anvil {

enum class TextAlignment { Left, Center, Right };
const EnumInfo& reflectEnum(TextAlignment);
// Which point of the text block sits at the object's origin.
enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};
const EnumInfo& reflectEnum(TextAnchor);

struct TextRun {
    std::string text;  // visible characters, UTF-8, may hold '\n'
    Color color = Color::white();
    bool bold = false;
    bool italic = false;
    float fontSize = 0;  // 0: the component's font size
};

// Splits rich text into runs starting from `base` colour. With richText false the whole string is
// one run.
std::vector<TextRun> parseRichText(const std::string& text, Color base, bool richText = true);
// The text with every recognised tag removed.
std::string stripRichText(const std::string& text);

class TextMesh : public Renderer {
    ANVIL_COMPONENT(TextMesh)
public:
    TextMesh() : Renderer(RendererKind::Text) {}
    TextMesh(const TextMesh&) = default;

    const std::string& text() const { return text_; }
    void setText(std::string text);
    // Font asset path; empty: the default font.
    const std::string& font() const { return font_; }
    void setFont(std::string font) {
        font_ = std::move(font);
        ++version_;
    }
    float fontSize() const { return fontSize_; }
    void setFontSize(float s) {
        fontSize_ = s;
        ++version_;
    }
    // World units per font-size unit.
    float characterSize() const { return characterSize_; }
    void setCharacterSize(float s) {
        characterSize_ = s;
        ++version_;
    }
    Color color() const override { return color_; }
    void setColor(Color c) override;
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment a) {
        alignment_ = a;
        ++version_;
    }
    TextAnchor anchor() const { return anchor_; }
    void setAnchor(TextAnchor a) {
        anchor_ = a;
        ++version_;
    }
    bool richText() const { return richText_; }
    void setRichText(bool r);
    float lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(float s) {
        lineSpacing_ = s;
        ++version_;
    }

    // Styled runs of the current text (cached).
    const std::vector<TextRun>& runs() const;
    // Changes whenever anything that affects the drawn text changes.
    std::uint64_t version() const { return version_; }

    static void reflect(TypeBuilder<TextMesh>& t);

private:
    std::string text_;
    std::string font_;
    float fontSize_ = 0;  // 0: the font's own size
    float characterSize_ = 1;
    Color color_ = Color::white();
    TextAlignment alignment_ = TextAlignment::Left;
    TextAnchor anchor_ = TextAnchor::UpperLeft;
    bool richText_ = true;
    float lineSpacing_ = 1;
    std::uint64_t version_ = 1;
    mutable std::uint64_t runsVersion_ = 0;
    mutable std::vector<TextRun> runs_;
};

}  // namespace anvil

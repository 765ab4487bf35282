// FontAtlas: a TrueType font baked into one alpha texture with stb_truetype (Basic Latin and
// Latin-1), and the glyph layout of 3D text and the frame-time overlay (UI labels rasterise their
// glyphs on demand instead, engine/ui/font.h). The bytes come from the one font loader
// (loadFontFile / readFontFile in engine/ui/font.h).
// Layout is in y-up units: the pen starts on the baseline, a line goes down by lineHeight().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/ui/font.h"

namespace anvil {

struct GlyphQuad {
    Vec2 min{0.0f}, max{0.0f};      // corners in layout units, y up
    Vec2 uvMin{0.0f}, uvMax{0.0f};  // texture coordinates, v from the atlas's first row
};

class FontAtlas {
public:
    static constexpr int kFirstCodepoint = 32;
    static constexpr int kLastCodepoint = 255;

    // Bakes the font at `pixelHeight`; false with the reason (naming the file) in `error`.
    bool loadFile(const std::string& path, float pixelHeight, std::string* error);
    bool load(const FontFile& font, float pixelHeight, std::string* error);
    bool loadMemory(const std::vector<std::uint8_t>& ttf, float pixelHeight, std::string* error,
                    const std::string& name = "font");
    bool loaded() const { return !pixels_.empty(); }

    int atlasWidth() const { return width_; }
    int atlasHeight() const { return height_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }  // one alpha byte per texel

    float bakedHeight() const { return pixelHeight_; }
    // Metrics for text of `size` units (the baked height scaled).
    float ascent(float size) const { return ascent_ * size / pixelHeight_; }
    float descent(float size) const { return descent_ * size / pixelHeight_; }  // negative
    float lineHeight(float size) const { return (ascent_ - descent_ + lineGap_) * size / pixelHeight_; }

    // Quad of one character at the pen (baseline), advancing the pen. False for characters with
    // nothing to draw (space, unknown); the pen still advances. Unknown characters draw as '?'.
    bool glyph(std::uint32_t codepoint, float size, Vec2& pen, GlyphQuad& out) const;
    float advance(std::uint32_t codepoint, float size) const;
    // Width of the widest line of UTF-8 text.
    float measure(std::string_view utf8, float size) const;

private:
    struct Baked {
        std::uint16_t x0, y0, x1, y1;
        float xoff, yoff, xadvance, xoff2, yoff2;
        bool hasShape;
    };
    const Baked* find(std::uint32_t codepoint) const;
    std::vector<std::uint8_t> pixels_;
    std::vector<Baked> glyphs_;
    int width_ = 0, height_ = 0;
    float pixelHeight_ = 32;
    float ascent_ = 0, descent_ = 0, lineGap_ = 0;
};

// Decodes the next UTF-8 code point at `i` and advances it; malformed bytes give U+FFFD.
std::uint32_t nextCodepoint(std::string_view text, std::size_t& i);

}  // namespace anvil

// UIFont: a TrueType font (stb_truetype) with the metrics labels are measured with and glyphs
// rasterised on demand, at the pixel size they are drawn at, into the shared glyph atlas.
// Measurement is in the caller's units (a label's UI units) and does not depend on the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/math.h"
#include "engine/ui/draw_list.h"

namespace anvil {

// The one font loader. Content names a font by its file stem under <asset root>/fonts
// ("OpenSans-Bold" is fonts/OpenSans-Bold.ttf); a name with a folder, or one that leads out of the
// root (through "..", or a symlink), is refused. UI labels rasterise from these bytes and 3D text
// bakes its atlases from them (engine/gfx/font_atlas.h).
struct FontFile {
    std::string name;                 // the stem
    std::string path;                 // the file, as messages name it
    std::vector<unsigned char> data;  // checked to be a TrueType font
};
// A font by name; null and `error` when it is refused, missing or not a font.
std::shared_ptr<const FontFile> loadFontFile(const std::string& assetRoot, std::string_view name,
                                             std::string& error);
// A font file by its path (tools and tests); null and `error` (naming the file) when it cannot.
std::shared_ptr<const FontFile> readFontFile(const std::string& path, std::string& error);
// The path a font name stands for under a root, for messages ("<root>/fonts/<name>.ttf").
std::string fontFilePath(const std::string& assetRoot, std::string_view name);

// A glyph placed in the glyph atlas at one pixel size.
struct UIGlyph {
    bool valid = false;
    Vec4 box{0.0f};  // bitmap box relative to the pen on the baseline, pixels: x0, y0, x1, y1 (y up)
    Vec4 uv{0.0f};   // u0, v0 (bottom), u1, v1 (top)
};

class UIFont {
public:
    // A font from a loaded file; null and `error` when its metrics are unusable.
    static std::unique_ptr<UIFont> load(std::shared_ptr<const FontFile> file, std::string& error);
    ~UIFont();

    const std::string& name() const { return name_; }
    // Metrics at a font size (the distance from the highest ascender to the lowest descender).
    float ascent(float size) const;
    float descent(float size) const;  // negative: below the baseline
    float lineGap(float size) const;
    float advance(char32_t c, float size) const;
    float kerning(char32_t a, char32_t b, float size) const;
    bool hasGlyph(char32_t c) const;
    // Width of one line of text (no wrapping).
    float measure(std::string_view utf8, float size) const;

    // The glyph at an integer pixel size, rasterised into the glyph atlas when first asked for.
    // Its uv is valid until the glyph atlas grows or is reset (see UIResources::glyphGeneration).
    UIGlyph glyph(char32_t c, int pixelSize);
    // The raster size used for text drawn at `pixels` pixels: whole pixels up to 96, then steps
    // of about 12 %, so text whose scale is being tweened rasterises only a few sizes.
    static int rasterSize(float pixels);

private:
    UIFont() = default;
    int glyphIndex(char32_t c) const;
    float scale(float size) const;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string name_;
};

// Decodes UTF-8; malformed bytes become U+FFFD.
std::u32string decodeUtf8(std::string_view s);

}  // namespace anvil

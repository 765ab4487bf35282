// Font baking with stb_truetype's packer.
#include "engine/gfx/font_atlas.h"

#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>

#include <algorithm>

namespace anvil {

// Bakes a fixed range of characters into a single alpha texture, then lays out text by scaling the
// baked metrics to the requested size. Loading from a path or a FontFile ends in loadMemory, which
// fills the pixels, metrics and glyph table that the layout methods read. Text is decoded one code
// point at a time, and the caller must keep the index below the text's length on entry.
std::uint32_t nextCodepoint(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return std::uint8_t(s[k]); };
    std::uint8_t c = byte(i++);
    if (c < 0x80) return c;
    int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) return 0xFFFD;
    // Keeps the lead byte's payload bits: five, four or three for one, two or three extra bytes.
    // For C3 A9, C3 leaves 3, and 3 * 64 + 0x29 gives 0xE9.
    std::uint32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // The offending byte is not consumed, so the next call reads it as the start of a new
        // character.
        if (i >= s.size() || (byte(i) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (byte(i++) & 0x3F);
    }
    return cp;
}

bool FontAtlas::loadFile(const std::string& path, float pixelHeight, std::string* error) {
    std::string why;
    auto font = readFontFile(path, why);
    if (!font) {
        if (error) *error = why;
        return false;
    }
    return load(*font, pixelHeight, error);
}

bool FontAtlas::load(const FontFile& font, float pixelHeight, std::string* error) {
    return loadMemory(font.data, pixelHeight, error, font.path);
}

bool FontAtlas::loadMemory(const std::vector<std::uint8_t>& ttf, float pixelHeight, std::string* error,
                           const std::string& name) {
    stbtt_fontinfo info;
    int offset = ttf.size() >= 12 ? stbtt_GetFontOffsetForIndex(ttf.data(), 0) : -1;
    if (offset < 0 || !stbtt_InitFont(&info, ttf.data(), offset)) {
        if (error) *error = "font " + name + " is not a TrueType font";
        return false;
    }
    // Later scaling divides by this clamped height, not the requested one: asking for 200 bakes at
    // 128.
    pixelHeight = std::clamp(pixelHeight, 8.0f, 128.0f);
    constexpr int kCount = kLastCodepoint - kFirstCodepoint + 1;
    std::vector<stbtt_packedchar> packed(kCount);
    // Grow the atlas until every glyph fits.
    for (int size = 256; size <= 4096; size *= 2) {
        std::vector<std::uint8_t> pixels(std::size_t(size) * std::size_t(size));
        stbtt_pack_context pc;
        if (!stbtt_PackBegin(&pc, pixels.data(), size, size, 0, 1, nullptr)) break;
        // Glyphs are rasterised at twice the resolution on both axes, while the packer's offsets
        // and advances stay in units of the baked height. Quad sizes must therefore come from the
        // offsets, not from the texel rectangle.
        stbtt_PackSetOversampling(&pc, 2, 2);
        int ok = stbtt_PackFontRange(&pc, ttf.data(), 0, pixelHeight, kFirstCodepoint, kCount, packed.data());
        stbtt_PackEnd(&pc);
        // A failed pack is dropped with its buffer and retried at double the side, from 256 up to
        // 4096.
        if (!ok) continue;
        pixels_ = std::move(pixels);
        width_ = height_ = size;
        break;
    }
    if (pixels_.empty()) {
        if (error)
            *error = "font " + name + " does not fit an atlas at height " + std::to_string(pixelHeight);
        return false;
    }
    pixelHeight_ = pixelHeight;
    int a = 0, d = 0, g = 0;
    stbtt_GetFontVMetrics(&info, &a, &d, &g);
    // This matches the scale the packer uses for a positive height, so line metrics and glyph
    // offsets agree.
    float scale = stbtt_ScaleForPixelHeight(&info, pixelHeight);
    ascent_ = float(a) * scale, descent_ = float(d) * scale, lineGap_ = float(g) * scale;
    glyphs_.resize(kCount);
    for (int k = 0; k < kCount; ++k) {
        const stbtt_packedchar& p = packed[std::size_t(k)];
        bool empty = stbtt_IsGlyphEmpty(&info, stbtt_FindGlyphIndex(&info, kFirstCodepoint + k)) != 0;
        glyphs_[std::size_t(k)] = {p.x0,   p.y0,       p.x1,    p.y1,    p.xoff,
                                   p.yoff, p.xadvance, p.xoff2, p.yoff2, !empty};
    }
    return true;
}

const FontAtlas::Baked* FontAtlas::find(std::uint32_t cp) const {
    if (glyphs_.empty()) return nullptr;
    // Anything outside 32 to 255, control characters included, falls back to '?', which also keeps
    // the index within the table.
    if (cp < std::uint32_t(kFirstCodepoint) || cp > std::uint32_t(kLastCodepoint)) cp = '?';
    return &glyphs_[cp - kFirstCodepoint];
}

float FontAtlas::advance(std::uint32_t cp, float size) const {
    const Baked* b = find(cp);
    return b ? b->xadvance * size / pixelHeight_ : 0.0f;
}

bool FontAtlas::glyph(std::uint32_t cp, float size, Vec2& pen, GlyphQuad& out) const {
    const Baked* b = find(cp);
    if (!b) return false;
    float s = size / pixelHeight_;
    bool visible = b->hasShape && b->x1 > b->x0 && b->y1 > b->y0;
    if (visible) {
        // stb's offsets are y-down from the baseline.
        out.min = {pen.x + b->xoff * s, pen.y - b->yoff2 * s};
        // Flipping y swaps the edges: stb's top offset yoff becomes the maximum. At scale 1 with
        // the pen at y 0, a yoff of -10 puts the top at 10.
        out.max = {pen.x + b->xoff2 * s, pen.y - b->yoff * s};
        // Atlas rows run downwards, so the quad's bottom corner takes y1, the glyph's lower row.
        out.uvMin = {float(b->x0) / float(width_), float(b->y1) / float(height_)};
        out.uvMax = {float(b->x1) / float(width_), float(b->y0) / float(height_)};
    }
    // Runs for invisible characters too, so a space moves the pen although out is left untouched.
    pen.x += b->xadvance * s;
    return visible;
}

float FontAtlas::measure(std::string_view text, float size) const {
    float widest = 0, line = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = nextCodepoint(text, i);
        if (cp == '\n') {
            widest = std::max(widest, line);
            line = 0;
            continue;
        }
        line += advance(cp, size);
    }
    // The last line has no newline to close it, so it is compared here; empty text gives 0.
    return std::max(widest, line);
}

}  // namespace anvil

// TrueType fonts through stb_truetype (the one place its implementation is compiled): the one font
// loader, glyph rasterising into the glyph atlas, and UTF-8 decoding.
#define STB_TRUETYPE_IMPLEMENTATION
#include "engine/ui/font.h"

#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "engine/content/asset_path.h"
#include "engine/ui/atlas.h"
#include "engine/ui/internal/glyph_atlas.h"

namespace anvil {

// ---------------------------------------------------------------------------------------------
// Glyph atlas

GlyphAtlas::GlyphAtlas() {
    bitmap_.name = "glyphs";
    bitmap_.id = UIBitmap::nextId();
    bitmap_.resize(512, 512);
}

// Bitmap rows run from the top down while v0 belongs to the glyph's bottom, so v0 comes from the
// row just below the slot and v1 from its first row. A slot at y = 1 with h = 30 in a bitmap 512
// high gives v0 = 31/512 and v1 = 1/512.
Vec4 GlyphAtlas::uv(const Slot& s) const {
    float w = float(bitmap_.width), h = float(bitmap_.height);
    return {float(s.x) / w, float(s.y + s.h) / h, float(s.x + s.w) / w, float(s.y) / h};
}

// Shelf packing: glyphs go left to right, and a shelf is as tall as its tallest glyph. The cursor
// stops one pixel past each glyph, which leaves a transparent gap so that filtering at an edge
// does not pick up a neighbour: a glyph 20 wide at x = 1 puts the next at x = 22. On failure x and
// y are left alone, but the cursor may already be on a new shelf.
bool GlyphAtlas::place(int w, int h, int& x, int& y) {
    if (cursorX_ + w + 1 > bitmap_.width) {
        cursorX_ = 1;
        cursorY_ += shelf_ + 1;
        shelf_ = 0;
    }
    if (cursorY_ + h + 1 > bitmap_.height || w + 2 > bitmap_.width) return false;
    x = cursorX_;
    y = cursorY_;
    cursorX_ += w + 1;
    shelf_ = std::max(shelf_, h);
    return true;
}

void GlyphAtlas::grow() {
    // Doubling keeps every glyph at its pixel place; only their uvs change.
    UIBitmap old = bitmap_;
    // The resize clears the pixels, hence the full copy taken first. Rows are copied back singly
    // because the new stride is twice the old one.
    bitmap_.resize(old.width * 2, old.height * 2);
    for (int y = 0; y < old.height; ++y)
        std::copy_n(old.at(0, y), static_cast<std::size_t>(old.width) * 4, bitmap_.at(0, y));
    // The shelf cursor continues on the right half: start a new shelf below what is used.
    cursorX_ = 1;
    cursorY_ += shelf_ + 1;
    shelf_ = 0;
    ++generation_;
}

// Slot pointers and uvs handed out earlier stop being valid here; the new generation number is how
// their holders can tell.
void GlyphAtlas::reset() {
    slots_.clear();
    bitmap_.resize(bitmap_.width, bitmap_.height);
    cursorX_ = cursorY_ = 1;
    shelf_ = 0;
    ++generation_;
}

// Retries until the rectangle is placed: a glyph 600 wide fails in a 512 atlas, which grows to
// 1024 and takes it. The version goes up before the pixels exist, so the caller must fill the
// rectangle before the bitmap is next uploaded. The returned pointer holds until reset(), because
// an unordered_map does not move its elements when it rehashes.
GlyphAtlas::Slot* GlyphAtlas::insert(std::uint64_t key, int w, int h, Vec4 box) {
    int x = 0, y = 0;
    while (!place(w, h, x, y)) {
        if (bitmap_.width < 2048) {
            grow();
        } else if (!slots_.empty()) {
            reset();
        } else {
            return nullptr;  // larger than the largest atlas
        }
    }
    Slot& s = slots_[key];
    s = Slot{true, x, y, w, h, box};
    ++bitmap_.version;
    return &s;
}

// ---------------------------------------------------------------------------------------------
// Font

struct UIFont::Impl {
    // The stbtt_fontinfo below keeps a raw pointer into these bytes, so they must live as long as
    // it does.
    std::shared_ptr<const FontFile> file;  // stb reads the font from these bytes
    stbtt_fontinfo info{};
    int ascent = 0, descent = 0, lineGap = 0;
    int id = 0;
    std::vector<unsigned char> scratch;
};

UIFont::~UIFont() = default;

std::string fontFilePath(const std::string& assetRoot, std::string_view name) {
    return assetRoot + "/fonts/" + std::string(name) + ".ttf";
}

namespace {
// Reads `file`; messages and the font's record name it `shownAs`.
std::shared_ptr<const FontFile> readFont(const std::string& file, std::string shownAs, std::string name,
                                         std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot open font " + shownAs;
        return nullptr;
    }
    auto f = std::make_shared<FontFile>();
    f->data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    stbtt_fontinfo info{};
    // The header of a TrueType file takes 12 bytes, so shorter data is turned away before stb
    // reads from it. This info serves as a check and is dropped; UIFont::load sets up its own.
    int offset = f->data.size() >= 12 ? stbtt_GetFontOffsetForIndex(f->data.data(), 0) : -1;
    if (offset < 0 || !stbtt_InitFont(&info, f->data.data(), offset)) {
        error = "font " + shownAs + " is not a TrueType font";
        return nullptr;
    }
    f->path = std::move(shownAs);
    f->name = std::move(name);
    return f;
}
}  // namespace

std::shared_ptr<const FontFile> readFontFile(const std::string& path, std::string& error) {
    // With no slash, npos + 1 wraps to 0 and the whole string is the file name. Just the last
    // extension is cut: "fonts/a.b.ttf" gives "a.b".
    std::string stem = path.substr(path.find_last_of('/') + 1);
    return readFont(path, path, stem.substr(0, stem.rfind('.')), error);
}

std::shared_ptr<const FontFile> loadFontFile(const std::string& assetRoot, std::string_view name,
                                             std::string& error) {
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
        error = "a font is named by its file stem, not a path";
        return nullptr;
    }
    ResolvedPath resolved = resolveAssetFile(assetRoot, "fonts/" + std::string(name), ".ttf");
    if (!resolved) {
        error = resolved.error;
        return nullptr;
    }
    return readFont(resolved.file.string(), fontFilePath(assetRoot, name), std::string(name), error);
}

std::unique_ptr<UIFont> UIFont::load(std::shared_ptr<const FontFile> file, std::string& error) {
    if (!file) {
        error = "no font file";
        return nullptr;
    }
    std::unique_ptr<UIFont> f(new UIFont());
    f->impl_ = std::make_unique<Impl>();
    Impl& m = *f->impl_;
    m.file = std::move(file);
    int offset = stbtt_GetFontOffsetForIndex(m.file->data.data(), 0);
    if (offset < 0 || !stbtt_InitFont(&m.info, m.file->data.data(), offset)) {
        error = "not a TrueType font";
        return nullptr;
    }
    stbtt_GetFontVMetrics(&m.info, &m.ascent, &m.descent, &m.lineGap);
    // scale() divides by this difference, so a font where it is zero or negative is refused here.
    if (m.ascent - m.descent <= 0) {
        error = "font has no vertical metrics";
        return nullptr;
    }
    static int nextId = 1;
    m.id = nextId++ & 0xff;
    f->name_ = m.file->name;
    return f;
}

// The size spans ascender to descender, and descent is negative. With ascent 800 and descent -200,
// size 20 gives a scale of 0.02, so ascent(20) is 16 and descent(20) is -4.
float UIFont::scale(float size) const {
    return size / float(impl_->ascent - impl_->descent);
}
float UIFont::ascent(float size) const {
    return float(impl_->ascent) * scale(size);
}
float UIFont::descent(float size) const {
    return float(impl_->descent) * scale(size);
}
float UIFont::lineGap(float size) const {
    return float(impl_->lineGap) * scale(size);
}

int UIFont::glyphIndex(char32_t c) const {
    return stbtt_FindGlyphIndex(&impl_->info, int(c));
}
bool UIFont::hasGlyph(char32_t c) const {
    return glyphIndex(c) != 0;
}

float UIFont::advance(char32_t c, float size) const {
    int adv = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&impl_->info, glyphIndex(c), &adv, &lsb);
    return float(adv) * scale(size);
}

float UIFont::kerning(char32_t a, char32_t b, float size) const {
    return float(stbtt_GetGlyphKernAdvance(&impl_->info, glyphIndex(a), glyphIndex(b))) * scale(size);
}

float UIFont::measure(std::string_view utf8, float size) const {
    std::u32string s = decodeUtf8(utf8);
    float w = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        w += advance(s[i], size);
        // Kerning belongs to a pair, so the last character adds none.
        if (i + 1 < s.size()) w += kerning(s[i], s[i + 1], size);
    }
    return w;
}

int UIFont::rasterSize(float pixels) {
    if (!(pixels > 0)) return 0;
    // Whole pixels up to 96 (text sizes a phone shows; texels then match pixels), then steps of
    // 12 % up to 512, so a growing pop or a scale tween rasterises only a few sizes.
    if (pixels <= 96) return std::max(1, int(std::lround(pixels)));
    // The number of 12 % steps above 96, rounded up so a glyph is shrunk rather than stretched
    // until the cap of 512: 100 pixels is 0.36 of a step, becomes 1 step, and gives 107.52, so
    // 108. The small subtractions stop float error from adding a step.
    float k = std::ceil(std::log(pixels / 96.0f) / std::log(1.12f) - 1e-4f);
    return std::min(512, int(std::ceil(96.0f * std::pow(1.12f, k) - 1e-3f)));
}

UIGlyph UIFont::glyph(char32_t c, int pixelSize) {
    UIGlyph g;
    if (pixelSize <= 0) return g;
    GlyphAtlas& atlas = glyphAtlas();
    // Font id in the top 8 bits, pixel size in 12 bits from bit 32, code point in the low 32, so
    // each size of a character has its own slot.
    std::uint64_t key =
        (std::uint64_t(impl_->id) << 56) | (std::uint64_t(pixelSize & 0xfff) << 32) | std::uint64_t(c);
    const GlyphAtlas::Slot* slot = atlas.find(key);
    // A slot stored as empty also counts as found, so a blank glyph is not examined again until
    // the atlas is reset.
    if (!slot) {
        Impl& m = *impl_;
        int gi = glyphIndex(c);
        float sc = stbtt_ScaleForPixelHeight(&m.info, float(pixelSize));
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBox(&m.info, gi, sc, sc, &x0, &y0, &x1, &y1);
        int w = x1 - x0, h = y1 - y0;
        if (w <= 0 || h <= 0 || stbtt_IsGlyphEmpty(&m.info, gi)) {
            atlas.storeEmpty(key);  // spaces and the like: nothing to draw
            return g;
        }
        // Negating swaps the ends: y0 = -10 and y1 = 2 in stb's terms become a box from -2 to 10
        // around the baseline.
        Vec4 box(float(x0), float(-y1), float(x1), float(-y0));  // stb's y points down
        GlyphAtlas::Slot* s = atlas.insert(key, w, h, box);
        if (!s) return g;
        m.scratch.assign(static_cast<std::size_t>(w) * h, 0);
        stbtt_MakeGlyphBitmap(&m.info, m.scratch.data(), w, h, w, sc, sc, gi);
        UIBitmap& bmp = atlas.bitmap();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = bmp.at(s->x + x, s->y + y);
                p[0] = p[1] = p[2] = 255;
                p[3] = m.scratch[static_cast<std::size_t>(y) * w + x];
            }
        slot = s;
    }
    if (!slot->valid) return g;
    g.valid = true;
    g.box = slot->box;
    g.uv = atlas.uv(*slot);
    return g;
}

// ---------------------------------------------------------------------------------------------

std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    // Each pass consumes at least one byte, so the output cannot outgrow the reserved size. A bad
    // sequence yields one U+FFFD and moves on a single byte, so a character cut off after two of
    // its three bytes gives two of them.
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
        if (len == 0 || i + len > s.size()) {
            out.push_back(0xfffd);
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte, five for a two-byte form. C3 A9 gives 3, then 3
        // << 6 | 0x29 = U+00E9.
        char32_t c = len == 1 ? b : b & (0xff >> (len + 1));
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            auto n = static_cast<unsigned char>(s[i + k]);
            if ((n & 0xc0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (n & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed.
        static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || c < kMin[len] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
            out.push_back(0xfffd);
            ++i;
            continue;
        }
        out.push_back(c);
        i += len;
    }
    return out;
}

}  // namespace anvil

// Label layout (wrapping, shrinking, clamping, self-sizing) and glyph geometry.
#include "engine/ui/label.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/atlas.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/font.h"

namespace anvil {

const EnumInfo& reflectEnum(UILabelOverflow) {
    return enumNames<UILabelOverflow>("UILabelOverflow", {{"ShrinkContent", UILabelOverflow::ShrinkContent},
                                                          {"ClampContent", UILabelOverflow::ClampContent},
                                                          {"ResizeFreely", UILabelOverflow::ResizeFreely},
                                                          {"ResizeHeight", UILabelOverflow::ResizeHeight}});
}
const EnumInfo& reflectEnum(UITextAlignment) {
    return enumNames<UITextAlignment>("UITextAlignment", {{"Automatic", UITextAlignment::Automatic},
                                                          {"Left", UITextAlignment::Left},
                                                          {"Center", UITextAlignment::Center},
                                                          {"Right", UITextAlignment::Right}});
}
const EnumInfo& reflectEnum(UILabelEffect) {
    return enumNames<UILabelEffect>("UILabelEffect", {{"None", UILabelEffect::None},
                                                      {"Shadow", UILabelEffect::Shadow},
                                                      {"Outline", UILabelEffect::Outline},
                                                      {"Outline8", UILabelEffect::Outline8}});
}

void UILabel::reflect(TypeBuilder<UILabel>& t) {
    t.base<UIWidget>();
    t.field("text", &UILabel::text_);
    t.field("font", &UILabel::font_);
    t.names("font", "font", "fonts/", ".ttf");
    t.field("fontSize", &UILabel::fontSize_);
    t.field("alignment", &UILabel::alignment_);
    t.field("overflow", &UILabel::overflow_);
    t.field("spacingX", &UILabel::spacingX_);
    t.field("spacingY", &UILabel::spacingY_);
    t.field("maxLines", &UILabel::maxLines_);
    t.limit("fontSize", 1, 512);  // a glyph atlas per size
    t.limit("maxLines", 0, 1000);
    t.field("effect", &UILabel::effect_);
    t.field("effectColor", &UILabel::effectColor_);
    t.field("effectDistance", &UILabel::effectDistance_);
    t.field("gradient", &UILabel::gradient_);
    t.field("gradientTop", &UILabel::gradientTop_);
    t.field("gradientBottom", &UILabel::gradientBottom_);
}

namespace {
constexpr int kMaxFontSize = 1024;

std::string encodeUtf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xc0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3f)));
        } else if (c < 0x10000) {
            out.push_back(char(0xe0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
            out.push_back(char(0x80 | (c & 0x3f)));
        } else {
            out.push_back(char(0xf0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3f)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3f)));
            out.push_back(char(0x80 | (c & 0x3f)));
        }
    }
    return out;
}
}  // namespace

float UILabel::lineAdvance(UIFont& font, int size) const {
    return float(size) + font.lineGap(float(size)) + float(spacingY_);
}

UILabel::Layout UILabel::compute(UIFont& font, int size, float wrapWidth, bool breakWords,
                                 const std::u32string& text) const {
    Layout out;
    out.fontSize = size;
    const float fs = float(size), sx = float(spacingX_);
    auto charWidth = [&](char32_t prev, char32_t c) {
        float w = font.advance(c, fs);
        if (prev) w += font.kerning(prev, c, fs) + sx;
        return w;
    };
    auto push = [&](Line& line) {
        // Trailing spaces do not count towards the width.
        while (!line.text.empty() && line.text.back() == U' ') {
            char32_t prev = line.text.size() > 1 ? line.text[line.text.size() - 2] : 0;
            line.width -= charWidth(prev, U' ');
            line.text.pop_back();
        }
        out.lines.push_back(std::move(line));
        line = Line{};
    };

    Line line;
    std::size_t i = 0;
    bool wrapped = false;  // the current line began by wrapping (its leading spaces are dropped)
    while (i <= text.size()) {
        if (i == text.size() || text[i] == U'\n') {
            push(line);
            wrapped = false;
            ++i;
            if (i > text.size()) break;
            continue;
        }
        // The next word with the spaces before it.
        std::size_t j = i;
        while (j < text.size() && text[j] == U' ') ++j;
        while (j < text.size() && text[j] != U' ' && text[j] != U'\n') ++j;
        float w = 0;
        char32_t prev = line.text.empty() ? 0 : line.text.back();
        for (std::size_t k = i; k < j; ++k) {
            w += charWidth(prev, text[k]);
            prev = text[k];
        }
        if (line.width + w <= wrapWidth + 0.01f || line.text.empty()) {
            if (line.text.empty()) {
                // A line never starts with the spaces that wrapped it.
                std::size_t s = i;
                if (wrapped)
                    while (s < j && text[s] == U' ') ++s;
                w = 0;
                prev = 0;
                for (std::size_t k = s; k < j; ++k) {
                    w += charWidth(prev, text[k]);
                    prev = text[k];
                }
                if (w > wrapWidth + 0.01f) {
                    if (breakWords) {
                        // Break the word where it stops fitting (at least one character a line).
                        for (std::size_t k = s; k < j; ++k) {
                            char32_t p = line.text.empty() ? 0 : line.text.back();
                            float cw = charWidth(p, text[k]);
                            if (!line.text.empty() && line.width + cw > wrapWidth + 0.01f) {
                                push(line);
                                wrapped = true;
                                cw = charWidth(0, text[k]);
                            }
                            line.text.push_back(text[k]);
                            line.width += cw;
                        }
                        i = j;
                        continue;
                    }
                    out.brokeWord = true;  // too wide even alone
                }
                line.text.append(text, s, j - s);
                line.width = w;
            } else {
                line.text.append(text, i, j - i);
                line.width += w;
            }
            i = j;
        } else {
            push(line);  // wrap before this word; it is placed on the next pass
            wrapped = true;
        }
    }
    if (maxLines_ > 0 && int(out.lines.size()) > maxLines_) {
        out.lines.resize(std::size_t(maxLines_));
        out.brokeWord = true;  // there was more than may be shown
    }
    float widest = 0;
    for (auto& l : out.lines) widest = std::max(widest, l.width);
    std::size_t n = out.lines.size();
    bool empty = n == 0 || (n == 1 && out.lines[0].text.empty());
    out.size =
        empty ? Vec2(0.0f) : Vec2(widest, fs * float(n) + (lineAdvance(font, size) - fs) * float(n - 1));
    return out;
}

const UILabel::Layout& UILabel::layout() {
    // A self-sized label's own size is a result, not an input.
    int w = overflow_ == UILabelOverflow::ResizeFreely ? 0 : width();
    int h = overflow_ == UILabelOverflow::ResizeFreely || overflow_ == UILabelOverflow::ResizeHeight
                ? 0
                : height();
    // Compared in place: this runs every frame and must not copy the text.
    const int requested = std::max(int(fontSize_), minFontSize_);
    if (haveLayout_ && key_.text == text_ && key_.font == font_ && key_.fontSize == requested &&
        key_.width == w && key_.height == h && key_.spacingX == spacingX_ && key_.spacingY == spacingY_ &&
        key_.maxLines == maxLines_ && key_.overflow == overflow_)
        return layout_;
    key_ = Key{text_, font_, requested, w, h, spacingX_, spacingY_, maxLines_, overflow_};
    haveLayout_ = true;
    layout_ = Layout{};
    UIFont* font = UIResources::font(font_);
    // Sizes from content are kept within what can be drawn.
    int size = std::clamp(requested, 1, kMaxFontSize);
    if (!font || text_.empty()) return layout_;
    std::u32string text = decodeUtf8(text_);
    // A label raised to its minimum lays out as if its rectangle had grown by the same factor, so
    // the raised text is not shrunk back into the rectangle sized for the smaller one.
    const float grow = requested > fontSize_ && fontSize_ > 0 ? float(requested) / float(fontSize_) : 1.0f;
    const float wf = float(width()) * grow, hf = float(height()) * grow;
    switch (overflow_) {
        case UILabelOverflow::ResizeFreely:
            layout_ = compute(*font, size, INFINITY, false, text);
            break;
        case UILabelOverflow::ResizeHeight:
            layout_ = compute(*font, size, wf, true, text);
            break;
        case UILabelOverflow::ClampContent: {
            layout_ = compute(*font, size, wf, true, text);
            float adv = lineAdvance(*font, size);
            // Lines drawn over each other (a spacing that cancels the advance) all fit in one line's height.
            std::size_t fit = hf < float(size) ? 0
                              : adv <= 0       ? layout_.lines.size()
                                               : std::size_t((hf - float(size)) / adv + 1e-4f) + 1;
            if (layout_.lines.size() > fit) {
                layout_.lines.resize(fit);
                float widest = 0;
                for (auto& l : layout_.lines) widest = std::max(widest, l.width);
                layout_.size = fit == 0 ? Vec2(0.0f) : Vec2(widest, float(size) + adv * float(fit - 1));
            }
            break;
        }
        case UILabelOverflow::ShrinkContent: {
            // The largest size that fits, by bisection (fitting only gets easier as the size falls).
            auto fits = [&](const Layout& l) {
                return !l.brokeWord && l.size.x <= wf + 0.01f && l.size.y <= hf + 0.01f;
            };
            layout_ = compute(*font, size, wf, false, text);
            if (!fits(layout_)) {
                int lo = 1, hi = size - 1;
                Layout best = compute(*font, 1, wf, false, text);
                while (lo <= hi) {
                    int mid = (lo + hi) / 2;
                    Layout l = compute(*font, mid, wf, false, text);
                    if (fits(l)) {
                        best = std::move(l);
                        lo = mid + 1;
                    } else {
                        hi = mid - 1;
                    }
                }
                layout_ = std::move(best);
            }
            break;
        }
    }
    // Pen positions once, so drawing does not look up advances and kerning every frame.
    const float fs = float(layout_.fontSize);
    for (auto& l : layout_.lines) {
        layout_.utf8.push_back(encodeUtf8(l.text));
        float x = 0;
        char32_t prev = 0;
        l.pen.reserve(l.text.size());
        for (char32_t ch : l.text) {
            if (prev) x += font->kerning(prev, ch, fs) + float(spacingX_);
            l.pen.push_back(x);
            x += font->advance(ch, fs);
            prev = ch;
        }
    }
    return layout_;
}

Vec2 UILabel::printedSize() {
    return layout().size;
}
int UILabel::effectiveFontSize() {
    const Layout& l = layout();
    return l.fontSize ? l.fontSize : fontSize_;
}
const std::vector<std::string>& UILabel::lines() {
    return layout().utf8;
}

void UILabel::updateLayout() {
    if (overflow_ == UILabelOverflow::ResizeFreely) {
        Vec2 s = layout().size;
        setSize(int(std::ceil(s.x - 1e-3f)), int(std::ceil(s.y - 1e-3f)));
    } else if (overflow_ == UILabelOverflow::ResizeHeight) {
        setHeight(int(std::ceil(layout().size.y - 1e-3f)));
    }
}

void UILabel::buildGeometry(UIGeometry& out, const UIDrawContext& ctx) {
    updateLayout();
    const Layout& l = layout();
    if (l.lines.empty()) return;
    UIFont* font = UIResources::font(font_);
    if (!font) return;
    const float fs = float(l.fontSize);
    int raster = UIFont::rasterSize(fs * ctx.pixelsPerUnit);
    if (raster <= 0) return;
    const float unitsPerPixel = fs / float(raster);
    out.texture = &UIResources::glyphBitmap();

    Vec4 r = localRect();
    float ax = alignment_ == UITextAlignment::Left     ? 0.0f
               : alignment_ == UITextAlignment::Center ? 0.5f
               : alignment_ == UITextAlignment::Right  ? 1.0f
                                                       : pivot().x;
    float top = r.w - (float(height()) - l.size.y) * (1.0f - pivot().y);
    float adv = lineAdvance(*font, l.fontSize);
    float ascent = font->ascent(fs);
    float descent = font->descent(fs);

    struct Copy {
        Vec2 offset;
        Color color;
    };
    Copy copies[9];
    int n = 0;
    Color ec = effectColor_;
    ec.a *= ctx.color.a;
    Vec2 d = effectDistance_;
    switch (effect_) {
        case UILabelEffect::None:
            break;
        case UILabelEffect::Shadow:
            copies[n++] = {{d.x, -d.y}, ec};
            break;
        case UILabelEffect::Outline:
            for (Vec2 o : {Vec2(d.x, d.y), Vec2(-d.x, d.y), Vec2(d.x, -d.y), Vec2(-d.x, -d.y)})
                copies[n++] = {o, ec};
            break;
        case UILabelEffect::Outline8:
            for (Vec2 o : {Vec2(d.x, d.y), Vec2(-d.x, d.y), Vec2(d.x, -d.y), Vec2(-d.x, -d.y), Vec2(d.x, 0),
                           Vec2(-d.x, 0), Vec2(0, d.y), Vec2(0, -d.y)})
                copies[n++] = {o, ec};
            break;
    }
    copies[n++] = {{0, 0}, ctx.color};

    // Upright text starts each glyph on a whole screen pixel, so its texels land on pixels.
    const bool upright = std::fabs(out.axisX.y) < 1e-6f && std::fabs(out.axisY.x) < 1e-6f &&
                         std::fabs(out.axisX.x) > 1e-6f && std::fabs(out.axisY.y) > 1e-6f;
    auto snapX = [&](float x) {
        return upright ? (std::round(out.origin.x + out.axisX.x * x) - out.origin.x) / out.axisX.x : x;
    };
    auto snapY = [&](float y) {
        return upright ? (std::round(out.origin.y + out.axisY.y * y) - out.origin.y) / out.axisY.y : y;
    };

    for (int c = 0; c < n; ++c) {
        for (std::size_t li = 0; li < l.lines.size(); ++li) {
            const Line& line = l.lines[li];
            float x0 = r.x + (float(width()) - line.width) * ax + copies[c].offset.x;
            float baseline = top - ascent - adv * float(li) + copies[c].offset.y;
            for (std::size_t k = 0; k < line.text.size(); ++k) {
                UIGlyph g = font->glyph(line.text[k], raster);
                if (!g.valid) continue;
                float gx = snapX(x0 + line.pen[k] + g.box.x * unitsPerPixel);
                float gy = snapY(baseline + g.box.y * unitsPerPixel);
                Vec4 q(gx, gy, gx + (g.box.z - g.box.x) * unitsPerPixel,
                       gy + (g.box.w - g.box.y) * unitsPerPixel);
                if (!gradient_ || c != n - 1) {
                    out.quad(q, g.uv, copies[c].color);
                    continue;
                }
                // The gradient runs from the lowest descender to the highest ascender of the line.
                auto at = [&](float y) {
                    float t = std::clamp((y - (baseline + descent)) / fs, 0.0f, 1.0f);
                    Color m = Color::lerp(gradientBottom_, gradientTop_, t);
                    Color base = copies[c].color;
                    return Color(base.r * m.r, base.g * m.g, base.b * m.b, base.a * m.a);
                };
                Color lo = at(q.y), hi = at(q.w);
                std::uint32_t v0 = out.vertex({q.x, q.y}, {g.uv.x, g.uv.y}, lo);
                std::uint32_t v1 = out.vertex({q.x, q.w}, {g.uv.x, g.uv.w}, hi);
                std::uint32_t v2 = out.vertex({q.z, q.w}, {g.uv.z, g.uv.w}, hi);
                std::uint32_t v3 = out.vertex({q.z, q.y}, {g.uv.z, g.uv.y}, lo);
                out.triangle(v0, v1, v2);
                out.triangle(v0, v2, v3);
            }
        }
    }
}

}  // namespace anvil

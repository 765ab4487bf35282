// Sprite geometry: simple quads, nine-slices and the fill kinds.
#include "engine/ui/sprite.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/ui/atlas.h"
#include "engine/ui/draw_list.h"

namespace anvil {

const EnumInfo& reflectEnum(UISpriteType) {
    return enumNames<UISpriteType>("UISpriteType", {{"Simple", UISpriteType::Simple},
                                                    {"Sliced", UISpriteType::Sliced},
                                                    {"Filled", UISpriteType::Filled}});
}
const EnumInfo& reflectEnum(UIFillDirection) {
    return enumNames<UIFillDirection>("UIFillDirection", {{"Horizontal", UIFillDirection::Horizontal},
                                                          {"Vertical", UIFillDirection::Vertical},
                                                          {"Radial90", UIFillDirection::Radial90},
                                                          {"Radial180", UIFillDirection::Radial180},
                                                          {"Radial360", UIFillDirection::Radial360}});
}

const EnumInfo& reflectEnum(UIFlip) {
    return enumNames<UIFlip>("UIFlip", {{"Nothing", UIFlip::Nothing},
                                        {"Horizontally", UIFlip::Horizontally},
                                        {"Vertically", UIFlip::Vertically},
                                        {"Both", UIFlip::Both}});
}

void UISprite::reflect(TypeBuilder<UISprite>& t) {
    // Adds the widget's own fields first. The lookup cache and the logged names are left out,
    // since they are derived at run time.
    t.base<UIWidget>();
    t.field("atlas", &UISprite::atlas_);
    t.field("spriteName", &UISprite::spriteName_);
    t.field("type", &UISprite::type_);
    t.field("fillDirection", &UISprite::fillDirection_);
    t.field("fillAmount", &UISprite::fillAmount_);
    t.field("invert", &UISprite::invert_);
    t.field("fillCenter", &UISprite::fillCenter_);
    t.field("flip", &UISprite::flip_);
}

// Refreshes the cached atlas and sprite pointers when either name or the atlas generation has
// changed. The generation matters because addAtlas() can replace an atlas under the same name,
// which would leave both pointers on the retired one. A failed search is cached as null too, so a
// missing sprite is not searched for again each frame.
void UISprite::lookup() const {
    std::uint64_t gen = UIResources::atlasGeneration();
    if (gen == cachedGeneration_ && cachedAtlas_ == atlas_ && cachedSprite_ == spriteName_) return;
    cachedAtlasPtr_ = UIResources::atlas(atlas_.empty() ? std::string_view("UI") : atlas_);
    cachedSpritePtr_ = cachedAtlasPtr_ ? cachedAtlasPtr_->find(spriteName_) : nullptr;
    cachedGeneration_ = UIResources::atlasGeneration();  // building the game atlas counts as a change
    cachedAtlas_ = atlas_;
    cachedSprite_ = spriteName_;
}

UIAtlas* UISprite::atlas() const {
    lookup();
    return cachedAtlasPtr_;
}

const UIAtlasSprite* UISprite::sprite() const {
    lookup();
    return cachedSpritePtr_;
}

// Multiplies the sprite's dimensions by the atlas's pixelSize and rounds to whole units. If the
// atlas or the sprite is missing, the current size stays.
void UISprite::makePixelPerfect() {
    UIAtlas* a = atlas();
    const UIAtlasSprite* s = a ? a->find(spriteName_) : nullptr;
    if (!s) return;
    setSize(int(std::lround(float(s->width) * a->pixelSize())),
            int(std::lround(float(s->height) * a->pixelSize())));
}

// Resolves the sprite, converts its borders to local units and to uv fractions, applies the flip
// to all of them, then hands over to a plain quad, buildFill() or buildSliced(). The flip comes
// first so that the builders need no knowledge of it beyond the order of the uv edges.
void UISprite::buildGeometry(UIGeometry& out, const UIDrawContext& ctx) {
    // An unset name draws nothing and is not reported as missing.
    if (spriteName_.empty()) return;
    lookup();
    UIAtlas* a = cachedAtlasPtr_;
    const UIAtlasSprite* s = cachedSpritePtr_;
    if (!s) {
        // Compares with the last pair reported, so changing either name allows one new message,
        // while an unchanged missing sprite stays quiet on later frames.
        if (warnedAtlas_ != atlas_ || warnedSprite_ != spriteName_) {
            warnedAtlas_ = atlas_;
            warnedSprite_ = spriteName_;
            Log::error("UI sprite '" + spriteName_ + "' not found in atlas '" +
                       (atlas_.empty() ? "UI" : atlas_) + "' (" +
                       (attached() ? gameObject().path() : std::string("detached")) + ")");
        }
        return;
    }
    out.texture = &a->bitmap();
    Vec4 rect = localRect();
    Vec4 uv = a->uvRect(*s);
    const UIBitmap& b = a->bitmap();
    Vec4 border = s->border * a->pixelSize();
    // The bitmap border is needed in two measures: scaled by pixelSize for positions, and divided
    // by the bitmap size for uv. A 16 pixel border in a 256 pixel wide bitmap is 0.0625 in u.
    Vec4 borderUv(s->border.x / float(b.width), s->border.y / float(b.height), s->border.z / float(b.width),
                  s->border.w / float(b.height));
    // A mirrored image shows the sprite's right border on the left (and its top at the bottom).
    if (flip_ == UIFlip::Horizontally || flip_ == UIFlip::Both) {
        // Position borders and uv borders must swap together with the uv edges, or the corners
        // would be stretched from the wrong part of the image.
        std::swap(uv.x, uv.z);
        std::swap(border.x, border.z);
        std::swap(borderUv.x, borderUv.z);
    }
    if (flip_ == UIFlip::Vertically || flip_ == UIFlip::Both) {
        std::swap(uv.y, uv.w);
        std::swap(border.y, border.w);
        std::swap(borderUv.y, borderUv.w);
    }
    bool bordered = s->border.x + s->border.y + s->border.z + s->border.w > 0;
    switch (type_) {
        case UISpriteType::Simple:
            out.quad(rect, uv, ctx.color);
            break;
        case UISpriteType::Filled: {
            bool linear =
                fillDirection_ == UIFillDirection::Horizontal || fillDirection_ == UIFillDirection::Vertical;
            // Radial fills ignore the borders, and without borders there is nothing to keep in
            // shape, so both cases take the plain fill.
            if (!linear || !bordered) {
                buildFill(out, rect, uv, ctx.color, fillDirection_, fillAmount_, invert_);
                break;
            }
            if (!(fillAmount_ > 0)) break;  // also NaN
            float f = std::min(fillAmount_, 1.0f);
            // The nine-slice is laid out over the full rectangle and only cut by this clip. For a
            // rectangle from x = -50 to 50 and an amount of 0.25, the clip ends at -25, or starts
            // at 25 when inverted.
            Vec4 clip = rect;
            if (fillDirection_ == UIFillDirection::Horizontal) {
                float w = (rect.z - rect.x) * f;
                if (invert_)
                    clip.x = rect.z - w;
                else
                    clip.z = rect.x + w;
            } else {
                float h = (rect.w - rect.y) * f;
                if (invert_)
                    clip.y = rect.w - h;
                else
                    clip.w = rect.y + h;
            }
            buildSliced(out, rect, uv, border, borderUv, ctx.color, fillCenter_, clip);
            break;
        }
        case UISpriteType::Sliced:
            buildSliced(out, rect, uv, border, borderUv, ctx.color, fillCenter_);
            break;
    }
}

// Splits the rectangle into a 3 x 3 grid at the border lines, pairs each grid line with a uv line,
// and emits each cell cut to the clip. Corner cells keep the border size, while edge and middle
// cells stretch.
void UISprite::buildSliced(UIGeometry& out, Vec4 r, Vec4 uv, Vec4 b, Vec4 buv, Color color, bool fillCenter,
                           Vec4 clip) {
    // Borders that do not fit shrink in proportion, so a small widget still shows both sides.
    float w = r.z - r.x, h = r.w - r.y;
    // A width of 30 with borders of 20 and 40 gives k = 0.5, so they become 10 and 20 and the
    // middle column has no width. The uv borders are not scaled, so the whole corner image is
    // squeezed rather than cropped.
    if (b.x + b.z > w && b.x + b.z > 0) {
        float k = w / (b.x + b.z);
        b.x *= k;
        b.z *= k;
    }
    if (b.y + b.w > h && b.y + b.w > 0) {
        float k = h / (b.y + b.w);
        b.y *= k;
        b.w *= k;
    }
    const float xs[4] = {r.x, r.x + b.x, r.z - b.z, r.z};
    const float ys[4] = {r.y, r.y + b.y, r.w - b.w, r.w};
    // uv.y is the sprite's bottom and uv.w its top (v grows downwards in the bitmap); a mirrored
    // sprite has them the other way round.
    const float du = uv.z >= uv.x ? 1.0f : -1.0f, dv = uv.y >= uv.w ? 1.0f : -1.0f;
    // The sign makes each border step inwards from its outer edge, also when a mirrored sprite has
    // uv.x greater than uv.z.
    const float us[4] = {uv.x, uv.x + du * buv.x, uv.z - du * buv.z, uv.z};
    const float vs[4] = {uv.y, uv.y - dv * buv.y, uv.w + dv * buv.w, uv.w};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            if (i == 1 && j == 1 && !fillCenter) continue;
            // Empty cells, such as those of a zero border, must be skipped before the
            // interpolation below divides by their size.
            if (xs[i + 1] - xs[i] <= 0 || ys[j + 1] - ys[j] <= 0) continue;
            // Intersects the cell with the clip. A cell wholly outside comes out with its edges
            // reversed or equal and is dropped by the next test.
            Vec4 q(std::max(xs[i], clip.x), std::max(ys[j], clip.y), std::min(xs[i + 1], clip.z),
                   std::min(ys[j + 1], clip.w));
            if (q.z <= q.x || q.w <= q.y) continue;
            // The cut piece keeps the matching part of its texture.
            auto lerpU = [&](float x) {
                // Maps by the position within the uncut cell: a cell from 0 to 40 cut at 10 ends a
                // quarter of the way from us[i] to us[i + 1].
                return us[i] + (us[i + 1] - us[i]) * (x - xs[i]) / (xs[i + 1] - xs[i]);
            };
            auto lerpV = [&](float y) {
                return vs[j] + (vs[j + 1] - vs[j]) * (y - ys[j]) / (ys[j + 1] - ys[j]);
            };
            out.quad(q, {lerpU(q.x), lerpV(q.y), lerpU(q.z), lerpV(q.w)}, color);
        }
}

namespace {
// Finds where a ray from o leaves the rectangle, as the smallest distance to a side it is heading
// for. The origin must lie inside or on the outline.
Vec2 rayToRect(Vec2 o, float deg, Vec4 r) {
    Vec2 d(std::cos(deg * math::kDeg2Rad), std::sin(deg * math::kDeg2Rad));
    float t = INFINITY;
    // The threshold ignores an axis the ray barely moves along. The cosine of 90 degrees is not
    // exactly zero in floats, and from an origin on the left side that tiny value could otherwise
    // yield a distance of 0.
    if (d.x > 1e-6f) t = std::min(t, (r.z - o.x) / d.x);
    if (d.x < -1e-6f) t = std::min(t, (r.x - o.x) / d.x);
    if (d.y > 1e-6f) t = std::min(t, (r.w - o.y) / d.y);
    if (d.y < -1e-6f) t = std::min(t, (r.y - o.y) / d.y);
    if (!std::isfinite(t)) t = 0;
    return o + d * t;
}
}  // namespace

// Linear fills emit one cut quad. Radial fills build a triangle fan whose rim is the start point,
// the corners passed by the sweep and the end point. In both, uv follows position, so the image is
// revealed and not squeezed.
void UISprite::buildFill(UIGeometry& out, Vec4 r, Vec4 uv, Color color, UIFillDirection dir, float amount,
                         bool invert) {
    // An empty rectangle must stop here, because uvAt() divides by its width and height.
    if (!(amount > 0) || !(r.z > r.x) || !(r.w > r.y)) return;  // also NaN
    amount = std::min(amount, 1.0f);
    auto uvAt = [&](Vec2 p) {
        float tx = (p.x - r.x) / (r.z - r.x), ty = (p.y - r.y) / (r.w - r.y);
        return Vec2(uv.x + (uv.z - uv.x) * tx, uv.y + (uv.w - uv.y) * ty);
    };
    auto quadPart = [&](Vec4 q) {
        Vec2 a = uvAt({q.x, q.y}), b = uvAt({q.z, q.w});
        out.quad(q, {a.x, a.y, b.x, b.y}, color);
    };
    switch (dir) {
        case UIFillDirection::Horizontal: {
            float w = (r.z - r.x) * amount;
            quadPart(invert ? Vec4(r.z - w, r.y, r.z, r.w) : Vec4(r.x, r.y, r.x + w, r.w));
            return;
        }
        case UIFillDirection::Vertical: {
            float h = (r.w - r.y) * amount;
            quadPart(invert ? Vec4(r.x, r.w - h, r.z, r.w) : Vec4(r.x, r.y, r.z, r.y + h));
            return;
        }
        default:
            break;
    }
    // Radial: a fan from the origin through the rectangle's outline, clockwise from the start
    // direction (counter-clockwise when inverted).
    Vec2 origin;
    float start, span;
    // Radial90 turns about the bottom-left corner, from straight up to the right. Radial180 turns
    // about the middle of the bottom edge, from left over the top to the right. Radial360 turns
    // about the centre, starting at the top. Inverting the first two starts at the other end.
    if (dir == UIFillDirection::Radial90) {
        origin = {r.x, r.y};
        start = invert ? 0.0f : 90.0f;
        span = 90;
    } else if (dir == UIFillDirection::Radial180) {
        origin = {(r.x + r.z) * 0.5f, r.y};
        start = invert ? 0.0f : 180.0f;
        span = 180;
    } else {
        origin = {(r.x + r.z) * 0.5f, (r.y + r.w) * 0.5f};
        start = 90;
        span = 360;
    }
    // For Radial360 at 0.25 the sweep is -90, which runs from 90 degrees (up) to 0 (right).
    // Inverted it is +90 and ends at 180 (left).
    float sweep = span * amount * (invert ? 1.0f : -1.0f);  // negative: clockwise
    float sign = sweep < 0 ? -1.0f : 1.0f;
    std::vector<Vec2> pts;
    pts.push_back(rayToRect(origin, start, r));
    struct Corner {
        // Degrees travelled from the start direction along the sweep, whichever way it turns.
        float u;
        Vec2 p;
    };
    std::vector<Corner> corners;
    for (Vec2 c : {Vec2(r.x, r.y), Vec2(r.x, r.w), Vec2(r.z, r.w), Vec2(r.z, r.y)}) {
        Vec2 d = c - origin;
        // The fan's own origin can be a corner, as in Radial90, and then it has no direction to
        // measure.
        if (glm::length(d) < 1e-5f) continue;
        float ang = std::atan2(d.y, d.x) * math::kRad2Deg;
        // In a square with Radial360 at 0.25, the top-right corner lies at 45 degrees, so u = 45
        // and it is within the sweep of 90. The top-left one lies at 135, which gives -45, wraps
        // to 315 and is left out.
        float u = std::fmod((ang - start) * sign, 360.0f);
        if (u < 0) u += 360;
        // Corners at the very start or end are dropped, since the two ray points already cover
        // them and would form triangles without area.
        if (u > 1e-3f && u < std::fabs(sweep) - 1e-3f) corners.push_back({u, c});
    }
    // The fan needs its rim points in sweep order, but the corners were visited in a fixed order.
    std::sort(corners.begin(), corners.end(), [](const Corner& a, const Corner& b) { return a.u < b.u; });
    for (auto& c : corners) pts.push_back(c.p);
    pts.push_back(rayToRect(origin, start + sweep, r));

    std::uint32_t o = out.vertex(origin, uvAt(origin), color);
    std::uint32_t prev = out.vertex(pts[0], uvAt(pts[0]), color);
    // Neighbouring triangles share a rim vertex. A full Radial360 on a square has six rim points,
    // the last back at the start, and so five triangles.
    for (std::size_t i = 1; i < pts.size(); ++i) {
        std::uint32_t cur = out.vertex(pts[i], uvAt(pts[i]), color);
        out.triangle(o, prev, cur);
        prev = cur;
    }
}

}  // namespace anvil

// The game's sprite atlas, drawn by code: every shape is a signed distance function turned into
// anti-aliased coverage, so edges are smooth at the size they are drawn. Shapes are white (tinted
// by the widget colour) except the coin and the hand, which carry their own colours.
#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/ui/atlas.h"

namespace anvil {

namespace {

struct Rgba {
    float r = 1, g = 1, b = 1, a = 0;
};

float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}
// Coverage of a pixel by a shape whose signed distance (pixels, negative inside) is d.
float cover(float d) {
    return clamp01(0.5f - d);
}
float smooth(float e0, float e1, float x) {
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

float sdRoundBox(Vec2 p, Vec2 c, Vec2 half, float r) {
    Vec2 q = glm::abs(p - c) - half + Vec2(r);
    return glm::length(glm::max(q, Vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - r;
}
float sdCircle(Vec2 p, Vec2 c, float r) {
    return glm::length(p - c) - r;
}
float sdSegment(Vec2 p, Vec2 a, Vec2 b, float r) {
    Vec2 pa = p - a, ba = b - a;
    float h = clamp01(glm::dot(pa, ba) / glm::dot(ba, ba));
    return glm::length(pa - ba * h) - r;
}
// Signed distance to a closed polygon (negative inside, even-odd rule).
float sdPolygon(Vec2 p, const std::vector<Vec2>& v) {
    float d = glm::dot(p - v[0], p - v[0]);
    float s = 1;
    for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
        Vec2 e = v[j] - v[i], w = p - v[i];
        Vec2 b = w - e * clamp01(glm::dot(w, e) / glm::dot(e, e));
        d = std::min(d, glm::dot(b, b));
        bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
}

Rgba white(float a) {
    return {1, 1, 1, a};
}
Rgba over(Rgba top, Rgba bottom) {
    float a = top.a + bottom.a * (1 - top.a);
    if (a <= 0) return {1, 1, 1, 0};
    auto mix = [&](float t, float b) { return (t * top.a + b * bottom.a * (1 - top.a)) / a; };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), a};
}

struct Art {
    std::string name;
    int w, h;
    Vec4 border;
    std::function<Rgba(Vec2 p, Vec2 size)> paint;  // p: pixel centre, y up, origin bottom-left
};

std::vector<Vec2> starPoints(Vec2 c, float outer, float inner) {
    std::vector<Vec2> v;
    for (int i = 0; i < 10; ++i) {
        float a = math::kDeg2Rad * (90.0f + 36.0f * float(i));
        float r = (i % 2 == 0) ? outer : inner;
        v.push_back(c + Vec2(std::cos(a), std::sin(a)) * r);
    }
    return v;
}

std::vector<Art> artwork() {
    std::vector<Art> art;
    auto roundRect = [](float r) {
        return [r](Vec2 p, Vec2 s) { return white(cover(sdRoundBox(p, s * 0.5f, s * 0.5f - Vec2(1), r))); };
    };
    art.push_back({"white", 8, 8, Vec4(0.0f), [](Vec2, Vec2) { return white(1); }});
    art.push_back({"panel", 64, 64, Vec4(24), roundRect(22)});
    art.push_back({"panel_small", 32, 32, Vec4(12), roundRect(11)});
    art.push_back({"panel_outline", 64, 64, Vec4(24), [](Vec2 p, Vec2 s) {
                       float d = sdRoundBox(p, s * 0.5f, s * 0.5f - Vec2(1), 22);
                       return white(cover(std::fabs(d + 2.5f) - 2.5f));
                   }});
    art.push_back({"button", 96, 96, Vec4(32), [](Vec2 p, Vec2 s) {
                       // A darker lip under a white face.
                       float body = sdRoundBox(p, s * 0.5f, s * 0.5f - Vec2(1), 28);
                       Vec2 faceHalf = s * 0.5f - Vec2(1, 6);
                       float face = sdRoundBox(p, Vec2(s.x * 0.5f, s.y * 0.5f + 5), faceHalf, 28);
                       Rgba lip{0.72f, 0.72f, 0.76f, cover(body)};
                       float shine = 0.92f + 0.08f * smooth(0, s.y, p.y);
                       return over(Rgba{shine, shine, shine, cover(face)}, lip);
                   }});
    auto pill = [](bool highlight) {
        return [highlight](Vec2 p, Vec2 s) {
            float d = sdRoundBox(p, s * 0.5f, s * 0.5f - Vec2(1), s.y * 0.5f - 1);
            float v = 1;
            if (highlight) v = p.y > s.y * 0.6f ? 1.0f : 0.86f;
            return Rgba{v, v, v, cover(d)};
        };
    };
    art.push_back({"pill", 64, 32, Vec4(16, 0, 16, 0), pill(false)});
    art.push_back({"bar_bg", 64, 32, Vec4(16, 0, 16, 0), pill(false)});
    art.push_back({"bar_fill", 64, 32, Vec4(16, 0, 16, 0), pill(true)});
    art.push_back({"circle", 128, 128, Vec4(0.0f),
                   [](Vec2 p, Vec2 s) { return white(cover(sdCircle(p, s * 0.5f, 63))); }});
    art.push_back({"circle_soft", 128, 128, Vec4(0.0f), [](Vec2 p, Vec2 s) {
                       float t = clamp01(1 - glm::length(p - s * 0.5f) / 63);
                       return white(t * t);
                   }});
    auto ring = [](float width) {
        return [width](Vec2 p, Vec2 s) {
            float d = std::fabs(sdCircle(p, s * 0.5f, 63 - width * 0.5f)) - width * 0.5f;
            return white(cover(d));
        };
    };
    art.push_back({"ring", 128, 128, Vec4(0.0f), ring(12)});
    art.push_back({"ring_thin", 128, 128, Vec4(0.0f), ring(5)});
    art.push_back({"shadow", 96, 96, Vec4(32), [](Vec2 p, Vec2 s) {
                       float d = sdRoundBox(p, s * 0.5f, s * 0.5f - Vec2(16), 16);
                       return Rgba{0, 0, 0, 0.4f * (1 - smooth(-16, 15, d))};
                   }});
    art.push_back({"gradient", 8, 64, Vec4(0.0f), [](Vec2 p, Vec2 s) { return white(clamp01(p.y / s.y)); }});
    art.push_back({"coin", 96, 96, Vec4(0.0f), [](Vec2 p, Vec2 s) {
                       Vec2 c = s * 0.5f;
                       float outer = sdCircle(p, c, 46);
                       Rgba rim{0.78f, 0.49f, 0.06f, cover(outer)};
                       float face = sdCircle(p, c, 39);
                       float light = 0.86f + 0.14f * clamp01(glm::dot(glm::normalize(p - c + Vec2(1e-3f)),
                                                                      Vec2(-0.6f, 0.8f)));
                       Rgba inner{1.0f * light, 0.76f * light, 0.16f, cover(face)};
                       Rgba groove{0.86f, 0.58f, 0.08f, cover(std::fabs(sdCircle(p, c, 33)) - 1.5f)};
                       Rgba star{1.0f, 0.93f, 0.55f, cover(sdPolygon(p, starPoints(c, 22, 9.5f)))};
                       return over(star, over(groove, over(inner, rim)));
                   }});
    art.push_back({"hand", 128, 128, Vec4(0.0f), [](Vec2 p, Vec2) {
                       float d = sdRoundBox(p, {64, 42}, {27, 26}, 14);            // palm
                       d = std::min(d, sdSegment(p, {50, 56}, {50, 114}, 10.5f));  // index finger
                       d = std::min(d, sdSegment(p, {70, 62}, {70, 78}, 10.0f));   // folded fingers
                       d = std::min(d, sdSegment(p, {86, 58}, {86, 72}, 9.0f));
                       d = std::min(d, sdSegment(p, {40, 40}, {22, 66}, 9.0f));  // thumb
                       float fill = cover(d + 4);
                       Rgba ink{0.16f, 0.17f, 0.22f, cover(d)};
                       return over(Rgba{1, 1, 1, fill}, ink);
                   }});
    art.push_back({"star", 64, 64, Vec4(0.0f), [](Vec2 p, Vec2 s) {
                       return white(cover(sdPolygon(p, starPoints(s * 0.5f + Vec2(0, -1), 30, 13))));
                   }});
    art.push_back({"heart", 64, 64, Vec4(0.0f), [](Vec2 p, Vec2) {
                       float d = std::min(sdCircle(p, {21, 40}, 14), sdCircle(p, {43, 40}, 14));
                       d = std::min(d, sdPolygon(p, {{8.5f, 35}, {32, 8}, {55.5f, 35}, {32, 44}}));
                       return white(cover(d));
                   }});
    art.push_back({"lock", 64, 64, Vec4(0.0f), [](Vec2 p, Vec2) {
                       float body = sdRoundBox(p, {32, 22}, {20, 16}, 5);
                       float arc = std::max(std::fabs(sdCircle(p, {32, 40}, 12)) - 3.0f, 34.0f - p.y);
                       float keyhole = std::min(sdCircle(p, {32, 25}, 4), sdRoundBox(p, {32, 17}, {2, 6}, 1));
                       return white(cover(std::max(std::min(body, arc), -keyhole)));
                   }});
    art.push_back({"check", 64, 64, Vec4(0.0f), [](Vec2 p, Vec2) {
                       float d = std::min(sdSegment(p, {13, 33}, {26, 19}, 5.5f),
                                          sdSegment(p, {26, 19}, {51, 46}, 5.5f));
                       return white(cover(d));
                   }});
    art.push_back({"close", 64, 64, Vec4(0.0f), [](Vec2 p, Vec2) {
                       float d = std::min(sdSegment(p, {16, 16}, {48, 48}, 5.5f),
                                          sdSegment(p, {16, 48}, {48, 16}, 5.5f));
                       return white(cover(d));
                   }});
    art.push_back({"play", 64, 64, Vec4(0.0f), [](Vec2 p, Vec2) {
                       return white(cover(sdPolygon(p, {{21, 15}, {21, 49}, {50, 32}}) - 3));
                   }});
    art.push_back({"restart", 64, 64, Vec4(0.0f), [](Vec2 p, Vec2) {
                       Vec2 c{32, 31};
                       Vec2 q = p - c;
                       float ang = std::atan2(q.y, q.x) * math::kRad2Deg;  // -180..180
                       if (ang < 0) ang += 360;
                       float ring = std::fabs(glm::length(q) - 17) - 4;
                       float gap = (ang > 20 && ang < 75) ? 1e3f : -1e3f;  // open at the top right
                       float arc = std::max(ring, gap);
                       // Arrow head at the end of the arc, pointing along it.
                       float a0 = 75 * math::kDeg2Rad;
                       Vec2 tip = c + Vec2(std::cos(a0), std::sin(a0)) * 17.0f;
                       Vec2 t{-std::sin(a0), std::cos(a0)}, n{std::cos(a0), std::sin(a0)};
                       float head = sdPolygon(p, {tip + n * 10.0f, tip - n * 10.0f, tip - t * 12.0f});
                       return white(cover(std::min(arc, head)));
                   }});
    // A loudspeaker, with sound waves (on) or a cross (off).
    auto speaker = [](Vec2 p) {
        return std::min(sdRoundBox(p, {15, 32}, {6, 8}, 1.5f),
                        sdPolygon(p, {{19, 24}, {33, 12}, {33, 52}, {19, 40}}) - 1);
    };
    art.push_back({"sound_on", 64, 64, Vec4(0.0f), [speaker](Vec2 p, Vec2) {
                       Vec2 q = p - Vec2(31, 32);
                       float ang = std::fabs(std::atan2(q.y, q.x) * math::kRad2Deg);
                       float open = ang < 50 ? -1e3f : 1e3f;
                       float waves =
                           std::min(std::fabs(glm::length(q) - 11) - 3, std::fabs(glm::length(q) - 21) - 3);
                       return white(cover(std::min(speaker(p), std::max(waves, open))));
                   }});
    art.push_back({"sound_off", 64, 64, Vec4(0.0f), [speaker](Vec2 p, Vec2) {
                       float cross = std::min(sdSegment(p, {40, 23}, {56, 41}, 3.5f),
                                              sdSegment(p, {40, 41}, {56, 23}, 3.5f));
                       return white(cover(std::min(speaker(p), cross)));
                   }});
    art.push_back({"arrow", 64, 64, Vec4(0.0f), [](Vec2 p, Vec2) {
                       float head = sdPolygon(p, {{32, 56}, {11, 33}, {53, 33}}) - 1;
                       float shaft = sdSegment(p, {32, 11}, {32, 36}, 6.5f);
                       return white(cover(std::min(head, shaft)));
                   }});
    art.push_back(
        {"dot", 16, 16, Vec4(0.0f), [](Vec2 p, Vec2 s) { return white(cover(sdCircle(p, s * 0.5f, 7))); }});
    art.push_back({"rays", 192, 192, Vec4(0.0f), [](Vec2 p, Vec2 s) {
                       // Twelve tapering rays that fade towards the rim (a reward burst).
                       Vec2 q = p - s * 0.5f;
                       float r = glm::length(q) / (s.x * 0.5f - 1);
                       float wave = 0.5f + 0.5f * std::cos(std::atan2(q.y, q.x) * 12.0f);
                       float ray = smooth(0.55f, 0.8f, wave);
                       float fade = 1 - smooth(0.35f, 1.0f, r);
                       return white(ray * fade * fade);
                   }});
    art.push_back({"skull", 64, 64, Vec4(0.0f), [](Vec2 p, Vec2) {
                       float head = std::min(sdCircle(p, {32, 36}, 20), sdRoundBox(p, {32, 17}, {11, 9}, 4));
                       float eyes = std::min(sdCircle(p, {24, 34}, 6), sdCircle(p, {40, 34}, 6));
                       float nose = sdPolygon(p, {{32, 28}, {28, 21}, {36, 21}});
                       float teeth = std::min(sdRoundBox(p, {28, 12}, {1.2f, 5}, 0.5f),
                                              sdRoundBox(p, {36, 12}, {1.2f, 5}, 0.5f));
                       return white(cover(std::max(head, -std::min(std::min(eyes, nose), teeth))));
                   }});
    return art;
}

}  // namespace

std::shared_ptr<UIAtlas> buildGameAtlas() {
    auto atlas = std::make_shared<UIAtlas>("UI");
    std::vector<Art> art = artwork();
    std::vector<std::size_t> order(art.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return art[a].h > art[b].h; });

    // Shelf packing with a 2-pixel gutter; the atlas grows until everything fits.
    const int pad = 2;
    int size = 256;
    std::vector<Vec2> place(art.size());
    for (;; size *= 2) {
        int x = pad, y = pad, shelf = 0;
        bool fits = true;
        for (std::size_t i : order) {
            if (x + art[i].w + pad > size) {
                x = pad;
                y += shelf + pad;
                shelf = 0;
            }
            if (y + art[i].h + pad > size) {
                fits = false;
                break;
            }
            place[i] = Vec2(float(x), float(y));
            x += art[i].w + pad;
            shelf = std::max(shelf, art[i].h);
        }
        if (fits) break;
    }

    UIBitmap& bmp = atlas->bitmap();
    bmp.resize(size, size);
    for (std::size_t i = 0; i < art.size(); ++i) {
        const Art& a = art[i];
        int x0 = int(place[i].x), y0 = int(place[i].y);
        for (int y = 0; y < a.h; ++y)
            for (int x = 0; x < a.w; ++x) {
                Vec2 p(float(x) + 0.5f, float(a.h - y) - 0.5f);  // y up inside the sprite
                Rgba c = a.paint(p, Vec2(float(a.w), float(a.h)));
                std::uint8_t* px = bmp.at(x0 + x, y0 + y);
                px[0] = static_cast<std::uint8_t>(std::lround(clamp01(c.r) * 255));
                px[1] = static_cast<std::uint8_t>(std::lround(clamp01(c.g) * 255));
                px[2] = static_cast<std::uint8_t>(std::lround(clamp01(c.b) * 255));
                px[3] = static_cast<std::uint8_t>(std::lround(clamp01(c.a) * 255));
            }
        atlas->add({a.name, x0, y0, a.w, a.h, a.border});
    }
    return atlas;
}

}  // namespace anvil

// Bitmaps and widget geometry helpers.
#include "engine/ui/draw_list.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace anvil {

int UIBitmap::nextId() {
    static std::atomic<int> next{1};
    return next++;
}

void UIBitmap::resize(int w, int h) {
    width = w;
    height = h;
    pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
    ++version;
}

void UIGeometry::quad(Vec4 r, Vec4 uv, Color c) {
    // Four corners mapped once per axis, written in place (this is the hot path of every frame).
    const Vec2 x0 = axisX * r.x, x1 = axisX * r.z, y0 = axisY * r.y + origin, y1 = axisY * r.w + origin;
    auto base = static_cast<std::uint32_t>(vertices.size());
    vertices.resize(vertices.size() + 4);
    UIVertex* v = &vertices[base];
    v[0] = {x0 + y0, {uv.x, uv.y}, c};
    v[1] = {x0 + y1, {uv.x, uv.w}, c};
    v[2] = {x1 + y1, {uv.z, uv.w}, c};
    v[3] = {x1 + y0, {uv.z, uv.y}, c};
    auto first = indices.size();
    indices.resize(first + 6);
    std::uint32_t* i = &indices[first];
    i[0] = base;
    i[1] = base + 1;
    i[2] = base + 2;
    i[3] = base;
    i[4] = base + 2;
    i[5] = base + 3;
}

float UIGeometry::area() const {
    float sum = 0;
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        Vec2 a = vertices[indices[i]].position, b = vertices[indices[i + 1]].position,
             c = vertices[indices[i + 2]].position;
        sum += std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
    }
    return sum;
}

namespace {
// The texels that bilinear filtering can read for uv in [u0, u1] x [v0, v1] all have alpha 255.
// Only small regions are read (a flat colour is a few texels of the atlas); a bigger one is
// taken as not opaque, which only costs the work the caller wanted to skip.
bool opaqueRegion(const UIBitmap* b, Vec2 uvMin, Vec2 uvMax) {
    if (!b) return true;  // drawn with plain white
    if (b->width <= 0 || b->height <= 0 ||
        b->pixels.size() < std::size_t(b->width) * std::size_t(b->height) * 4)
        return true;  // the backend draws such a bitmap as plain white too
    auto span = [](float lo, float hi, int n, int& first, int& last) {
        first = std::clamp(int(std::floor(lo * float(n) - 0.5f)), 0, n - 1);
        last = std::clamp(int(std::ceil(hi * float(n) - 0.5f)), 0, n - 1);
    };
    int x0, x1, y0, y1;
    span(uvMin.x, uvMax.x, b->width, x0, x1);
    span(uvMin.y, uvMax.y, b->height, y0, y1);
    if (std::int64_t(x1 - x0 + 1) * (y1 - y0 + 1) > 4096) return false;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (b->at(x, y)[3] != 255) return false;
    return true;
}

bool coversWith(const UIDrawList& list, const UIDrawCommand& c, std::size_t at, Vec2 size) {
    // Quads are written as two triangles (a, b, c) and (a, c, d) over four vertices.
    const auto& ix = list.indices;
    const std::uint32_t a = ix[at], b = ix[at + 1], cc = ix[at + 2], d = ix[at + 5];
    if (ix[at + 3] != a || ix[at + 4] != cc) return false;
    for (std::uint32_t v : {a, b, cc, d})
        if (v >= list.vertices.size()) return false;
    const UIVertex* q[4] = {&list.vertices[a], &list.vertices[b], &list.vertices[cc], &list.vertices[d]};
    Vec2 lo = q[0]->position, hi = q[0]->position, uvLo = q[0]->uv, uvHi = q[0]->uv;
    for (const UIVertex* v : q) {
        if (v->color.a < 1.0f) return false;
        lo = glm::min(lo, v->position), hi = glm::max(hi, v->position);
        uvLo = glm::min(uvLo, v->uv), uvHi = glm::max(uvHi, v->uv);
    }
    // Axis-aligned: every corner on the bounding box's corners, and the four of them distinct.
    // The shared edge a-c must be a diagonal, or the two triangles leave half of the box open.
    int corner[4], corners = 0;
    for (int k = 0; k < 4; ++k) {
        const Vec2 p = q[k]->position;
        if ((p.x != lo.x && p.x != hi.x) || (p.y != lo.y && p.y != hi.y)) return false;
        corner[k] = (p.x == hi.x ? 1 : 0) + (p.y == hi.y ? 2 : 0);
        corners |= 1 << corner[k];
    }
    if (corners != 0xF || (corner[0] ^ corner[2]) != 3) return false;
    if (lo.x > 0 || lo.y > 0 || hi.x < size.x || hi.y < size.y) return false;
    if (c.clipped && (c.clipRect.x > 0 || c.clipRect.y > 0 || c.clipRect.x + c.clipRect.z < size.x ||
                      c.clipRect.y + c.clipRect.w < size.y))
        return false;
    return opaqueRegion(c.texture, uvLo, uvHi);
}
}  // namespace

bool coversOpaquely(const UIDrawList& list, Vec2 size) {
    if (size.x <= 0 || size.y <= 0) return false;
    for (const UIDrawCommand& c : list.commands) {
        const std::size_t end =
            std::min<std::size_t>(list.indices.size(), std::size_t(c.firstIndex) + c.indexCount);
        for (std::size_t at = c.firstIndex; at + 6 <= end; at += 3)
            if (coversWith(list, c, at, size)) return true;
    }
    return false;
}

}  // namespace anvil

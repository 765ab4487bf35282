// Bitmaps and widget geometry helpers.
#include "engine/ui/draw_list.h"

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

}  // namespace anvil

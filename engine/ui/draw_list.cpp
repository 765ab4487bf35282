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
    std::uint32_t a = vertex({r.x, r.y}, {uv.x, uv.y}, c);
    std::uint32_t b = vertex({r.x, r.w}, {uv.x, uv.w}, c);
    std::uint32_t d = vertex({r.z, r.w}, {uv.z, uv.w}, c);
    std::uint32_t e = vertex({r.z, r.y}, {uv.z, uv.y}, c);
    triangle(a, b, d);
    triangle(a, d, e);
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

// What the graphics backend draws for the UI: per frame, one list of triangles in screen pixels
// (origin bottom-left), split into commands that share a texture and a clip rectangle, to be drawn
// in order with straight alpha blending. Textures are RGBA bitmaps owned by the UI toolkit (the
// sprite atlas and the glyph atlas); the backend uploads each once and again whenever its
// `version` changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/math.h"

namespace anvil {

// An RGBA image, 8 bits per channel, rows stored from the top row down. Texture coordinate
// (0, 0) is the first pixel in memory and (1, 1) the last, so the rows can be uploaded as stored.
struct UIBitmap {
    std::string name;
    int id = 0;  // unique per bitmap for the life of the process
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4
    std::uint64_t version = 1;         // bumped whenever the pixels or the size change

    void resize(int w, int h);  // clears to transparent and bumps the version
    std::uint8_t* at(int x, int y) { return &pixels[(static_cast<std::size_t>(y) * width + x) * 4]; }
    const std::uint8_t* at(int x, int y) const {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    }
    static int nextId();
};

struct UIVertex {
    Vec2 position;  // screen pixels, bottom-left origin
    Vec2 uv;
    Color color;  // straight (not premultiplied) alpha
};

struct UIDrawCommand {
    const UIBitmap* texture = nullptr;
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    bool clipped = false;
    Vec4 clipRect{0.0f};  // x, y, width, height in pixels (bottom-left origin), when clipped
};

struct UIDrawList {
    Vec2 screenSize{0.0f};
    std::vector<UIVertex> vertices;
    std::vector<std::uint32_t> indices;  // triangles
    std::vector<UIDrawCommand> commands;
    void clear() {
        vertices.clear();
        indices.clear();
        commands.clear();
    }
};

// Whether one quad of the list hides the whole rectangle (0, 0)..`size` (screen pixels): an
// axis-aligned quad over all of it, not clipped inside it, every corner's alpha 1, and every texel
// its texture coordinates can sample opaque (none means white). What is drawn before it, and
// anything beneath the UI, cannot show. Used to skip work that would be covered at once.
bool coversOpaquely(const UIDrawList& list, Vec2 size);

// Triangles a widget produces. Widgets give positions in their own local space (UI units); the
// geometry maps them through its placement (identity unless the toolkit set one: then straight
// to screen pixels, so nothing is copied twice).
class UIGeometry {
public:
    const UIBitmap* texture = nullptr;
    std::vector<UIVertex> vertices;
    std::vector<std::uint32_t> indices;
    Vec2 axisX{1, 0}, axisY{0, 1}, origin{0, 0};  // local to output: axisX * x + axisY * y + origin

    void clear() {
        texture = nullptr;
        vertices.clear();
        indices.clear();
    }
    bool empty() const { return indices.empty(); }
    std::uint32_t vertex(Vec2 position, Vec2 uv, Color color) {
        vertices.push_back({axisX * position.x + axisY * position.y + origin, uv, color});
        return static_cast<std::uint32_t>(vertices.size() - 1);
    }
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        indices.push_back(a);
        indices.push_back(b);
        indices.push_back(c);
    }
    // An axis-aligned quad: position rectangle (x0, y0, x1, y1) and uv rectangle (u0, v0, u1, v1)
    // where v0 belongs to y0.
    void quad(Vec4 rect, Vec4 uv, Color color);
    // Total area of the triangles (for tests and tools).
    float area() const;
};

// What a widget needs to know to build its geometry.
struct UIDrawContext {
    Color color;              // the widget's colour with its final alpha
    float pixelsPerUnit = 1;  // screen pixels per local unit (includes scales above the widget)
};

}  // namespace anvil

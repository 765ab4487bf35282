// QuadBatch: 2D textured, tinted quads in screen pixels (origin bottom-left), drawn in the order
// they were added with alpha blending. Consecutive quads with the same texture and clip rectangle
// share one draw call. The UI pass and the frame-time overlay draw through it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/math.h"
#include "engine/gfx/gl.h"

namespace anvil {

struct FrameStats;

struct QuadVertex {
    float x, y, u, v;
    std::uint8_t r, g, b, a;
};

// A clip rectangle in pixels; width or height below zero means no clipping.
struct ClipRect {
    int x = 0, y = 0, width = -1, height = -1;
    bool operator==(const ClipRect&) const = default;
};

class QuadBatch {
public:
    // Builds the program; false with the compiler's reason in `error`.
    bool init(std::string* error);

    void begin(int screenWidth, int screenHeight);
    // `texture` 0 draws flat colour.
    void quad(Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, Color color, GLuint texture,
              const ClipRect& clip = {});
    // Any four corners (bottom-left, bottom-right, top-right, top-left), for rotated or skewed quads.
    void quad(const Vec2 corners[4], const Vec2 uvs[4], Color color, GLuint texture,
              const ClipRect& clip = {});
    void end(FrameStats& stats);

    GLuint whiteTexture() const { return white_.id(); }

private:
    struct Run {
        GLuint texture;
        ClipRect clip;
        std::size_t first, count;  // in vertices
    };
    gl::Program program_;
    gl::VertexArray vao_;
    gl::Buffer vbo_;
    gl::Texture white_;
    GLsizeiptr capacity_ = 0;
    GLint uScreen_ = -1, uTexture_ = -1;
    std::vector<QuadVertex> vertices_;
    std::vector<Run> runs_;
    int width_ = 1, height_ = 1;
};

}  // namespace anvil

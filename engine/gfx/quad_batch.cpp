// 2D quad batching for the UI pass and the overlay.
#include "engine/gfx/internal/quad_batch.h"

#include <algorithm>

#include "engine/gfx/frame_stats.h"
#include "engine/gfx/internal/shaders.h"

namespace anvil {

namespace {

// Clamping first keeps the cast in range, as converting an out-of-range float to an integer is
// undefined. Adding 0.5 rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.
std::uint8_t toByte(float v) {
    return std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}
}  // namespace

bool QuadBatch::init(std::string* error) {
    program_ = gl::buildProgram("ui quads", shaders::kScreenQuadVertex, shaders::kScreenQuadFragment, error);
    if (!program_) return false;
    uScreen_ = glGetUniformLocation(program_.id(), "uScreen");
    uTexture_ = glGetUniformLocation(program_.id(), "uTexture");
    vao_ = gl::makeVertexArray();
    vbo_ = gl::makeBuffer();
    glBindVertexArray(vao_.id());
    glBindBuffer(GL_ARRAY_BUFFER, vbo_.id());
    glEnableVertexAttribArray(0);
    // The byte offsets 0, 8 and 16 have to match QuadVertex: two position floats, two uv floats,
    // four colour bytes. The colour is normalized, so a byte of 255 reaches the shader as 1.0.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(QuadVertex), reinterpret_cast<void*>(16));
    glBindVertexArray(0);
    white_ = gl::makeWhiteTexture();
    return true;
}

void QuadBatch::begin(int w, int h) {
    width_ = std::max(1, w), height_ = std::max(1, h);
    vertices_.clear();
    runs_.clear();
}

void QuadBatch::quad(Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, Color color, GLuint texture,
                     const ClipRect& clip) {
    const Vec2 corners[4] = {{min.x, min.y}, {max.x, min.y}, {max.x, max.y}, {min.x, max.y}};
    const Vec2 uvs[4] = {{uvMin.x, uvMin.y}, {uvMax.x, uvMin.y}, {uvMax.x, uvMax.y}, {uvMin.x, uvMax.y}};
    quad(corners, uvs, color, texture, clip);
}

void QuadBatch::quad(const Vec2 c[4], const Vec2 uv[4], Color color, GLuint texture, const ClipRect& clip) {
    if (color.a <= 0) return;
    // Untextured quads use the white texture, so they go through the same program as textured
    // ones.
    if (texture == 0) texture = white_.id();
    // Only the last run can grow, which keeps the quads in the order they were queued, as blending
    // needs. Textures A, A, B, A therefore make three runs, not two.
    if (runs_.empty() || runs_.back().texture != texture || !(runs_.back().clip == clip))
        runs_.push_back({texture, clip, vertices_.size(), 0});
    const std::uint8_t r = toByte(color.r), g = toByte(color.g), b = toByte(color.b), a = toByte(color.a);
    // Two triangles, 0-1-2 and 0-2-3, share the diagonal from corner 0 to corner 2.
    static constexpr int kOrder[6] = {0, 1, 2, 0, 2, 3};
    for (int k : kOrder) vertices_.push_back({c[k].x, c[k].y, uv[k].x, uv[k].y, r, g, b, a});
    runs_.back().count += 6;
}

void QuadBatch::end(FrameStats& stats) {
    if (vertices_.empty()) return;
    glUseProgram(program_.id());
    glUniform2f(uScreen_, float(width_), float(height_));
    glUniform1i(uTexture_, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vao_.id());
    glBindBuffer(GL_ARRAY_BUFFER, vbo_.id());
    gl::uploadStreaming(GL_ARRAY_BUFFER, capacity_, vertices_.data(),
                        GLsizeiptr(vertices_.size() * sizeof(QuadVertex)));
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Alpha gets its own factors so that coverage adds up: alpha 0.5 over an opaque 1 gives 0.5 +
    // 1 * 0.5 = 1. With the colour factors it would drop to 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    for (const Run& run : runs_) {
        // A negative width or height means no clipping, while a zero one means that nothing is
        // visible.
        if (run.clip.width >= 0 && run.clip.height >= 0) {
            if (run.clip.width == 0 || run.clip.height == 0) continue;  // clipped away entirely
            glEnable(GL_SCISSOR_TEST);
            glScissor(run.clip.x, run.clip.y, run.clip.width, run.clip.height);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        glBindTexture(GL_TEXTURE_2D, run.texture);
        glDrawArrays(GL_TRIANGLES, GLint(run.first), GLsizei(run.count));
        ++stats.drawCalls;
        stats.triangles += std::int64_t(run.count / 3);
    }
    // A scissor left on would also limit later clears and framebuffer copies.
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
}

}  // namespace anvil

// The UI pass of the GL backend.
#include "engine/gfx/ui_pass.h"

#include <algorithm>

#include "engine/gfx/internal/shaders.h"
#include "engine/ui/draw_list.h"

namespace anvil {

// Draws a UI draw list with a single program and vertex array. init creates the GL objects and
// records the vertex layout, and must succeed before draw. draw uploads the whole list once, then
// walks its commands in order, asking texture for each bitmap's GL texture, cached by bitmap id.
// frame_ counts the draw calls made on the pass and stamps the textures used, which lets draw
// release the ones left idle.
bool UIPass::init(std::string* error) {
    program_ = gl::buildProgram("ui", shaders::kScreenQuadVertex, shaders::kScreenQuadFragment, error);
    if (!program_) return false;
    uScreen_ = glGetUniformLocation(program_.id(), "uScreen");
    uTexture_ = glGetUniformLocation(program_.id(), "uTexture");
    vao_ = gl::makeVertexArray();
    vbo_ = gl::makeBuffer();
    ebo_ = gl::makeBuffer();
    glBindVertexArray(vao_.id());
    glBindBuffer(GL_ARRAY_BUFFER, vbo_.id());
    glEnableVertexAttribArray(0);
    // The vertex array remembers the layout together with the buffer bound now, so draw only has
    // to bind the array and refill the buffer.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(UIVertex),
                          reinterpret_cast<void*>(offsetof(UIVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(UIVertex),
                          reinterpret_cast<void*>(offsetof(UIVertex, uv)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(UIVertex),
                          reinterpret_cast<void*>(offsetof(UIVertex, color)));
    // The index buffer binding is part of the vertex array's state, so it must be made while vao_
    // is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_.id());
    glBindVertexArray(0);
    white_ = gl::makeWhiteTexture();
    return true;
}

// A null bitmap, an empty one or one with too few bytes gives the white texture, so GL never reads
// past the pixels: a 10 by 10 bitmap needs at least 400 bytes.
GLuint UIPass::texture(const UIBitmap* b) {
    if (!b || b->width <= 0 || b->height <= 0 ||
        b->pixels.size() < std::size_t(b->width) * std::size_t(b->height) * 4)
        return white_.id();
    // A new id creates an entry of size 0 by 0, which no accepted bitmap matches, so its first
    // upload always allocates storage below.
    Entry& e = textures_[b->id];
    // Stamped before the early return, so an unchanged bitmap still counts as in use.
    e.frameUsed = frame_;
    if (e.texture && e.version == b->version) return e.texture.id();
    if (!e.texture) e.texture = gl::makeTexture();
    glBindTexture(GL_TEXTURE_2D, e.texture.id());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Rows are uploaded as stored: uv (0, 0) is the first pixel in memory.
    if (e.width != b->width || e.height != b->height) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, b->width, b->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     b->pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        e.width = b->width, e.height = b->height;
    } else {
        // With an unchanged size the existing storage and its filter settings are kept and only
        // the pixels are replaced.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, b->width, b->height, GL_RGBA, GL_UNSIGNED_BYTE,
                        b->pixels.data());
    }
    e.version = b->version;
    return e.texture.id();
}

void UIPass::draw(const UIDrawList& list, int width, int height, FrameStats& stats) {
    // Counts even when the list is empty, so idle textures still age while no UI is shown.
    ++frame_;
    if (!list.commands.empty() && !list.vertices.empty() && !list.indices.empty()) {
        glUseProgram(program_.id());
        glUniform2f(uScreen_, float(std::max(1, width)), float(std::max(1, height)));
        glUniform1i(uTexture_, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(vao_.id());
        glBindBuffer(GL_ARRAY_BUFFER, vbo_.id());
        gl::uploadStreaming(GL_ARRAY_BUFFER, vboCap_, list.vertices.data(),
                            GLsizeiptr(list.vertices.size() * sizeof(UIVertex)));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_.id());
        gl::uploadStreaming(GL_ELEMENT_ARRAY_BUFFER, eboCap_, list.indices.data(),
                            GLsizeiptr(list.indices.size() * sizeof(std::uint32_t)));
        // With depth testing off, the order of the commands alone decides what covers what.
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        // Alpha has its own factors so that coverage adds up: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 =
        // 0.75, where the colour factors would give 0.5.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        const std::size_t indexCount = list.indices.size();
        for (const UIDrawCommand& c : list.commands) {
            if (c.indexCount == 0 || c.firstIndex >= indexCount) continue;
            // Cuts a command that runs past the end of the index list: with 90 indices, a command
            // starting at 60 and asking for 60 draws 30.
            std::uint32_t count =
                std::min<std::uint32_t>(c.indexCount, std::uint32_t(indexCount - c.firstIndex));
            if (c.clipped) {
                int x = int(c.clipRect.x), y = int(c.clipRect.y);
                // Adding 0.999 before truncating rounds sizes up, so 10.2 becomes 11 and 10 stays
                // 10. glScissor rejects negative sizes, which the next check filters out.
                int w = int(c.clipRect.z + 0.999f), h = int(c.clipRect.w + 0.999f);
                if (w <= 0 || h <= 0) continue;  // clipped away entirely
                glEnable(GL_SCISSOR_TEST);
                glScissor(x, y, w, h);
            } else {
                // Scissoring may still be on from the previous command.
                glDisable(GL_SCISSOR_TEST);
            }
            glBindTexture(GL_TEXTURE_2D, texture(c.texture));
            // With an index buffer bound, the last argument is a byte offset into it, hence the
            // multiplication.
            glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(std::size_t(c.firstIndex) * sizeof(std::uint32_t)));
            ++stats.drawCalls;
            stats.triangles += count / 3;
        }
        // The scissor also limits glClear, so it must not stay on after the pass.
        glDisable(GL_SCISSOR_TEST);
        glBindVertexArray(0);
        glDepthMask(GL_TRUE);
    }
    // Bitmaps unused for a while (their widgets are gone) give their GL textures back.
    if (frame_ % 300 == 0)
        std::erase_if(textures_, [&](const auto& e) { return e.second.frameUsed + 300 < frame_; });
}

}  // namespace anvil

// UIPass: draws the UI toolkit's draw list (screen pixels, bottom-left origin) on top of the
// scene: one GL texture per UI bitmap, uploaded again when its version moves; one draw call per
// command, with a scissor rectangle for clipped panels.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/gfx/frame_stats.h"
#include "engine/gfx/gl.h"

namespace anvil {

struct UIDrawList;
struct UIBitmap;

class UIPass {
public:
    bool init(std::string* error);
    void draw(const UIDrawList& list, int width, int height, FrameStats& stats);
    std::size_t textureCount() const { return textures_.size(); }

private:
    GLuint texture(const UIBitmap* bitmap);
    struct Entry {
        gl::Texture texture;
        std::uint64_t version = 0;
        int width = 0, height = 0;
        std::uint64_t frameUsed = 0;
    };
    gl::Program program_;
    GLint uScreen_ = -1, uTexture_ = -1;
    gl::VertexArray vao_;
    gl::Buffer vbo_, ebo_;
    GLsizeiptr vboCap_ = 0, eboCap_ = 0;
    gl::Texture white_;
    std::unordered_map<int, Entry> textures_;
    std::uint64_t frame_ = 0;
};

}  // namespace anvil

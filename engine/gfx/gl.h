// Thin RAII owners for OpenGL objects and the shader compiler. Everything here needs a current GL
// context; objects must be destroyed while it is still current (the renderer owns them and is
// destroyed before the window).
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "engine/gfx/gl_api.h"

namespace anvil::gl {

// Owns one GL name; `Deleter` frees it.
template <void (*Deleter)(GLuint)>
class Handle {
public:
    Handle() = default;
    explicit Handle(GLuint id) : id_(id) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            id_ = std::exchange(o.id_, 0);
        }
        return *this;
    }
    ~Handle() { reset(); }
    GLuint id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }
    void reset() {
        if (id_) Deleter(id_);
        id_ = 0;
    }

private:
    GLuint id_ = 0;
};

void deleteBuffer(GLuint id);
void deleteVertexArray(GLuint id);
void deleteTexture(GLuint id);
void deleteProgram(GLuint id);
void deleteFramebuffer(GLuint id);
void deleteRenderbuffer(GLuint id);

using Buffer = Handle<deleteBuffer>;
using VertexArray = Handle<deleteVertexArray>;
using Texture = Handle<deleteTexture>;
using Program = Handle<deleteProgram>;
using Framebuffer = Handle<deleteFramebuffer>;
using Renderbuffer = Handle<deleteRenderbuffer>;

Buffer makeBuffer();
VertexArray makeVertexArray();
Texture makeTexture();
// A 1 x 1 opaque white texture, nearest-filtered: what untextured quads sample.
Texture makeWhiteTexture();

// The version line every shader starts with: "#version 330 core" on desktop GL, "#version 300 es"
// where the context is GLES. Shader bodies stay inside the GLSL ES 3.00 subset so either compiles.
std::string_view shaderHeader();
// Overrides the header (tests compile every shader with "#version 300 es" to prove the subset).
void setShaderHeader(std::string header);

// Compiles and links a program from vertex and fragment bodies (without the version line).
// On failure returns an empty program and fills `error` with the compiler's log, naming `name`.
Program buildProgram(std::string_view name, std::string_view vertexBody, std::string_view fragmentBody,
                     std::string* error);

// Uploads `bytes` to the buffer bound at `target`, growing its storage only when needed.
void uploadStreaming(GLenum target, GLsizeiptr& capacity, const void* data, GLsizeiptr bytes);

}  // namespace anvil::gl

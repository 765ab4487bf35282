// OpenGL object owners and the shader compiler.
#include "engine/gfx/gl.h"

#include <cstdint>
#include <vector>

namespace anvil::gl {

void deleteBuffer(GLuint id) {
    glDeleteBuffers(1, &id);
}
void deleteVertexArray(GLuint id) {
    glDeleteVertexArrays(1, &id);
}
void deleteTexture(GLuint id) {
    glDeleteTextures(1, &id);
}
void deleteProgram(GLuint id) {
    glDeleteProgram(id);
}
void deleteFramebuffer(GLuint id) {
    glDeleteFramebuffers(1, &id);
}
void deleteRenderbuffer(GLuint id) {
    glDeleteRenderbuffers(1, &id);
}

Buffer makeBuffer() {
    GLuint id = 0;
    glGenBuffers(1, &id);
    return Buffer(id);
}
VertexArray makeVertexArray() {
    GLuint id = 0;
    glGenVertexArrays(1, &id);
    return VertexArray(id);
}
Texture makeTexture() {
    GLuint id = 0;
    glGenTextures(1, &id);
    return Texture(id);
}

Texture makeWhiteTexture() {
    Texture t = makeTexture();
    glBindTexture(GL_TEXTURE_2D, t.id());
    const std::uint8_t white[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return t;
}

namespace {
std::string& headerOverride() {
    static std::string h;
    return h;
}

std::string infoLog(GLuint object, bool program) {
    GLint length = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> text(std::size_t(length > 1 ? length : 1), '\0');
    if (program)
        glGetProgramInfoLog(object, GLsizei(text.size()), nullptr, text.data());
    else
        glGetShaderInfoLog(object, GLsizei(text.size()), nullptr, text.data());
    return std::string(text.data());
}

GLuint compile(GLenum stage, std::string_view body, std::string_view name, std::string* error) {
    std::string source(shaderHeader());
    source += "\nprecision highp float;\nprecision mediump int;\n";
    source += body;
    const char* text = source.c_str();
    GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        if (error)
            *error = "shader \"" + std::string(name) + "\" (" +
                     (stage == GL_VERTEX_SHADER ? "vertex" : "fragment") +
                     ") failed to compile: " + infoLog(shader, false);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}
}  // namespace

std::string_view shaderHeader() {
    if (!headerOverride().empty()) return headerOverride();
    return gl::isDesktop() ? "#version 330 core" : "#version 300 es";
}

void setShaderHeader(std::string header) {
    headerOverride() = std::move(header);
}

Program buildProgram(std::string_view name, std::string_view vertexBody, std::string_view fragmentBody,
                     std::string* error) {
    GLuint vs = compile(GL_VERTEX_SHADER, vertexBody, name, error);
    if (!vs) return Program();
    GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentBody, name, error);
    if (!fs) {
        glDeleteShader(vs);
        return Program();
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        if (error) *error = "shader \"" + std::string(name) + "\" failed to link: " + infoLog(program, true);
        glDeleteProgram(program);
        return Program();
    }
    return Program(program);
}

void uploadStreaming(GLenum target, GLsizeiptr& capacity, const void* data, GLsizeiptr bytes) {
    if (bytes <= 0) return;
    if (bytes > capacity) {
        GLsizeiptr grown = capacity > 0 ? capacity : 4096;
        while (grown < bytes) grown *= 2;
        glBufferData(target, grown, nullptr, GL_STREAM_DRAW);
        capacity = grown;
    } else {
        // Orphan the old storage so the driver need not wait for draws still reading it.
        glBufferData(target, capacity, nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(target, 0, bytes, data);
}

}  // namespace anvil::gl

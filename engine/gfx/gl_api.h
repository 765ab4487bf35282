// The GL entry points: libepoxy on the desktop (OpenGL 3.3 core or GLES), emscripten's OpenGL ES
// 3.0 headers in the browser (WebGL 2), with the few questions the backend asks of the context.
#pragma once

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
// Desktop-only names the backend spells out behind isDesktop(); never passed to WebGL.
#define GL_BACK_LEFT 0x0402
#else
#include <epoxy/gl.h>
#endif

namespace anvil::gl {

// Desktop OpenGL (true) or OpenGL ES / WebGL (false).
inline bool isDesktop() {
#ifdef __EMSCRIPTEN__
    return false;
#else
    return epoxy_is_desktop_gl();
#endif
}

// The context's version times ten (33 for 3.3, 30 for WebGL 2).
inline int version() {
#ifdef __EMSCRIPTEN__
    return 30;
#else
    return epoxy_gl_version();
#endif
}

inline bool hasExtension(const char* name) {
#ifdef __EMSCRIPTEN__
    (void)name;
    return false;
#else
    return epoxy_has_gl_extension(name);
#endif
}

}  // namespace anvil::gl

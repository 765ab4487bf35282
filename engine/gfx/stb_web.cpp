// The browser build compiles Debian's stb_image and stb_image_write headers here: the desktop
// links the library Debian builds from them (libstb).
#ifdef __EMSCRIPTEN__
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
#endif

# The browser build (emcmake, scripts/web): the libraries that the native build finds through
# pkg-config and CMake packages come from the web dependency cache that scripts/setup --web fills
# (CS_WEB_PREFIX), under the same target names, so the folders' CMakeLists stay as they are.
# Header-only libraries (glm, nlohmann-json, stb) are Debian's own, reached through links in the
# cache's include folder: adding /usr/include itself would put the host's C library before
# emscripten's.
set(CS_WEB_PREFIX "" CACHE PATH "Web dependency cache prefix (scripts/setup --web)")
if(NOT IS_DIRECTORY "${CS_WEB_PREFIX}/include/glm")
  message(FATAL_ERROR "CS_WEB_PREFIX (${CS_WEB_PREFIX}) holds no web dependencies: run scripts/setup --web")
endif()

# pthreads everywhere (cross-origin isolated page), exceptions caught as natively: by default ("js")
# every call that may throw goes out through a JavaScript wrapper; "wasm" uses the browser's own
# WebAssembly exceptions instead (no wrappers; Chrome 95, Firefox 100, Safari 15.2 and later).
set(CS_WEB_EXCEPTIONS js CACHE STRING "C++ exceptions in the browser build: wasm or js")
if(CS_WEB_EXCEPTIONS STREQUAL "wasm")
  set(CS_WEB_FLAGS -pthread -fwasm-exceptions)
elseif(CS_WEB_EXCEPTIONS STREQUAL "js")
  set(CS_WEB_FLAGS -pthread -fexceptions)
else()
  message(FATAL_ERROR "CS_WEB_EXCEPTIONS is \"${CS_WEB_EXCEPTIONS}\": wasm or js")
endif()
add_compile_options(${CS_WEB_FLAGS}
  # Its libc++ has the coroutine types under std::experimental only (engine/core/routine.h).
  -Wno-deprecated-experimental-coroutine)
add_link_options(${CS_WEB_FLAGS})

function(cs_web_library name)
  cmake_parse_arguments(ARG "" "" "INCLUDES;LIBS;DEFINES" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${name} SYSTEM INTERFACE ${ARG_INCLUDES})
  target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  target_compile_definitions(${name} INTERFACE ${ARG_DEFINES})
endfunction()

set(inc ${CS_WEB_PREFIX}/include)
set(lib ${CS_WEB_PREFIX}/lib)
cs_web_library(glm::glm INCLUDES ${inc})
cs_web_library(nlohmann_json::nlohmann_json INCLUDES ${inc})
cs_web_library(PkgConfig::STB INCLUDES ${inc}/stb)
cs_web_library(PkgConfig::SDL2 INCLUDES ${inc}/SDL2 LIBS ${lib}/libSDL2.a)
cs_web_library(PkgConfig::BULLET INCLUDES ${inc}/bullet
  LIBS ${lib}/libBulletDynamics.a ${lib}/libBulletCollision.a ${lib}/libLinearMath.a)
# WebGL 2 is OpenGL ES 3.0: emscripten's own headers stand where libepoxy does natively.
cs_web_library(PkgConfig::EPOXY LIBS "-sUSE_WEBGL2=1" "-sMAX_WEBGL_VERSION=2" "-sMIN_WEBGL_VERSION=2")
cs_web_library(SQLite::SQLite3 INCLUDES ${inc} LIBS ${lib}/libsqlite3.a)
cs_web_library(CS_WEB_NETTLE INCLUDES ${inc} LIBS ${lib}/libnettle.a)
# The services' HTTP goes through the browser's fetch; the signing through Nettle.
cs_web_library(PkgConfig::CS_CURL)  # the fetch API is linked into the program (app/web/web.cmake)
cs_web_library(OpenSSL::Crypto LIBS CS_WEB_NETTLE)
add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)

# The folders' own look-ups find the targets above.
function(pkg_check_modules)
endfunction()

# The page's build of the game (included by app/CMakeLists.txt under emcmake): craftstrike.js and
# craftstrike.wasm, with the page's own script (shell.js) run before the game. index.html and the
# content package (game.data, game-data.js) are written by scripts/web.
target_sources(craftstrike PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/web_runner.cpp)
# EM_ASM's JavaScript names its arguments $0, $1, ...
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/web_runner.cpp PROPERTIES
  COMPILE_OPTIONS -Wno-dollar-in-identifier-extension)
# The wasm memory: by default (0) it starts at 64 MB and may grow to 1 GB; a size in MB fixes it
# (with threads, a memory that may grow makes every access to the heap from JavaScript, the GL
# calls among them, check for a grown buffer first). docs/web.md has the figure the heap reaches.
set(CS_WEB_MEMORY_MB 0 CACHE STRING "Fixed wasm memory in MB (0: 64 MB that grows)")
if(NOT CS_WEB_MEMORY_MB MATCHES "^[0-9]+$")
  message(FATAL_ERROR "CS_WEB_MEMORY_MB is \"${CS_WEB_MEMORY_MB}\": a number of MB, or 0")
elseif(CS_WEB_MEMORY_MB EQUAL 0)
  set(CS_WEB_MEMORY -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sMAXIMUM_MEMORY=1GB)
else()
  set(CS_WEB_MEMORY -sALLOW_MEMORY_GROWTH=0 -sINITIAL_MEMORY=${CS_WEB_MEMORY_MB}MB)
endif()
set(CS_WEB_LINK ${CS_WEB_MEMORY}
  # The game's threads (content preparation, scene builds, saves, sound, the analytics pipeline)
  # are web workers started with the page, so none is waited for after start.
  -sPTHREAD_POOL_SIZE=14
  -sFORCE_FILESYSTEM=1 -lidbfs.js -sFETCH=1
  -sEXPORTED_RUNTIME_METHODS=[FS,IDBFS,addRunDependency,removeRunDependency]
  -sENVIRONMENT=web,worker
  --pre-js ${CMAKE_CURRENT_SOURCE_DIR}/web/shell.js)
target_link_options(craftstrike PRIVATE ${CS_WEB_LINK})
set_target_properties(craftstrike PROPERTIES SUFFIX ".js"
  LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/shell.js)

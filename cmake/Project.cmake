# Shared helpers for the project's targets.

# Warnings are on everywhere; turning them into errors is the developers' and CI's choice
# (scripts/build and .ci/run set CS_WERROR=ON), so a user's plain build never breaks on a new
# compiler's warning.
option(CS_WERROR "Treat compiler warnings as errors" OFF)
set(CS_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
  # GCC 12's -Wrestrict misfires inside libstdc++ on "literal" + std::string&& at -O2 and above
  # (GCC bug 105651, fixed in GCC 13); it finds nothing real in our code.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>
  $<$<BOOL:${CS_WERROR}>:-Werror>)

# Sanitizers for every target (scripts/build asan: "address,undefined"; scripts/fuzz adds the
# fuzzer's coverage). Undefined behaviour stops the program like a memory error does, so a test
# cannot pass over one.
set(CS_SANITIZE "" CACHE STRING "Comma-separated -fsanitize= list for every target (empty: none)")
if(CS_SANITIZE)
  add_compile_options(-fsanitize=${CS_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${CS_SANITIZE} -Wl,--export-dynamic-symbol=dlclose)
  add_library(cs_sanitizer_support OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer_keep_libraries.cpp)
endif()

# Called once at the end of the top-level CMakeLists: every program of a sanitizer build gets
# cs_sanitizer_support.
function(cs_finish_sanitizer_build)
  if(NOT CS_SANITIZE)
    return()
  endif()
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_link_libraries(${t} PRIVATE cs_sanitizer_support)
      endif()
    endforeach()
  endwhile()
endfunction()

function(cs_folder_enabled folder out)
  if(CS_ONLY STREQUAL "" OR "${folder}" IN_LIST CS_ONLY)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Each library's sources compiled a few at a time as one unit: the headers they share are parsed
# and their templates instantiated once per unit instead of once per source. `scripts/build clang`
# turns it off, so that every source still compiles on its own.
option(CS_LIBRARY_UNITY "Compile each library's sources in units of a few" ON)
# Sources kept out of the units (a folder ending in / for all of its sources): their file-local
# helpers share a name with another source's of their library (kSender, kContainerOffDelay, where,
# finite, the services' State and Dump), or they see both of engine/gfx's QuadBatch types.
set(CS_UNITY_ALONE
  engine/physics/rigidbody.cpp engine/render/light.cpp engine/gfx/quad_batch.cpp engine/gfx/renderer.cpp
  levels/level_manager.cpp crafting/material_views.cpp services/)

# A compiler launcher that lets ccache cache objects built on a precompiled header: it needs these
# sloppiness settings, set here so that no one's ccache configuration has to carry them.
function(cs_pch_launcher target)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
endfunction()

# cs_library(<target> [DEPS ...]): one static library from every .cpp of the current folder.
function(cs_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${CS_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(CS_LIBRARY_UNITY AND NOT EMSCRIPTEN)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # GCC's -Wsubobject-linkage is meant for headers and takes the sources in a unit for headers.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    foreach(source IN LISTS sources)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
      foreach(alone IN LISTS CS_UNITY_ALONE)
        string(FIND "${rel}" "${alone}" at)
        if(rel STREQUAL alone OR (alone MATCHES "/$" AND at EQUAL 0))
          set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
  endif()
endfunction()

# How the test programs are built. Their objects are most of the from-scratch build, so they
# trade what only their own debugging needs for build time; the libraries under test are built
# exactly as the game's are. docs/performance.md ("Build time") has what each setting saves.
option(CS_TEST_UNITY "Compile each test program's sources as one unit" ON)
option(CS_TEST_PCH "Precompile GoogleTest and the standard headers for the test programs" ON)
# Line tables only (backtraces and gdb's file:line, no variables) for the tests' own objects in
# RelWithDebInfo: full debug information in them doubles their link and adds a fifth to each compile.
option(CS_TEST_LINE_TABLES "Line tables only in the test programs' objects (RelWithDebInfo)" ON)
# lld links the test programs, whose static libraries carry full debug information, four times as
# fast as the default linker; the game and the benchmarks keep the default one.
option(CS_TEST_LLD "Link the test programs with lld where the compiler can" ON)
if(CS_TEST_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld CS_HAVE_LLD)
endif()

# cs_test_build_settings(<target>): the settings above, for any program that belongs to the suite.
function(cs_test_build_settings target)
  if(CS_TEST_LINE_TABLES)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
  endif()
  if(CS_TEST_LLD AND CS_HAVE_LLD)
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
endfunction()

# cs_test_unity(<target>): one compile for all of a test program's sources. GCC's
# -Wsubobject-linkage is meant for headers and takes the sources included into the unit for
# headers; each test file's helpers stay in its own anonymous namespace as in a separate compile.
function(cs_test_unity target)
  if(CS_TEST_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# The standard and glm headers nearly every test source includes, with GoogleTest and gmock.
set(CS_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h> <algorithm> <array> <cmath> <cstdint> <functional> <map> <memory>
  <optional> <set> <string> <string_view> <unordered_map> <utility> <vector> <glm/glm.hpp>
  <glm/gtc/quaternion.hpp> <filesystem> <thread>)
# The precompiled header every test program shares, made once by a small library of its own that
# is built with the test programs' flags (GCC and clang take a precompiled header only with the
# same flags; -Winvalid-pch with -Werror says so when they differ).
function(cs_test_pch target)
  if(NOT CS_TEST_PCH)
    return()
  endif()
  if(NOT TARGET cs_test_pch)
    file(WRITE ${PROJECT_BINARY_DIR}/cs_test_pch.cpp "// The owner of the test programs' precompiled header.\n")
    add_library(cs_test_pch OBJECT ${PROJECT_BINARY_DIR}/cs_test_pch.cpp)
    target_compile_options(cs_test_pch PRIVATE ${CS_WARNINGS})
    target_link_libraries(cs_test_pch PRIVATE GTest::gtest GTest::gmock)
    cs_test_build_settings(cs_test_pch)
    # SDL's flags define _REENTRANT for the programs that use it; a precompiled header is taken
    # only where the same macros are defined, so every test program gets it (a no-op for glibc).
    target_compile_definitions(cs_test_pch PUBLIC _REENTRANT)
    target_precompile_headers(cs_test_pch PRIVATE ${CS_TEST_PCH_HEADERS})
    cs_pch_launcher(cs_test_pch)
  endif()
  target_precompile_headers(${target} REUSE_FROM cs_test_pch)
  # GCC 12 on the precompiled standard headers misreads string copies in some sources as out of
  # bounds or overflowing (the same libstdc++ misfire as -Wrestrict's above, GCC bug 105651).
  target_compile_options(${target} PRIVATE
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-array-bounds -Wno-stringop-overflow>)
  target_compile_definitions(${target} PRIVATE _REENTRANT)
  cs_pch_launcher(${target})
endfunction()

# cs_test(<name> SOURCES ... DEPS ...): one GoogleTest binary registered with ctest.
function(cs_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  target_compile_options(test_${name} PRIVATE ${CS_WARNINGS})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  cs_test_build_settings(test_${name})
  cs_test_unity(test_${name})
  cs_test_pch(test_${name})
  set_target_properties(test_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  include(GoogleTest)
  gtest_discover_tests(test_${name} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES LABELS "${name};${ARG_LABELS}" DISCOVERY_TIMEOUT 60)
endfunction()

# Every benchmark program, for building them without the tests (`cmake --build DIR --target benches`).
add_custom_target(benches)

# cs_bench(<area> SOURCES ... DEPS ...): build/bench/bench_<area>.
function(cs_bench area)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${area} ${ARG_SOURCES})
  target_compile_options(bench_${area} PRIVATE ${CS_WARNINGS})
  target_link_libraries(bench_${area} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_target_properties(bench_${area} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  add_dependencies(benches bench_${area})
endfunction()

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

# cs_library(<target> [DEPS ...]): one static library from every .cpp of the current folder.
function(cs_library target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${CS_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
endfunction()

# cs_test(<name> SOURCES ... DEPS ...): one GoogleTest binary registered with ctest.
function(cs_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(test_${name} ${ARG_SOURCES})
  target_compile_options(test_${name} PRIVATE ${CS_WARNINGS})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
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

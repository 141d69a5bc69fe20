# The web page's build, included by CMakeLists.txt under emscripten (scripts/build-web.sh
# configures it with emcmake): the core over the POSIX file half, compiled to WebAssembly; the
# module the page's worker runs (figmerg-core.js and .wasm); the shared messages as an ES module
# (messages.js); and the core's unit tests for Node (core_tests.js). figmerg-cli and the native
# tests are not built here.

# WebAssembly SIMD carries the scan's SSE2 loop; the README gives the figures that chose it.
set(figmerg_web_compile -msimd128 -msse2)
add_compile_options(-Werror)

add_library(figmerg_core STATIC ${figmerg_core_sources})
add_library(figmerg_core_faults STATIC ${figmerg_core_sources} src/platform/file_faults.cpp)
target_compile_definitions(figmerg_core_faults PUBLIC FIGMERG_FILE_FAULTS)
foreach(core figmerg_core figmerg_core_faults)
  target_include_directories(${core} PUBLIC src ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${core} PUBLIC ${figmerg_web_compile})
  add_dependencies(${core} figmerg_version)
endforeach()

find_program(FIGMERG_NODE NAMES node nodejs REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/messages.js
  COMMAND ${FIGMERG_NODE} ${PROJECT_SOURCE_DIR}/web/make_messages.mjs
    ${PROJECT_SOURCE_DIR}/src/consolidate/messages.h ${CMAKE_BINARY_DIR}/messages.js
  DEPENDS ${PROJECT_SOURCE_DIR}/web/make_messages.mjs
    ${PROJECT_SOURCE_DIR}/src/consolidate/messages.h
  COMMENT "The shared messages for the page"
  VERBATIM)
add_custom_target(figmerg_messages_js ALL DEPENDS ${CMAKE_BINARY_DIR}/messages.js)

# The module: an ES module whose default export is a factory (createFigmergCore), for the page's
# module worker or Node, its memory growing to 2 GiB, the chosen files read through WORKERFS, and
# web/core_glue.js ahead of it.
set(core_glue ${PROJECT_SOURCE_DIR}/web/core_glue.js)
add_executable(figmerg-core src/web/figmerg_web.cpp src/web/json_text.cpp)
target_link_libraries(figmerg-core PRIVATE figmerg_core)
target_link_options(figmerg-core PRIVATE
  -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createFigmergCore -sENVIRONMENT=worker,node
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB -sDYNAMIC_EXECUTION=0 -sFORCE_FILESYSTEM=1
  -lworkerfs.js -sEXPORTED_RUNTIME_METHODS=ccall,FS "SHELL:--pre-js ${core_glue}"
  ${figmerg_web_compile})
set_target_properties(figmerg-core PROPERTIES LINK_DEPENDS ${core_glue})

# The filter's table of cases and the differential test, as the native tests have them with the
# file layer's fault switch, with GoogleTest built from its sources, run by Node on the real
# file system.
# Debian's googletest package keeps them in /usr/src/googletest.
set(gtest ${FIGMERG_GTEST_SOURCE})
if(NOT gtest)
  set(gtest /usr/src/googletest)
endif()
set(gtest ${gtest}/googletest)
if(NOT EXISTS ${gtest}/src/gtest-all.cc)
  if(FIGMERG_TESTS STREQUAL "ON")
    message(FATAL_ERROR "figmerg: FIGMERG_TESTS=ON asks for the tests, but GoogleTest's sources "
      "are not in ${gtest}: install them (Debian: googletest), or name them with "
      "-DFIGMERG_GTEST_SOURCE=...")
  endif()
  message(STATUS "figmerg: the web module only: GoogleTest's sources are not in ${gtest}")
  return()
endif()
message(STATUS "figmerg: the web module, and the core's tests for Node")
add_library(figmerg_web_gtest STATIC ${gtest}/src/gtest-all.cc ${gtest}/src/gtest_main.cc)
target_include_directories(figmerg_web_gtest PRIVATE ${gtest} PUBLIC ${gtest}/include)
# No threads in this module; GoogleTest's warnings are its own to mend.
target_compile_definitions(figmerg_web_gtest PUBLIC GTEST_HAS_PTHREAD=0)
target_compile_options(figmerg_web_gtest PRIVATE -w)

add_executable(core_tests tests/alloc_faults.cpp tests/filter_harness.cpp
  tests/reference_filter.cpp tests/filter_test.cpp tests/differential_test.cpp)
target_include_directories(core_tests PRIVATE tests)
target_compile_definitions(core_tests PRIVATE FIGMERG_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(core_tests PRIVATE figmerg_core_faults figmerg_web_gtest)
target_link_options(core_tests PRIVATE
  -sENVIRONMENT=node -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB -sEXIT_RUNTIME=1
  -sWASM_ASYNC_COMPILATION=0)

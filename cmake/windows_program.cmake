# The Windows program, cross-compiled with mingw-w64: figmerg.exe, linked statically so that it
# needs nothing but the system's own DLLs.
enable_language(RC)

# Every program of the Windows build, the test programs included, carries its own C and C++
# runtime: a user's system has no mingw DLLs, and neither has a fresh Wine prefix.
add_link_options(-static -static-libgcc -static-libstdc++)

# Both programs carry the version record; windres does not rebuild on its own when the files
# that a script names or includes change.
add_compile_definitions($<$<COMPILE_LANGUAGE:RC>:FIGMERG_VERSION_RC=${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0>)
set(figmerg_res ${CMAKE_CURRENT_SOURCE_DIR}/res)

# The icon, drawn by res/make_icon.py at every size Windows shows; the program carries it, and
# the installer, its uninstaller and the Start menu shortcut take it from here.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(figmerg_icon ${CMAKE_BINARY_DIR}/figmerg.ico)
add_custom_command(OUTPUT ${figmerg_icon}
  COMMAND Python3::Interpreter ${figmerg_res}/make_icon.py ${figmerg_icon}
  DEPENDS ${figmerg_res}/make_icon.py
  COMMENT "Drawing the icon")
add_custom_target(figmerg_icon DEPENDS ${figmerg_icon})

set_source_files_properties(res/figmerg.rc PROPERTIES OBJECT_DEPENDS
  "${figmerg_res}/figmerg.manifest;${figmerg_icon};${figmerg_res}/version_info.rc;${FIGMERG_VERSION_HEADER}")
set_source_files_properties(res/figmerg-cli.rc PROPERTIES OBJECT_DEPENDS
  "${figmerg_res}/figmerg.manifest;${figmerg_res}/version_info.rc;${FIGMERG_VERSION_HEADER}")

set(figmerg_sources
  src/shell/FIGMERG.cpp
  src/shell/command_line.cpp
  src/shell/get_file_name.cpp
  src/shell/job_window.cpp
  src/shell/shortcut.cpp
  src/shell/ui_win.cpp
  src/shell/test_hook_none.cpp
  src/gui/consolidate_file.cpp
  res/figmerg.rc
)
add_executable(figmerg WIN32 ${figmerg_sources})
target_link_libraries(figmerg PRIVATE figmerg_core comdlg32 comctl32 shell32 ole32 uuid gdi32 user32)
# windres finds the drawn icon in the build folder.
target_include_directories(figmerg PRIVATE ${CMAKE_BINARY_DIR})
add_dependencies(figmerg figmerg_icon)
set_target_properties(figmerg PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The same program with a drop hook for the end-to-end tests: a drop handle cannot be made in
# another process, so the tests hand the paths over and the program drops them on itself. It
# also logs its taskbar calls, which Wine does not show.
if(FIGMERG_BUILD_TESTS)
  list(TRANSFORM figmerg_sources REPLACE "test_hook_none" "test_hook_drop")
  add_executable(figmerg-test WIN32 ${figmerg_sources} src/shell/test_hook_taskbar.cpp)
  target_link_libraries(figmerg-test PRIVATE figmerg_core comdlg32 comctl32 shell32 ole32 uuid gdi32 user32)
  target_include_directories(figmerg-test PRIVATE ${CMAKE_BINARY_DIR})
  add_dependencies(figmerg-test figmerg_icon)
  set_target_properties(figmerg-test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()

# The command-line tool carries the manifest too (its UTF-8 code page lets paths with any
# character through the command line and the byte-string calls), and its own version record.
target_sources(figmerg-cli PRIVATE res/figmerg-cli.rc)
target_link_options(figmerg-cli PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(figmerg-cli PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(FIGMERG_BUILD_TESTS)
  # The Windows file layer's own test, a console program run under Wine by
  # tests/wine/test_file_io.sh; the _utf8 form carries the program's manifest and so meets
  # the code page figmerg.exe meets.
  add_executable(file_io_win_test tests/wine/file_io_win_test.cpp)
  add_executable(file_io_win_test_utf8 tests/wine/file_io_win_test.cpp
    tests/wine/file_io_win_test_utf8.rc)
  set_source_files_properties(tests/wine/file_io_win_test_utf8.rc PROPERTIES OBJECT_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/res/figmerg.manifest)
  foreach(t file_io_win_test file_io_win_test_utf8)
    target_link_libraries(${t} PRIVATE figmerg_core_faults)
    set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/wine)
  endforeach()
  add_subdirectory(tests/wine)
endif()

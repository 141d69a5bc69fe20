# Builds for 32-bit x86 Linux with the host's gcc and g++ (Debian: g++-multilib), tests included:
# GoogleTest is built from its sources for this target, and where the kernel runs no 32-bit
# programs, the tests and the programs they start run under qemu-i386 (Debian: qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# No -msse2: the vector loops carry their own target attributes and are chosen at run time, so
# the program still runs on a processor without SSE2.
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# The installed GoogleTest is the host's 64-bit build; its sources build for this target.
if(NOT DEFINED FIGMERG_GTEST_SOURCE AND EXISTS /usr/src/googletest/googletest/CMakeLists.txt)
  set(FIGMERG_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
endif()

# Whether this kernel runs 32-bit programs is learnt once per build folder, from a program built
# here; a kernel without a 32-bit mode gets the emulator, which ctest and the tests then use.
get_property(figmerg_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT figmerg_in_try_compile AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(figmerg_probe ${CMAKE_BINARY_DIR}/CMakeFiles/i686-probe)
  file(WRITE ${figmerg_probe}.c "int main(void) { return 0; }\n")
  execute_process(COMMAND ${CMAKE_C_COMPILER} -m32 ${figmerg_probe}.c -o ${figmerg_probe}
    RESULT_VARIABLE figmerg_built OUTPUT_QUIET ERROR_QUIET)
  if(NOT figmerg_built EQUAL 0)
    message(FATAL_ERROR "figmerg: ${CMAKE_C_COMPILER} -m32 can't build a 32-bit program here "
      "(Debian: install g++-multilib)")
  endif()
  execute_process(COMMAND ${figmerg_probe} RESULT_VARIABLE figmerg_ran OUTPUT_QUIET ERROR_QUIET)
  if(figmerg_ran EQUAL 0)
    set(figmerg_emulator "")
    message(STATUS "figmerg: this kernel runs 32-bit programs: the tests run natively")
  else()
    find_program(FIGMERG_QEMU_I386 qemu-i386)
    set(figmerg_emulator ${FIGMERG_QEMU_I386})
    if(NOT FIGMERG_QEMU_I386)
      message(FATAL_ERROR "figmerg: this kernel doesn't run 32-bit programs (${figmerg_ran}), "
        "and qemu-i386 wasn't found to run them (Debian: install qemu-user)")
    endif()
    message(STATUS "figmerg: this kernel doesn't run 32-bit programs: they run under "
      "${figmerg_emulator}")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR "${figmerg_emulator}" CACHE FILEPATH
    "What runs this build's programs on this machine (empty: they run natively)")
endif()

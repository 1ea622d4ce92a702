# Build-wide options: warnings, ccache, sanitizers, fuzzing and the Qt precompiled header.

option(VELTOR_BUILD_TESTS "Build the test suite" ON)
option(VELTOR_BUILD_BENCH "Build the benchmarks" ON)
option(VELTOR_SANITIZE "Build everything with address and undefined-behaviour sanitizers" OFF)
option(VELTOR_FUZZ "Build the libFuzzer targets (clang only)" OFF)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra)

if(VELTOR_SANITIZE)
  # vptr checks misfire on Qt's plugin and meta-object casts across shared libraries.
  set(VELTOR_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize=vptr
      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${VELTOR_SANITIZER_FLAGS})
  add_link_options(${VELTOR_SANITIZER_FLAGS})
endif()

if(VELTOR_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VELTOR_FUZZ needs clang (libFuzzer)")
endif()

# veltor_qt_pch(<target>): precompile the Qt headers that most runtime sources include.
function(veltor_qt_pch target)
  target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/qt_pch.h)
endfunction()

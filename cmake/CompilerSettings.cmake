# Language, code generation and warnings for every target of the project.

set(CMAKE_C_STANDARD 11)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

find_program(CCACHE ccache)
if(CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
      CCACHE_NOHASHDIR=1 ${CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()

# AArch64 compilers fuse multiply-adds unless told not to, and results depend on the unfused order.
# No code reads errno after a maths call, so a square root can be one instruction.
add_compile_options(-ffp-contract=off -fno-math-errno -ffunction-sections -fdata-sections)
add_link_options(LINKER:--gc-sections)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL x86_64)
  # g++'s vectoriser fuses a multiply with an alternating add and subtract into one instruction
  # even with contraction off, so the host would round apart from AArch64: it gets no FMA at all.
  add_compile_options(-march=x86-64-v3 -mno-fma)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
  add_compile_options(-march=armv8-a)
endif()

# The Sanitize build type keeps assertions on.
set(QEL_SANITIZERS "" CACHE STRING "Comma-separated value for -fsanitize")
if(QEL_SANITIZERS)
  add_compile_options(-O1 -g1 -fno-omit-frame-pointer -fsanitize=${QEL_SANITIZERS}
                      -fno-sanitize-recover=all)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${QEL_SANITIZERS})
endif()

# Instruments all code for libFuzzer; only the fuzz targets link its driver.
option(QEL_FUZZ "Build the fuzz targets (clang only)" OFF)
if(QEL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

set(QEL_WARNINGS -Wall -Wextra -Wno-missing-field-initializers -Wimplicit-fallthrough -Wvla -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
  # g++ 12 reports an overlap that cannot happen inside std::string's operator+.
  add_compile_options(-Wno-restrict)
endif()

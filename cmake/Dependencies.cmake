# Third-party code, all from the Debian packages of packages.txt.

find_package(Threads REQUIRED)

# Makes `target` for a header-only library that has `header` in its folder `folder`. The folder is
# linked into the build tree, because a cross compiler must not see the rest of /usr/include.
function(qel_header_library target folder header)
  find_path(${target}_PARENT ${folder}/${header} PATHS /usr/include PATH_SUFFIXES eigen3
            NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(root ${PROJECT_BINARY_DIR}/third_party/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${${target}_PARENT}/${folder} ${root}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${root})
endfunction()

qel_header_library(eigen Eigen Core)
qel_header_library(gemmlowp gemmlowp public/gemmlowp.h)
if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
  qel_header_library(simde simde arm/neon.h)
endif()

if(NOT QEL_LIBRARY_ONLY)
  qel_header_library(stb stb stb_image.h)
  find_file(QEL_SAMPLE_PHOTO grace_hopper.jpg PATHS /usr/share/matplotlib/mpl-data/sample_data
            NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  if(CMAKE_CROSSCOMPILING)
    set(INSTALL_GTEST OFF)
    add_subdirectory(/usr/src/googletest third_party/googletest EXCLUDE_FROM_ALL SYSTEM)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

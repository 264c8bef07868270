# The two kinds of target that folders declare.

# qel_library(<target> SOURCES <file>... DEPS <target>...)
# One folder's code. DEPS names the folders that it may include.
function(qel_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;DEPS")
  add_library(${target} STATIC ${arg_SOURCES})
  target_link_libraries(${target} PUBLIC ${arg_DEPS})
  target_compile_options(${target} PRIVATE ${QEL_WARNINGS})
endfunction()

# qel_test(<target> SOURCES <file>... DEPS <target>... [THREADED])
# One GoogleTest program. The tsan preset builds and runs only those marked THREADED.
function(qel_test target)
  cmake_parse_arguments(PARSE_ARGV 1 arg THREADED "" "SOURCES;DEPS")
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_DEPS} test_support GTest::gmock GTest::gtest_main)
  target_compile_options(${target} PRIVATE ${QEL_WARNINGS} $<$<CONFIG:Release>:-O1>)
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  if(arg_THREADED)
    set_tests_properties(${target} PROPERTIES LABELS threaded)
  elseif(QEL_SANITIZERS STREQUAL thread)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

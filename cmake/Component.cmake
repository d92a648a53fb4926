# trobix_component(NAME <target> [DEPS <targets...>] [LIBS <libraries...>]
#                  [EXCLUDE <subfolders...>])
#
# One static, position-independent library per component folder: every .c and
# .cpp below the folder except the *_test.cpp files and the EXCLUDE subfolders
# (components of their own). The *_test.cpp files form
# one GoogleTest executable, <target>_test, registered once with ctest;
# SHARDS <n> registers it n times instead (<target>_1 .. <target>_n), each
# running its share of the tests, so that a large suite under a slow
# sanitizer spreads over the cores and keeps within the time-out.
#
# COST <seconds>: about how long the suite (each shard) runs in the slowest
# sanitizer build. A fresh tree has no times of an earlier run, and ctest then
# starts the tests in the order they were added; started costliest first, the
# long suites no longer finish alone at the end of a run on few cores.
#
# FOLD_INTO <library> compiles the folder's sources into that library, which
# a folder earlier in the building order defined, and makes <target> a name
# for it: for a folder whose code and the library's call each other.
#
# ROOMS <object libraries...>: the library is made of the objects of these
# rooms (cmake/Rooms.cmake), which hold the folder's sources.
# TESTS_APART leaves the *_test.cpp files to the folder's own CMakeLists.txt,
# which builds them in executables of its own (cmake/RoomTests.cmake).
# trobix_test_build_settings(<target>)
#
# How a test executable is compiled. Its sources build in the unity groups
# cmake/TestUnityGroups.cmake lists (written by cmake/unity_groups.py; a
# source in no group compiles on its own), so that the headers a group
# shares are parsed once. The tests' own code compiles without optimisation
# and with line tables only: what the tests check is the libraries, which
# keep the build's flags, and most of a test file's compile time went into
# optimising and describing GoogleTest's expansions.
function(trobix_test_build_settings target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # Checked C library calls need optimisation (CMakeLists.txt).
  target_compile_options(${target} PRIVATE -O0 -g1 -U_FORTIFY_SOURCE)
endfunction()

# trobix_gtest(NAME <test> TARGET <executable> SOURCES <files...>
#              [LIBS <targets...>] [SHARDS <n>] [COST <seconds>])
#
# One GoogleTest executable of the given test sources, built as
# trobix_test_build_settings says, registered with ctest as <test> or, with
# SHARDS, as <test>_1 .. <test>_n (see trobix_component for SHARDS and COST).
# The names of the ctest tests are left in <test>_TESTS.
function(trobix_gtest)
  cmake_parse_arguments(G "" "NAME;TARGET;SHARDS;COST" "SOURCES;LIBS" ${ARGN})
  add_executable(${G_TARGET} ${G_SOURCES})
  target_link_libraries(${G_TARGET} PRIVATE ${G_LIBS} testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  trobix_test_build_settings(${G_TARGET})
  trobix_gtest_tests(NAME ${G_NAME} TARGET ${G_TARGET} SHARDS "${G_SHARDS}" COST "${G_COST}")
  set(${G_NAME}_TESTS ${${G_NAME}_TESTS} PARENT_SCOPE)
endfunction()

# trobix_gtest_tests(NAME <test> TARGET <executable> [SHARDS <n>] [COST <seconds>])
#
# Registers a GoogleTest executable built elsewhere as trobix_gtest does:
# <test>, or <test>_1 .. <test>_n with SHARDS; the names are left in
# <test>_TESTS.
function(trobix_gtest_tests)
  cmake_parse_arguments(G "" "NAME;TARGET;SHARDS;COST" "" ${ARGN})
  set(tests)
  if(G_SHARDS AND G_SHARDS GREATER 1)
    math(EXPR last "${G_SHARDS} - 1")
    foreach(i RANGE ${last})
      math(EXPR n "${i} + 1")
      add_test(NAME ${G_NAME}_${n} COMMAND ${G_TARGET})
      set_tests_properties(${G_NAME}_${n} PROPERTIES TIMEOUT 600
                           ENVIRONMENT "GTEST_TOTAL_SHARDS=${G_SHARDS};GTEST_SHARD_INDEX=${i}")
      list(APPEND tests ${G_NAME}_${n})
    endforeach()
  else()
    add_test(NAME ${G_NAME} COMMAND ${G_TARGET})
    set_tests_properties(${G_NAME} PROPERTIES TIMEOUT 600)
    set(tests ${G_NAME})
  endif()
  if(G_COST)
    set_tests_properties(${tests} PROPERTIES COST ${G_COST})
  endif()
  set(${G_NAME}_TESTS ${tests} PARENT_SCOPE)
endfunction()

function(trobix_component)
  cmake_parse_arguments(C "TESTS_APART" "NAME;FOLD_INTO;SHARDS;COST" "DEPS;LIBS;TEST_LIBS;EXCLUDE;ROOMS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(lib_sources)
  set(test_sources)
  foreach(sub IN LISTS C_EXCLUDE)
    list(FILTER all_sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
  endforeach()
  foreach(f IN LISTS all_sources)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${f})
    else()
      list(APPEND lib_sources ${f})
    endif()
  endforeach()
  if(C_FOLD_INTO)
    target_sources(${C_FOLD_INTO} PRIVATE ${lib_sources})
    add_library(${C_NAME} INTERFACE)
    target_link_libraries(${C_NAME} INTERFACE ${C_FOLD_INTO} ${C_DEPS} ${C_LIBS})
  elseif(C_ROOMS)
    set(objects)
    foreach(room IN LISTS C_ROOMS)
      list(APPEND objects $<TARGET_OBJECTS:${room}>)
    endforeach()
    add_library(${C_NAME} STATIC ${objects})
    set_target_properties(${C_NAME} PROPERTIES LINKER_LANGUAGE CXX)
    # Linked as interface only, the rooms lend their usage requirements and
    # put their objects in this archive alone.
    target_link_libraries(${C_NAME} INTERFACE ${C_ROOMS})
    target_link_libraries(${C_NAME} PUBLIC ${C_DEPS} ${C_LIBS} Threads::Threads)
  elseif(lib_sources)
    add_library(${C_NAME} STATIC ${lib_sources})
    target_include_directories(${C_NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    # The library's own code may not drop a result code (TROBIX_Types.hpp).
    target_compile_definitions(${C_NAME} PRIVATE TROBIX_CHECK_RESULTS)
    target_link_libraries(${C_NAME} PUBLIC ${C_DEPS} ${C_LIBS} Threads::Threads)
  else()
    add_library(${C_NAME} INTERFACE)
    target_include_directories(${C_NAME} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${C_NAME} INTERFACE ${C_DEPS} ${C_LIBS} Threads::Threads)
  endif()
  if(test_sources AND NOT C_TESTS_APART)
    trobix_gtest(NAME ${C_NAME} TARGET ${C_NAME}_test SOURCES ${test_sources} LIBS ${C_NAME} ${C_TEST_LIBS}
                 SHARDS "${C_SHARDS}" COST "${C_COST}")
  endif()
endfunction()

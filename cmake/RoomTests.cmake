# trobix_room_tests(LIBRARY <target> ROOMS <rooms...> LOOSE_INTO <room> [EVERY <files...>]
#                   [EXCLUDE <subfolders...>] [LIBS <targets...>] [SHARDS <room>=<n>...]
#                   [COSTS <room>=<seconds>...])
#
# The tests of a component whose folder is split into rooms (subfolders), as
# one GoogleTest executable per room: <LIBRARY>_<room>_test holds the
# *_test.cpp files below <room>/ (its fuzz/ folder included), and the room
# LOOSE_INTO also those directly in the component's folder and in its own
# fuzz/ folder. Each links the objects of its room and of the rooms the room
# reaches through its uses (trobix_room_closure, cmake/Rooms.cmake), and
# LIBS, never the whole LIBRARY: a test that needs a room above its own does
# not link, and belongs to the highest room it includes (the rooms' include
# check says so by name first). So one room's tests build and run alone:
#   ninja -C build Interfaces_TROBIX_impl_lob_test
#   ctest --test-dir build -R '^Interfaces_TROBIX_impl_lob'
# and a failing room shows by name. A room's ctest test is <LIBRARY>_<room>,
# or <LIBRARY>_<room>_1 .. _<n> with SHARDS <room>=<n>; COSTS gives a room's
# (each shard's) cost, as COST does for trobix_component. A *_test.cpp file
# in no room fails the configuration, so that no test is left unbuilt;
# EXCLUDE names the subfolders that are components of their own. EVERY names
# loose files (relative to the folder) that every executable holds: what sets
# up the process for each test run, such as a home directory of its own. They
# compile once, into the object library <LIBRARY>_every_test_objects, whose
# objects every executable links.
#
# Left in the caller's scope: <LIBRARY>_ROOM_TEST_TARGETS (the executables)
# and <LIBRARY>_ROOM_TESTS (the ctest tests); the executables are added to
# the global property TROBIX_ROOM_TEST_TARGETS too, for folders defined later
# that give every one of them something (standin/).
function(trobix_room_tests)
  cmake_parse_arguments(R "" "LIBRARY;LOOSE_INTO" "ROOMS;EVERY;EXCLUDE;LIBS;SHARDS;COSTS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE all_tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(sub IN LISTS R_EXCLUDE)
    list(FILTER all_tests EXCLUDE REGEX "^${dir}/${sub}/")
  endforeach()
  file(GLOB loose CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/fuzz/*_test.cpp)
  list(TRANSFORM R_EVERY PREPEND ${dir}/)
  list(REMOVE_ITEM loose ${R_EVERY})
  list(REMOVE_ITEM all_tests ${R_EVERY})
  set(every)
  if(R_EVERY)
    add_library(${R_LIBRARY}_every_test_objects OBJECT ${R_EVERY})
    target_link_libraries(${R_LIBRARY}_every_test_objects PRIVATE testsupport GTest::gtest)
    trobix_test_build_settings(${R_LIBRARY}_every_test_objects)
    set(every $<TARGET_OBJECTS:${R_LIBRARY}_every_test_objects>)
  endif()
  set(targets)
  set(tests)
  foreach(room IN LISTS R_ROOMS)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/${room}/*_test.cpp)
    if(room STREQUAL R_LOOSE_INTO)
      list(APPEND sources ${loose})
    endif()
    list(REMOVE_ITEM all_tests ${sources})
    list(APPEND sources ${every})
    set(shards "")
    set(cost "")
    foreach(entry IN LISTS R_SHARDS)
      if(entry MATCHES "^${room}=([0-9]+)$")
        set(shards ${CMAKE_MATCH_1})
      endif()
    endforeach()
    foreach(entry IN LISTS R_COSTS)
      if(entry MATCHES "^${room}=([0-9]+)$")
        set(cost ${CMAKE_MATCH_1})
      endif()
    endforeach()
    trobix_room_closure(${room} reached)
    trobix_gtest(NAME ${R_LIBRARY}_${room} TARGET ${R_LIBRARY}_${room}_test SOURCES ${sources}
                 LIBS ${reached} ${R_LIBS} SHARDS "${shards}" COST "${cost}")
    list(APPEND targets ${R_LIBRARY}_${room}_test)
    list(APPEND tests ${${R_LIBRARY}_${room}_TESTS})
  endforeach()
  if(all_tests)
    list(JOIN all_tests "\n  " unplaced)
    message(FATAL_ERROR "trobix_room_tests: test files in no room of ${R_LIBRARY}:\n  ${unplaced}")
  endif()
  set_property(GLOBAL APPEND PROPERTY TROBIX_ROOM_TEST_TARGETS ${targets})
  set(${R_LIBRARY}_ROOM_TEST_TARGETS ${targets} PARENT_SCOPE)
  set(${R_LIBRARY}_ROOM_TESTS ${tests} PARENT_SCOPE)
endfunction()

# The rooms of a library: folders of one library, each compiled as an object
# library of its own that names the rooms and the outside libraries it may use.
#
# trobix_room(NAME <room> [USES <rooms...>] [OUTSIDE <libraries...>] [DEPS <targets...>])
#   Called from the room's CMakeLists.txt, which the library's folder reads
#   with include() rather than add_subdirectory(): the source properties that
#   folder sets (version texts, unity groups) are scoped to its directory and
#   must reach the rooms' targets. The target is <library>_<room>, where
#   <library> is TROBIX_ROOMS_OF (set by the library's folder); its sources are
#   the room folder's .c and .cpp files, tests (*_test.cpp) aside. USES names
#   rooms declared before it, so the rooms go bottom-up and a cycle cannot be
#   declared at all. OUTSIDE names the libraries outside the library whose
#   headers the room includes, each one of TROBIX_ROOMS_OUTSIDE (set by the
#   library's folder); the room links those and the rooms it uses, nothing
#   else. DEPS links further targets that are no library of ours (system ones).
#
# trobix_room(NAME <room> TARGET <target> [OUTSIDE <libraries...>])
#   A room that is a library of its own, declared elsewhere before.
#
# trobix_room_closure(<room> <variable>)
#   Leaves in <variable> the targets of the room and of every room it reaches
#   through its uses: what the room's objects need to link.
#
# trobix_rooms_check(<library> [SHARED <folders...>] [TESTS <folders...>] [LOOSE <room>]
#                    [ALLOW <"file -> header">...])
#   Writes the table of the rooms (folder, uses, outside libraries, the
#   include directories of each room's target, the folder of each outside
#   library) and a build step every room's target waits for:
#   cmake/check_rooms.py resolves each include line of each room's sources
#   and headers as the compiler does, and fails on a header that lives in a
#   room the room does not use or in an outside library it does not declare;
#   and on a header of a room that a room's tests (test files, test support
#   headers, fuzz/ folders) include although the room does not reach it
#   through its uses. SHARED names folders every room may include (the
#   library's public headers); TESTS the test support every room's tests may
#   include, whose own includes count as the including test's; LOOSE the room
#   whose tests the test files outside every room folder are. ALLOW lists
#   include lines still crossing a room boundary they may not, each let
#   through by name until it is gone. A
#   second step, part of the default (all) build, reads the symbols of the
#   rooms' compiled objects (cmake/check_room_symbols.py) and fails on a symbol
#   a room needs that only a room it does not use defines.

function(trobix_room)
  cmake_parse_arguments(R "" "NAME;TARGET" "USES;OUTSIDE;DEPS" ${ARGN})
  set(library ${TROBIX_ROOMS_OF})
  get_property(declared DIRECTORY PROPERTY TROBIX_ROOMS)
  if(R_NAME IN_LIST declared)
    message(FATAL_ERROR "Room ${R_NAME} of ${library} is declared twice")
  endif()
  set(use_targets)
  foreach(use IN LISTS R_USES)
    if(NOT use IN_LIST declared)
      message(FATAL_ERROR "Room ${R_NAME} of ${library} uses ${use}, which is not declared before it: "
                          "rooms are declared bottom-up, a room uses only rooms below it, "
                          "and rooms that use each other cannot be declared")
    endif()
    get_property(use_target DIRECTORY PROPERTY TROBIX_ROOM_TARGET_${use})
    list(APPEND use_targets ${use_target})
  endforeach()
  foreach(outside IN LISTS R_OUTSIDE)
    if(NOT outside IN_LIST TROBIX_ROOMS_OUTSIDE)
      message(FATAL_ERROR "Room ${R_NAME} of ${library} declares ${outside}, which is not one of the outside "
                          "libraries of ${library} (TROBIX_ROOMS_OUTSIDE: ${TROBIX_ROOMS_OUTSIDE})")
    endif()
  endforeach()
  if(R_TARGET)
    set(target ${R_TARGET})
  else()
    set(target ${library}_${R_NAME})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.c)
    list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
    add_library(${target} OBJECT ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    # The library's own code may not drop a result code (TROBIX_Types.hpp).
    target_compile_definitions(${target} PRIVATE TROBIX_CHECK_RESULTS)
    target_link_libraries(${target} PUBLIC ${use_targets} ${R_OUTSIDE} ${R_DEPS} Threads::Threads)
    set_property(DIRECTORY APPEND PROPERTY TROBIX_ROOM_OBJECT_TARGETS ${target})
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_LIST_DIR} NAME)
  if(R_TARGET)
    get_target_property(folder_path ${R_TARGET} SOURCE_DIR)
    get_filename_component(folder ${folder_path} NAME)
  endif()
  set_property(DIRECTORY APPEND PROPERTY TROBIX_ROOMS ${R_NAME})
  set_property(DIRECTORY PROPERTY TROBIX_ROOM_TARGET_${R_NAME} ${target})
  set_property(DIRECTORY PROPERTY TROBIX_ROOM_USES_${R_NAME} ${R_USES})
  list(JOIN R_USES " " uses)
  list(JOIN R_OUTSIDE " " outside)
  set_property(DIRECTORY APPEND PROPERTY TROBIX_ROOM_TABLE "room ${R_NAME} ${folder} ${uses}"
               "outside ${R_NAME} ${outside}"
               "include ${R_NAME} $<JOIN:$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>>,|>")
endfunction()

function(trobix_room_closure room variable)
  set(seen ${room})
  set(todo ${room})
  while(todo)
    list(POP_FRONT todo current)
    get_property(uses DIRECTORY PROPERTY TROBIX_ROOM_USES_${current})
    foreach(use IN LISTS uses)
      if(NOT use IN_LIST seen)
        list(APPEND seen ${use})
        list(APPEND todo ${use})
      endif()
    endforeach()
  endwhile()
  set(targets)
  foreach(reached IN LISTS seen)
    get_property(target DIRECTORY PROPERTY TROBIX_ROOM_TARGET_${reached})
    list(APPEND targets ${target})
  endforeach()
  set(${variable} ${targets} PARENT_SCOPE)
endfunction()

function(trobix_rooms_check library)
  cmake_parse_arguments(C "" "LOOSE" "SHARED;TESTS;ALLOW" ${ARGN})
  get_property(rooms DIRECTORY PROPERTY TROBIX_ROOM_TABLE)
  set(table "root ${PROJECT_SOURCE_DIR}/src" ${rooms})
  foreach(outside IN LISTS TROBIX_ROOMS_OUTSIDE)
    get_target_property(outside_folder ${outside} SOURCE_DIR)
    list(APPEND table "library ${outside} ${outside_folder}")
  endforeach()
  foreach(shared IN LISTS C_SHARED)
    list(APPEND table "shared ${shared}")
  endforeach()
  foreach(tests IN LISTS C_TESTS)
    list(APPEND table "tests ${tests}")
  endforeach()
  if(C_LOOSE)
    list(APPEND table "loose ${C_LOOSE}")
  endif()
  foreach(allowed IN LISTS C_ALLOW)
    list(APPEND table "allow ${allowed}")
  endforeach()
  list(JOIN table "\n" content)
  set(table_file ${CMAKE_CURRENT_BINARY_DIR}/${library}_rooms.txt)
  file(GENERATE OUTPUT ${table_file} CONTENT "${content}\n")
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${library}_rooms.checked)
  add_custom_command(OUTPUT ${stamp}
                     COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_rooms.py
                             ${CMAKE_CURRENT_SOURCE_DIR} ${table_file}
                     COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
                     DEPENDS ${PROJECT_SOURCE_DIR}/cmake/check_rooms.py ${PROJECT_SOURCE_DIR}/cmake/check_room_symbols.py
                             ${table_file} ${inputs}
                     COMMENT "Checking the includes of the rooms of ${library}")
  add_custom_target(${library}_rooms DEPENDS ${stamp})
  get_property(targets DIRECTORY PROPERTY TROBIX_ROOM_OBJECT_TARGETS)
  foreach(target IN LISTS targets)
    add_dependencies(${target} ${library}_rooms)
  endforeach()

  # The symbols: a room's compiled objects may need only what the room and
  # the rooms it uses define (cmake/check_room_symbols.py), which catches a
  # use through a declaration in a lower room whose definition is higher up.
  if(NOT CMAKE_NM)
    message(FATAL_ERROR "The rooms' symbol check needs a symbol lister (nm, from binutils); none was found.")
  endif()
  get_property(room_names DIRECTORY PROPERTY TROBIX_ROOMS)
  set(room_targets)
  set(listing)
  set(object_inputs)
  foreach(room IN LISTS room_names)
    get_property(target DIRECTORY PROPERTY TROBIX_ROOM_TARGET_${room})
    list(APPEND room_targets ${target})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "OBJECT_LIBRARY")
      set(files "$<TARGET_OBJECTS:${target}>")
    else()
      set(files "$<TARGET_FILE:${target}>")
    endif()
    list(APPEND listing "objects ${room} ${files}")
    list(APPEND object_inputs "${files}")
  endforeach()
  list(JOIN listing "\n" listing_content)
  set(objects_file ${CMAKE_CURRENT_BINARY_DIR}/${library}_room_objects.txt)
  file(GENERATE OUTPUT ${objects_file} CONTENT "${listing_content}\n")
  set(symbols_stamp ${CMAKE_CURRENT_BINARY_DIR}/${library}_room_symbols.checked)
  add_custom_command(OUTPUT ${symbols_stamp}
                     COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_room_symbols.py
                             ${table_file} ${objects_file} ${CMAKE_NM}
                     COMMAND ${CMAKE_COMMAND} -E touch ${symbols_stamp}
                     DEPENDS ${PROJECT_SOURCE_DIR}/cmake/check_room_symbols.py ${table_file} ${objects_file}
                             ${object_inputs}
                     COMMENT "Checking the symbols the rooms of ${library} use"
                     COMMAND_EXPAND_LISTS)
  add_custom_target(${library}_room_symbols ALL DEPENDS ${symbols_stamp})
  # File dependencies on objects do not order the step after the targets
  # that make them under every generator.
  add_dependencies(${library}_room_symbols ${room_targets})
endfunction()

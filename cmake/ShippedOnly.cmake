# -DTROBIX_TESTS=OFF: the build's default target makes only what ships (the
# library, the module and the test server, with what they link); every other
# target (tests, benchmarks, samples, stand-ins, fuzzers) is still defined and
# builds when named.
function(trobix_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    trobix_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

trobix_targets_below(${PROJECT_SOURCE_DIR} TROBIX_ALL_TARGETS)
list(REMOVE_ITEM TROBIX_ALL_TARGETS trobix voredede voredede_stub trobix_testserver)
foreach(target IN LISTS TROBIX_ALL_TARGETS)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endforeach()

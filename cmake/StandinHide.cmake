# trobix_standin_hide(TARGET symbol...): the symbols stay local to the
# shared library TARGET (a linker version script), so that a loader's dlsym
# does not find them, as if the library lacked them. For the test stand-ins,
# whose variants share one compile and differ in the entries they lack.
# A data object's AddressSanitizer ODR indicator goes with it (the GNU
# compiler names it __odr_asan.<name>, clang __odr_asan_gen_<name>): no
# library that lacks the object exports that.
function(trobix_standin_hide TARGET)
  set(names)
  foreach(name ${ARGN})
    list(APPEND names ${name} __odr_asan.${name} __odr_asan_gen_${name})
  endforeach()
  list(JOIN names "; " hidden)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}.map)
  file(CONFIGURE OUTPUT ${script} CONTENT "{ local: ${hidden}; };\n")
  target_link_options(${TARGET} PRIVATE -Wl,--version-script=${script})
  set_property(TARGET ${TARGET} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

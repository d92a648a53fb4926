# Named locales for the tests, compiled once into the build tree by a CTest
# fixture. The machine needs only the locale sources and localedef (Debian's
# "locales" package); tests that use them run with LOCPATH pointing here and
# fail, not skip, when the fixture could not build them.
#
#   trobix_use_test_locales(<test> [<executable target>])
# makes <test> require the fixture and run with LOCPATH set; the target, when
# given, also learns the directory as TROBIX_TEST_LOCALE_DIR.
set(TROBIX_TEST_LOCALE_DIR ${CMAKE_BINARY_DIR}/test-locales)
# source,charmap,name entries separated by "|"
set(TROBIX_TEST_LOCALES
    "de_DE,UTF-8,de_DE.UTF-8|fr_FR,UTF-8,fr_FR.UTF-8|en_US,ISO-8859-1,en_US.ISO-8859-1|zh_TW,BIG5,zh_TW.BIG5|de_DE,ISO-8859-1,de_DE.ISO-8859-1")

if(NOT TEST trobix_test_locales)
  find_program(TROBIX_LOCALEDEF localedef)
  add_test(NAME trobix_test_locales
           COMMAND ${CMAKE_COMMAND} -DLOCALEDEF=${TROBIX_LOCALEDEF} -DDIR=${TROBIX_TEST_LOCALE_DIR}
                   "-DLOCALES=${TROBIX_TEST_LOCALES}" -P ${PROJECT_SOURCE_DIR}/cmake/BuildTestLocales.cmake)
  set_tests_properties(trobix_test_locales PROPERTIES FIXTURES_SETUP trobix_test_locales TIMEOUT 300)
endif()

function(trobix_use_test_locales test)
  set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED trobix_test_locales
                       ENVIRONMENT "LOCPATH=${TROBIX_TEST_LOCALE_DIR}")
  if(ARGC GREATER 1)
    target_compile_definitions(${ARGV1} PRIVATE TROBIX_TEST_LOCALE_DIR="${TROBIX_TEST_LOCALE_DIR}")
  endif()
endfunction()

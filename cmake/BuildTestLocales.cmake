# cmake -DLOCALEDEF=<localedef> -DDIR=<dir> -DLOCALES=<source,charmap,name|...> -P BuildTestLocales.cmake
# Compiles each locale into DIR/<name> unless it is there already.
if(NOT LOCALEDEF)
  message(FATAL_ERROR "localedef not found: install the locales package (./dev)")
endif()
file(MAKE_DIRECTORY ${DIR})
string(REPLACE "|" ";" locales "${LOCALES}")
foreach(spec IN LISTS locales)
  string(REPLACE "," ";" spec "${spec}")
  list(GET spec 0 source)
  list(GET spec 1 charmap)
  list(GET spec 2 name)
  if(EXISTS ${DIR}/${name}/LC_CTYPE)
    continue()
  endif()
  # -c writes the locale despite warnings but then exits with 1; what counts
  # is the written locale.
  execute_process(COMMAND ${LOCALEDEF} -c -i ${source} -f ${charmap} ${DIR}/${name}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT EXISTS ${DIR}/${name}/LC_CTYPE)
    message(FATAL_ERROR "localedef could not build ${name} (${rc}): ${err}")
  endif()
endforeach()

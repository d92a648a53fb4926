# trobix_fuzzers(COMPONENT <target> NAMES <names...> [DEPS <targets...>])
#
# libFuzzer targets of one component, built only with -DTROBIX_FUZZ=ON under
# clang (the top CMakeLists.txt builds everything under ASan and UBSan then,
# with the coverage instrumentation the fuzzers follow). Called from the
# component's fuzz/ folder: <name>_fuzz.cc there is the entry of
# <COMPONENT>_<name>_fuzz, linked to the component, and corpus/<name>/ holds
# its seeds; DEPS are the libraries they need besides. fuzzers.list in the
# build folder names each fuzzer with its seed folder, one a line, for
# ./dev test:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTROBIX_FUZZ=ON
#   cmake --build build-fuzz --target fuzzers
#   build-fuzz/<folder>/<target> -max_total_time=60 <copy of corpus/<name>>
function(trobix_fuzzers)
  if(NOT TROBIX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "COMPONENT" "NAMES;DEPS" ${ARGN})
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  set(list "")
  foreach(name IN LISTS F_NAMES)
    set(target ${F_COMPONENT}_${name}_fuzz)
    add_executable(${target} ${name}_fuzz.cc)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PRIVATE ${F_COMPONENT} ${F_DEPS} Threads::Threads)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    add_dependencies(fuzzers ${target})
    string(APPEND list "$<TARGET_FILE:${target}> ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/fuzzers.list CONTENT "${list}")
endfunction()

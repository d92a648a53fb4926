# cmake -DFILE=<ELF file> -DRUNPATH=<run path> -P SetRunpath.cmake
# Replaces the file's run path (setup.py: the wheel's module finds only what
# lies beside it).
if(NOT FILE OR NOT DEFINED RUNPATH)
  message(FATAL_ERROR "usage: cmake -DFILE=<file> -DRUNPATH=<path> -P SetRunpath.cmake")
endif()
file(RPATH_SET FILE "${FILE}" NEW_RPATH "${RUNPATH}")

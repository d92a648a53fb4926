# What `cmake --install build --prefix DIR` puts under DIR, in three
# components, and the Debian packages `cpack -G DEB` makes of them:
#   runtime  lib/libtrobix.so.MAJOR.MINOR.PATCH and its SONAME link  (libtrobix1)
#   dev      include/TROBIX*.hpp, the link libtrobix.so, the CMake package
#            (find_package(trobix) gives trobix::trobix) and trobix.pc     (libtrobix-dev)
#   python   the module voredede with its type stub                     (python3-voredede)
#   testserver  bin/trobix-testserver, the loopback test server          (trobix-testserver)
# Nothing else of the tree is installed: the tests and the stand-ins are
# tools of this build only.
include(CMakePackageConfigHelpers)

# Folders the install and the packages make are 0755 whatever the builder's
# umask: dpkg creates them as the package holds them, and a folder others
# may write lets them replace what find_package runs.
set(TROBIX_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${TROBIX_DIRECTORY_PERMISSIONS})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${TROBIX_DIRECTORY_PERMISSIONS})

set(TROBIX_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/trobix)

install(TARGETS trobix EXPORT trobixTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/include/TROBIX.hpp
              ${PROJECT_SOURCE_DIR}/src/Interfaces/TROBIX/include/TROBIX_Types.hpp
              ${PROJECT_BINARY_DIR}/src/Interfaces/TROBIX/include/TROBIX_Version.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(EXPORT trobixTargets NAMESPACE trobix:: DESTINATION ${TROBIX_CMAKE_INSTALL_DIR} COMPONENT dev)
configure_file(${CMAKE_CURRENT_LIST_DIR}/trobixConfig.cmake.in ${PROJECT_BINARY_DIR}/trobixConfig.cmake @ONLY)
# A program built against 1.x runs with any later 1.x (the SONAME is the major).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/trobixConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/trobixConfig.cmake ${PROJECT_BINARY_DIR}/trobixConfigVersion.cmake
        DESTINATION ${TROBIX_CMAKE_INSTALL_DIR} COMPONENT dev)

# trobix.pc names the prefix the install goes to (cmake --install --prefix,
# or the packages' /usr), written when the install runs: a user's compiler
# sees plain folders (-I/usr/include), not a path climbing out of pkgconfig/.
# A relative prefix is where the files go, the folder cmake --install runs
# in (the install script's current source folder): pkg-config is read from
# anywhere, so the file names it whole.
install(CODE "
  set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  cmake_path(ABSOLUTE_PATH CMAKE_INSTALL_PREFIX NORMALIZE OUTPUT_VARIABLE TROBIX_PC_PREFIX)
  if(TROBIX_PC_PREFIX MATCHES \"^(.+)/$\")
    set(TROBIX_PC_PREFIX \"\${CMAKE_MATCH_1}\")
  endif()
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/trobix.pc.in\" \"${PROJECT_BINARY_DIR}/trobix.pc\" @ONLY)
" COMPONENT dev)
install(FILES ${PROJECT_BINARY_DIR}/trobix.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# The test server under the name users type; stripped as the targets are
# when the install strips.
install(PROGRAMS $<TARGET_FILE:trobix_testserver> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME trobix-testserver
        COMPONENT testserver)
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/trobix-testserver\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT testserver)

# Debian packages: one a component, installed under /usr.
set(CPACK_PACKAGE_NAME trobix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "trobix developers <trobix@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Client library of the distributed relational database")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL runtime dev python testserver)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian ships libraries without their line tables.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtrobix${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtrobix-dev)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-voredede)
set(CPACK_DEBIAN_TESTSERVER_PACKAGE_NAME trobix-testserver)
set(CPACK_DEBIAN_TESTSERVER_PACKAGE_SECTION database)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Client library of the distributed relational database (libtrobix.so)")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Headers, CMake package and pkg-config file of libtrobix")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Python 3 database module voredede over libtrobix")
set(CPACK_COMPONENT_TESTSERVER_DESCRIPTION "Loopback test server for libtrobix and voredede (trobix-testserver)")
# The C and C++ runtimes the library needs, as dpkg-shlibdeps reads them
# from the files; the packages over it need this very version of it.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TESTSERVER_PACKAGE_SHLIBDEPS ON)
set(TROBIX_RUNTIME_DEPENDS "libtrobix${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${TROBIX_RUNTIME_DEPENDS}")
# The module is built for one python3 version (its file name says which).
find_package(Python3 COMPONENTS Interpreter)
math(EXPR TROBIX_PYTHON_NEXT_MINOR "${Python3_VERSION_MINOR} + 1")
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "${TROBIX_RUNTIME_DEPENDS}, python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}~), python3 (<< ${Python3_VERSION_MAJOR}.${TROBIX_PYTHON_NEXT_MINOR}~)")
# The library opens libssl and the GSS-API library at run time when a
# connection asks for TLS or Kerberos.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SUGGESTS "libssl3, libgssapi-krb5-2")
include(CPack)

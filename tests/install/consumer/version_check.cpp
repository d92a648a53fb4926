// The version a program is compiled against (TROBIX_Version.hpp) is the
// version of the library it runs with, and of the CMake package it found.
#include <TROBIX.hpp>
#include <TROBIX_Version.hpp>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const char* library = TROBIX::TROBIX_Environment::getLibraryVersion();
  const std::string expected = std::string("libTROBIXZYR ") + TROBIX_VERSION_STRING + " Build ";
  bool ok = library != nullptr && std::strncmp(library, expected.c_str(), expected.size()) == 0;
  // The package version CMake found, when the build passes it.
  if (argc > 1) ok = ok && std::strcmp(argv[1], TROBIX_VERSION_STRING) == 0;
  std::printf("header %s (%d), library %s: %s\n", TROBIX_VERSION_STRING, TROBIX_VERSION_NUMBER,
              library != nullptr ? library : "(none)", ok ? "same" : "DIFFERENT");
  return ok ? 0 : 1;
}

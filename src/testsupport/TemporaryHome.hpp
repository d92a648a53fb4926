#pragma once
// A home directory of its own for a test of code that finds the user store
// directory: a fresh directory under /tmp stands in for the password
// database's answer while the object lives, and is removed with everything
// in it afterwards. Header-only; for tests only. One at a time.

#include <stdlib.h>
#include <sys/types.h>

#include <string>

#include "Interfaces/SecureStore/impl/SecureStore.hpp"

namespace TROBIX {
namespace testsupport {

class TemporaryHome {
 public:
  TemporaryHome() {
    char tmpl[] = "/tmp/trobix-home-XXXXXX";
    if (::mkdtemp(tmpl) != nullptr) path() = tmpl;
    SecureStore::UserProfile::setHomeDirectoryLookup(&lookup);
  }
  ~TemporaryHome() {
    SecureStore::UserProfile::setHomeDirectoryLookup(nullptr);
    if (!path().empty()) {
      const std::string cmd = "chmod -R u+rwx '" + path() + "' && rm -rf '" + path() + "'";
      if (::system(cmd.c_str()) != 0) {
        // Leftovers under /tmp are harmless.
      }
    }
    path().clear();
  }
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

  const std::string& home() const { return path(); }

 private:
  static std::string& path() {
    static std::string p;
    return p;
  }
  static const char* lookup(uid_t) { return path().empty() ? nullptr : path().c_str(); }
};

}  // namespace testsupport
}  // namespace TROBIX

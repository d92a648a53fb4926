#pragma once
// A home directory of its own for a test of code that finds the user store
// directory: a fresh directory under /tmp stands in for the password
// database's answer while the object lives, and is removed with everything
// in it afterwards. Objects nest (an executable-wide one, a test's own
// inside it); the innermost answers. Header-only; for tests only; made and
// destroyed on one thread.

#include <stdlib.h>
#include <sys/types.h>

#include <string>

#include "Interfaces/SecureStore/impl/SecureStore.hpp"

namespace TROBIX {
namespace testsupport {

class TemporaryHome {
 public:
  TemporaryHome() : m_previous(path()) {
    char tmpl[] = "/tmp/trobix-home-XXXXXX";
    m_home = ::mkdtemp(tmpl) != nullptr ? tmpl : "";
    path() = m_home;
    SecureStore::UserProfile::setHomeDirectoryLookup(&lookup);
  }
  ~TemporaryHome() {
    path() = m_previous;
    if (m_previous.empty()) SecureStore::UserProfile::setHomeDirectoryLookup(nullptr);
    if (!m_home.empty()) {
      const std::string cmd = "chmod -R u+rwx '" + m_home + "' && rm -rf '" + m_home + "'";
      if (::system(cmd.c_str()) != 0) {
        // Leftovers under /tmp are harmless.
      }
    }
  }
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

  const std::string& home() const { return m_home; }

 private:
  static std::string& path() {
    static std::string p;
    return p;
  }
  static const char* lookup(uid_t) { return path().empty() ? nullptr : path().c_str(); }

  std::string m_previous;
  std::string m_home;
};

}  // namespace testsupport
}  // namespace TROBIX

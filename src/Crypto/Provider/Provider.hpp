#pragma once
// Crypto::Provider::Provider: the process's default crypto provider, the
// source of cryptographically random bytes for session cookies and of the
// certificate services of the X.509 logon. This build loads no provider:
// getInstance answers null until a provider loader installs one with
// setInstance. The slot is read and written atomically; the installed
// provider must outlive its installation.

#include <cstddef>

namespace Crypto {
namespace Provider {

class Provider {
 public:
  Provider() = default;
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  virtual ~Provider();

  // The default provider, or null when none is loaded.
  static Provider* getInstance();
  // Installs provider as the default (null removes it); not owned.
  static void setInstance(Provider* provider);

  // Fills count bytes with cryptographically random bytes; a failure is
  // raised as the provider's exception.
  virtual void getRandomBytes(void* buffer, std::size_t count) = 0;
};

}  // namespace Provider
}  // namespace Crypto

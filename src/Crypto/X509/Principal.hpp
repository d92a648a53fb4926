#pragma once
// Crypto::X509::Principal: a distinguished name of a certificate (subject or
// issuer) as its provider holds it. Reference counted; travels in
// PrincipalHndl. Two principals compare only when they come from the same
// provider.

#include "Crypto/Provider/Type.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/handle.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"

namespace Crypto {
namespace X509 {

class Principal : public viz::allocated_refcounted {
 public:
  explicit Principal(viz::allocator& allocator) : viz::allocated_refcounted(allocator) {}

  virtual Provider::Type getType() const = 0;
  // The name as one line of text.
  virtual void getName(viz::string& name) const = 0;
  // The common name in a new string made with `allocator`; a principal
  // without one answers a null pointer or an empty string (callers accept
  // both).
  virtual viz::smart_ptr<viz::string> getCommonName(viz::allocator& allocator) const = 0;
  // The provider's own name object.
  virtual void* getHandle() const = 0;
  virtual bool operator==(const Principal& other) const = 0;
};

typedef viz::smartptr_handle<Principal> PrincipalHndl;

}  // namespace X509
}  // namespace Crypto

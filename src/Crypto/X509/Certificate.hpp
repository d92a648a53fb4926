#pragma once
// Crypto::X509::Certificate: an X.509 certificate as one provider holds it.
// Reference counted; travels in CertificateHndl. Getters that return a
// handle answer an empty handle (no exception) when the library cannot
// deliver the object; text getters write into the caller's string and may
// leave it untouched when the value is missing, so a caller that must tell
// the two apart clears the string first.

#include <cstddef>
#include <cstdint>

#include "Crypto/Provider/Type.hpp"
#include "Crypto/X509/Key.hpp"
#include "Crypto/X509/Principal.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/handle.hpp"
#include "viz/base/string.hpp"
#include "viz/base/vector.hpp"

namespace Crypto {
class Buffer;

namespace X509 {

class Certificate : public viz::allocated_refcounted {
 public:
  explicit Certificate(viz::allocator& allocator) : viz::allocated_refcounted(allocator) {}

  virtual Provider::Type getType() const = 0;
  // A named attribute as text or bytes; the base leaves the value as it was.
  virtual void getAttribute(viz::string& value, const char* name) const;
  virtual void getHexAttribute(Crypto::Buffer& value, const char* name) const;
  virtual PrincipalHndl getSubject() const = 0;
  virtual PrincipalHndl getIssuer() const = 0;
  virtual PublicKeyHndl getPublicKey() const = 0;
  virtual void getSerialNo(viz::string& text) const = 0;
  // The base leaves the text as it was.
  virtual void getAll(viz::string& text) const;
  virtual void getValidity(viz::string& text) const = 0;
  virtual std::uint64_t getValidFrom() const = 0;
  virtual std::uint64_t getValidTo() const = 0;
  virtual void getAlgorithm(viz::string& text) const = 0;
  virtual void getFingerprint(viz::string& text) const = 0;
  // Empties `names` (without freeing what it held), then appends one new
  // zero-terminated copy per DNS name of the subject-alternative-name
  // extension, allocated from `allocator`; the caller frees each with it.
  virtual void getDNSNames(viz::allocator& allocator, viz::vector<char*>& names) const = 0;
  // One IP address entry of the subject-alternative-name extension: its 4
  // (IPv4) or 16 (IPv6) bytes in network order.
  struct AddressEntry {
    unsigned char bytes[16];
    std::size_t length;
  };
  // The entry an IPv4 or IPv6 address in text form ("127.0.0.1", "::1")
  // stands for; false, leaving `entry` undefined, for any other text.
  static bool parseAddressEntry(const char* text, AddressEntry& entry);
  // Empties `addresses`, then appends each IP address entry of the
  // subject-alternative-name extension, in certificate order; an entry of
  // any other length names no address and is left out. The base appends
  // none: a library that does not show address entries.
  virtual void getAddressEntries(viz::vector<AddressEntry>& addresses) const;
  virtual void getASN1Encoded(Crypto::Buffer& der) const = 0;
  virtual void getB64Encoded(viz::string& text) const = 0;
};

typedef viz::smartptr_handle<Certificate> CertificateHndl;

}  // namespace X509
}  // namespace Crypto

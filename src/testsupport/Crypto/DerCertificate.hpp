#pragma once
// Certificates in DER put together from their elements, for tests of code
// that reads a certificate's frame and extensions: the names, key and
// signature are placeholders, nothing here signs or could be verified.

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace testsupport {
namespace der {

using Bytes = std::vector<unsigned char>;

// Tag, length (short or long form as DER asks), contents.
inline Bytes tlv(unsigned char tag, const Bytes& content) {
  Bytes out{tag};
  const std::size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<unsigned char>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<unsigned char>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes sequence(std::initializer_list<Bytes> items) { return tlv(0x30, cat(items)); }

// Object identifiers as contents octets.
const Bytes kBasicConstraints = {0x55, 0x1D, 0x13};
const Bytes kKeyUsage = {0x55, 0x1D, 0x0F};
const Bytes kExtKeyUsage = {0x55, 0x1D, 0x25};
const Bytes kSubjectKeyId = {0x55, 0x1D, 0x0E};
const Bytes kServerAuth = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x01};
const Bytes kClientAuth = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x02};
const Bytes kCodeSigning = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x03};
const Bytes kAnyExtendedKeyUsage = {0x55, 0x1D, 0x25, 0x00};

// Extension ::= SEQUENCE { extnID, critical (only when true), extnValue }
inline Bytes extension(const Bytes& oid, const Bytes& value, bool critical = false) {
  return tlv(0x30, cat({tlv(0x06, oid), critical ? Bytes{0x01, 0x01, 0xFF} : Bytes(), tlv(0x04, value)}));
}
inline Bytes basicConstraints(bool ca) {
  return extension(kBasicConstraints, ca ? sequence({{0x01, 0x01, 0xFF}}) : sequence({}), true);
}
// The first byte of the bit string (bit 0 is 0x80).
inline Bytes keyUsage(unsigned char bits) { return extension(kKeyUsage, {0x03, 0x02, 0x00, bits}, true); }
inline Bytes extKeyUsage(std::initializer_list<Bytes> purposes) {
  Bytes list;
  for (const Bytes& p : purposes) {
    const Bytes oid = tlv(0x06, p);
    list.insert(list.end(), oid.begin(), oid.end());
  }
  return extension(kExtKeyUsage, tlv(0x30, list));
}

const Bytes kIssuer = {0x30, 0x03, 0x31, 0x01, 0x41};
const Bytes kSubject = {0x30, 0x03, 0x31, 0x01, 0x42};

// A certificate of `version` (0: v1, without the version element; 2: v3)
// with `extensions` (none: no [3] element), issued by kIssuer to `subject`.
inline Bytes certificate(const std::vector<Bytes>& extensions, int version = 2, const Bytes& subject = kSubject) {
  Bytes list;
  for (const Bytes& e : extensions) list.insert(list.end(), e.begin(), e.end());
  const Bytes tbs = sequence({version == 0 ? Bytes() : tlv(0xA0, {0x02, 0x01, static_cast<unsigned char>(version)}),
                              {0x02, 0x01, 0x01}, sequence({}), kIssuer, sequence({}), subject, sequence({}),
                              extensions.empty() ? Bytes() : tlv(0xA3, tlv(0x30, list))});
  return sequence({tbs, sequence({}), {0x03, 0x01, 0x00}});
}

}  // namespace der
}  // namespace testsupport

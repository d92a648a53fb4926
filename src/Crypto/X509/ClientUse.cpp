/*
 * Walks a certificate's DER bytes once and decides whether it may serve as a client certificate.
 * The entry points first make sure that one SEQUENCE fills the input, then hand the signed part to
 * readToBeSigned, which steps through its fields in order and gathers what three extensions say.
 * The verdict is drawn only after everything in that part has parsed, so a malformed field
 * outweighs any other answer. Elements and readers point into the caller's bytes without copying,
 * so those must stay in place during the call.
 */
#include "Crypto/X509/ClientUse.hpp"

#include <cstdint>
#include <cstring>

#include "Crypto/Common/Buffer.hpp"
#include "Crypto/X509/Certificate.hpp"

namespace Crypto {
namespace X509 {

namespace {

// Tags of the elements read here (universal, or context-specific in tbs).
constexpr unsigned char kBoolean = 0x01;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kBitString = 0x03;
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kOid = 0x06;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kVersion = 0xA0;          // [0] EXPLICIT
constexpr unsigned char kIssuerUniqueId = 0x81;   // [1] IMPLICIT
constexpr unsigned char kSubjectUniqueId = 0x82;  // [2] IMPLICIT
constexpr unsigned char kExtensions = 0xA3;       // [3] EXPLICIT

// Contents octets of the object identifiers.
const unsigned char kBasicConstraints[] = {0x55, 0x1D, 0x13};                        // 2.5.29.19
const unsigned char kKeyUsage[] = {0x55, 0x1D, 0x0F};                                // 2.5.29.15
const unsigned char kExtKeyUsage[] = {0x55, 0x1D, 0x25};                             // 2.5.29.37
const unsigned char kClientAuth[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x02};  // 1.3.6.1.5.5.7.3.2

// Key usage bits, in the first byte after the unused-bits count.
constexpr unsigned char kDigitalSignature = 0x80;  // bit 0
constexpr unsigned char kKeyAgreement = 0x08;      // bit 4
constexpr unsigned char kKeyCertSign = 0x04;       // bit 5

// The encoded number counts from zero: 0 is version 1 and 2 is version 3.
constexpr long kVersion3 = 2;

// One element: its tag and contents.
struct Element {
  unsigned char tag = 0;
  const unsigned char* content = nullptr;
  std::size_t length = 0;

  // The length is compared first, so memcmp never reads beyond the shorter value.
  bool is(const unsigned char* value, std::size_t size) const {
    return length == size && std::memcmp(content, value, size) == 0;
  }
};

// The elements between two bounds, one after the other.
class Reader {
 public:
  Reader(const unsigned char* begin, std::size_t length) : m_at(begin), m_end(begin + length) {}
  explicit Reader(const Element& e) : Reader(e.content, e.length) {}

  bool atEnd() const { return m_at == m_end; }
  // At the end this gives 0, which is none of the tags looked for here, so tests for optional
  // fields simply fail there.
  unsigned char peekTag() const { return atEnd() ? 0 : *m_at; }

  // The next element; false when it does not fit before the end or uses a
  // form a certificate's DER has no use for (high tag numbers, indefinite
  // length, lengths beyond four octets).
  bool next(Element& out) {
    // For 30 82 01 0A, the second byte announces two length octets: header becomes 4 and length
    // 0x010A, or 266, so at least 270 bytes must be left. Bounds are tested by subtracting from
    // what remains, never by adding an unchecked length to a pointer, which could overflow. The
    // position moves only after all checks pass.
    const std::size_t left = static_cast<std::size_t>(m_end - m_at);
    if (left < 2 || (m_at[0] & 0x1F) == 0x1F) return false;
    std::size_t length = m_at[1];
    std::size_t header = 2;
    if (length & 0x80) {
      const std::size_t octets = length & 0x7F;
      // Four octets are the most that fit a 32-bit size without losing high bits in the shift
      // below.
      if (octets == 0 || octets > 4 || left - 2 < octets) return false;
      length = 0;
      for (std::size_t i = 0; i < octets; ++i) length = length << 8 | m_at[2 + i];
      header += octets;
    }
    if (left - header < length) return false;
    out.tag = m_at[0];
    out.content = m_at + header;
    out.length = length;
    m_at += header + length;
    return true;
  }
  // A wrong tag still consumes the element and overwrites out. Callers therefore give up on false,
  // and look at an optional field with peekTag before reading it.
  bool next(unsigned char tag, Element& out) { return next(out) && out.tag == tag; }

 private:
  const unsigned char* m_at;
  const unsigned char* m_end;
};

// What the extensions read here say.
struct Extensions {
  // The three presence flags serve twice: they expose a repeated extension, and they separate an
  // absent extension, which restricts nothing, from one that is present but lacks the needed
  // value.
  bool basicConstraints = false;
  bool keyUsage = false;
  bool extKeyUsage = false;
  bool ca = false;
  unsigned char usageBits = 0;  // first byte of key usage
  bool clientAuth = false;
};

// BasicConstraints ::= SEQUENCE { cA BOOLEAN DEFAULT FALSE, pathLenConstraint INTEGER OPTIONAL }
bool readBasicConstraints(Reader value, Extensions& x) {
  Element constraints;
  // The reader is passed by value, so the caller's position does not move. Contents 30 03 01 01 FF
  // set ca, while an empty sequence, 30 00, is valid and leaves it false.
  if (!value.next(kSequence, constraints) || !value.atEnd()) return false;
  Reader fields(constraints);
  Element e;
  if (fields.peekTag() == kBoolean) {
    if (!fields.next(e) || e.length != 1) return false;
    x.ca = e.content[0] != 0;
  }
  if (fields.peekTag() == kInteger && !fields.next(e)) return false;
  return fields.atEnd();
}

// KeyUsage ::= BIT STRING
bool readKeyUsage(Reader value, Extensions& x) {
  Element bits;
  // The first content byte counts the unused bits of the last byte, hence 0 to 7. In 03 02 05 A0
  // it is 5, and usageBits becomes A0, which includes digital signature (80). The length test must
  // come before content is read.
  if (!value.next(kBitString, bits) || !value.atEnd() || bits.length == 0 || bits.content[0] > 7) return false;
  x.usageBits = bits.length > 1 ? bits.content[1] : 0;
  return true;
}

// ExtKeyUsageSyntax ::= SEQUENCE SIZE (1..MAX) OF KeyPurposeId
bool readExtKeyUsage(Reader value, Extensions& x) {
  Element purposes;
  if (!value.next(kSequence, purposes) || !value.atEnd()) return false;
  Reader list(purposes);
  Element purpose;
  // One matching purpose is enough, and others beside it do no harm. An empty list leaves
  // clientAuth false while the extension counts as present, so it ends as OtherPurposes.
  while (!list.atEnd()) {
    if (!list.next(kOid, purpose)) return false;
    if (purpose.is(kClientAuth, sizeof kClientAuth)) x.clientAuth = true;
  }
  return true;
}

// Extension ::= SEQUENCE { extnID OID, critical BOOLEAN DEFAULT FALSE, extnValue OCTET STRING }
bool readExtension(const Element& extension, Extensions& x) {
  Reader fields(extension);
  Element id;
  Element e;
  if (!fields.next(kOid, id)) return false;
  // The critical flag is stepped over and not kept; it has no influence on the result.
  if (fields.peekTag() == kBoolean && !fields.next(e)) return false;
  Element value;
  if (!fields.next(kOctetString, value) || !fields.atEnd()) return false;
  // Marks an extension as seen and fails on its second appearance. It stands left of && below, so
  // a repeated extension is refused before its value can change what the first one set.
  const auto once = [](bool& seen) {
    if (seen) return false;
    seen = true;
    return true;
  };
  if (id.is(kBasicConstraints, sizeof kBasicConstraints))
    return once(x.basicConstraints) && readBasicConstraints(Reader(value), x);
  if (id.is(kKeyUsage, sizeof kKeyUsage)) return once(x.keyUsage) && readKeyUsage(Reader(value), x);
  if (id.is(kExtKeyUsage, sizeof kExtKeyUsage)) return once(x.extKeyUsage) && readExtKeyUsage(Reader(value), x);
  return true;
}

// TBSCertificate ::= SEQUENCE { [0] version, serialNumber, signature, issuer,
//   validity, subject, subjectPublicKeyInfo, [1] issuerUniqueID, [2]
//   subjectUniqueID, [3] extensions }
ClientUse readToBeSigned(const Element& tbs) {
  Reader fields(tbs);
  long version = 0;
  Element e;
  if (fields.peekTag() == kVersion) {
    Element wrapped;
    if (!fields.next(e)) return ClientUse::Malformed;
    Reader inner(e);
    // The version is an INTEGER inside its own wrapper: A0 03 02 01 02 gives 2. Without the
    // wrapper the value stays 0, the default of version 1.
    if (!inner.next(kInteger, wrapped) || !inner.atEnd() || wrapped.length != 1) return ClientUse::Malformed;
    version = wrapped.content[0];
  }
  Element issuer;
  Element subject;
  // The order of these calls is the field order of the structure: serial number, signature
  // algorithm, issuer, validity, subject, public key. Only the two names are kept; e is
  // overwritten by each of the others.
  if (!fields.next(kInteger, e) || !fields.next(kSequence, e) || !fields.next(kSequence, issuer) ||
      !fields.next(kSequence, e) || !fields.next(kSequence, subject) || !fields.next(kSequence, e)) {
    return ClientUse::Malformed;
  }
  Extensions x;
  while (!fields.atEnd()) {
    if (!fields.next(e)) return ClientUse::Malformed;
    if (e.tag == kIssuerUniqueId || e.tag == kSubjectUniqueId) continue;
    if (e.tag != kExtensions) return ClientUse::Malformed;
    Reader wrapper(e);
    Element list;
    if (!wrapper.next(kSequence, list) || !wrapper.atEnd()) return ClientUse::Malformed;
    Reader extensions(list);
    while (!extensions.atEnd()) {
      Element extension;
      if (!extensions.next(kSequence, extension) || !readExtension(extension, x)) return ClientUse::Malformed;
    }
    // Extensions must be the last field, so anything behind them makes the certificate malformed.
    if (!fields.atEnd()) return ClientUse::Malformed;
  }

  // Names are compared as encoded bytes, so the same name in another string type counts as
  // different.
  const bool selfIssued = issuer.length == subject.length && std::memcmp(issuer.content, subject.content,
                                                                         subject.length) == 0;
  // Tested first, so a CA certificate is reported as Authority even when it also lists client
  // authentication. A self-issued certificate of version 3 is not caught by the last condition;
  // its extensions decide.
  if (x.ca || (x.usageBits & kKeyCertSign) != 0 || (version < kVersion3 && selfIssued)) return ClientUse::Authority;
  if (x.extKeyUsage && !x.clientAuth) return ClientUse::OtherPurposes;
  // The mask is 88. Usage A0 leaves 80 and passes; usage 20 leaves 0 and is refused. Without the
  // extension usageBits is 0 too, which is why keyUsage is asked first.
  if (x.keyUsage && (x.usageBits & (kDigitalSignature | kKeyAgreement)) == 0) return ClientUse::KeyUsage;
  return ClientUse::Allowed;
}

// One element of `tag` that fills [der, der + length).
bool whole(const unsigned char* der, std::size_t length, unsigned char tag, Element& out) {
  if (der == nullptr) return false;
  Reader reader(der, length);
  // Bytes left over after the element count as a failure, so input with trailing data is refused.
  return reader.next(tag, out) && reader.atEnd();
}

}  // namespace

// Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signatureValue }
ClientUse clientUseOf(const unsigned char* der, std::size_t length) {
  Element certificate;
  Element tbs;
  if (!whole(der, length, kSequence, certificate)) return ClientUse::Malformed;
  Reader fields(certificate);
  // Just the first field is taken; the signature that follows has no part in this answer.
  if (!fields.next(kSequence, tbs)) return ClientUse::Malformed;
  return readToBeSigned(tbs);
}

ClientUse clientUseOfToBeSigned(const unsigned char* der, std::size_t length) {
  Element tbs;
  return whole(der, length, kSequence, tbs) ? readToBeSigned(tbs) : ClientUse::Malformed;
}

ClientUse clientUseOf(const Certificate& certificate) {
  Buffer der(certificate.getAllocator());
  certificate.getASN1Encoded(der);
  // An empty encoding ends as Malformed whatever pointer the buffer gives: null is refused by
  // whole, and zero length by the reader.
  return clientUseOf(static_cast<const unsigned char*>(der.get()), der.size());
}

const char* describe(ClientUse use) {
  switch (use) {
    case ClientUse::Allowed:
      return "a client certificate";
    case ClientUse::Malformed:
      return "not a well-formed certificate";
    case ClientUse::Authority:
      return "a CA certificate";
    case ClientUse::OtherPurposes:
      return "extended key usage without client authentication";
    case ClientUse::KeyUsage:
      return "key usage without digital signature";
  }
  // Reached only for a value outside the enumerators, such as one made by a cast.
  return "unknown";
}

}  // namespace X509
}  // namespace Crypto

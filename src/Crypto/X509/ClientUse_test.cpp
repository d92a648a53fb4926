/*
 * Checks how clientUseOf sorts a DER certificate into Allowed, Authority, OtherPurposes, KeyUsage
 * or Malformed. One certificate written out byte by byte anchors the rest: it is compared with the
 * output of the DER builder, and the later tables get their inputs from that builder or by
 * changing a few bytes of a copy. The first table holds well-formed certificates whose version,
 * names and extensions decide the answer, the second holds encodings that must be refused. Fixture
 * files made by OpenSSL show that the answers do not depend on the local builder.
 */
#include "Crypto/X509/ClientUse.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/Crypto/DerCertificate.hpp"
#include "testsupport/Crypto/SharedTlsFixtures.hpp"

namespace Crypto {
namespace X509 {
namespace {

using testsupport::der::Bytes;
namespace der = testsupport::der;

ClientUse useOf(const Bytes& bytes) { return clientUseOf(bytes.data(), bytes.size()); }

// A v3 certificate whose only extension allows client authentication,
// written out by hand.
const Bytes kClientCertificate = {
    0x30, 0x38,                                      // Certificate, 56 bytes
    0x30, 0x31,                                      //   tbsCertificate, 49 bytes
    0xA0, 0x03, 0x02, 0x01, 0x02,                    //     version v3
    0x02, 0x01, 0x01,                                //     serialNumber 1
    0x30, 0x00,                                      //     signature (placeholder)
    0x30, 0x03, 0x31, 0x01, 0x41,                    //     issuer
    0x30, 0x00,                                      //     validity (placeholder)
    0x30, 0x03, 0x31, 0x01, 0x42,                    //     subject
    0x30, 0x00,                                      //     subjectPublicKeyInfo (placeholder)
    0xA3, 0x17, 0x30, 0x15,                          //     [3] extensions, one
    0x30, 0x13, 0x06, 0x03, 0x55, 0x1D, 0x25,        //       extKeyUsage
    0x04, 0x0C, 0x30, 0x0A, 0x06, 0x08,              //       OCTET STRING { SEQUENCE { OID
    0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x03, 0x02,  //         clientAuth } }
    0x30, 0x00,                                      //   signatureAlgorithm (placeholder)
    0x03, 0x01, 0x00,                                //   signatureValue, empty
};

// The nested lengths must be kept in step when an element changes. The tbsCertificate content is
// 5+3+2+5+2+5+2+25 = 49 bytes (0x31); with its two header bytes, the 2-byte signatureAlgorithm and
// the 3-byte signatureValue the outer content is 51+2+3 = 56 (0x38).
TEST(ClientUse, AClientCertificateWrittenOutByHand) {
  EXPECT_EQ(ClientUse::Allowed, useOf(kClientCertificate));
  // The builder the other tests use lays the same bytes out.
  EXPECT_EQ(kClientCertificate, der::certificate({der::extKeyUsage({der::kClientAuth})}));
}

// An authority finding outranks a client purpose: cA together with clientAuth still gives
// Authority. A missing extended key usage allows the client use, while an empty one, or
// anyExtendedKeyUsage alone, does not. The builder's version argument counts from 0, so 0 is v1
// and 2 is v3.
TEST(ClientUse, PurposeAndAuthorityOfTheLeaf) {
  // A well-formed OCTET STRING of two bytes, for an extension that must not influence the answer.
  const Bytes subjectKeyId = {0x04, 0x02, 0x01, 0x02};
  // The keyUsage arguments are the octet of a BIT STRING, highest bit first: 0x80
  // digitalSignature, 0x20 keyEncipherment, 0x08 keyAgreement, 0x04 keyCertSign. So 0x84 includes
  // certificate signing and gives Authority, while 0x20 alone leaves no signing or agreement bit
  // and gives KeyUsage.
  const struct Case {
    const char* what;
    Bytes certificate;
    ClientUse use;
  } cases[] = {
      {"no extension", der::certificate({}), ClientUse::Allowed},
      {"end entity without extended key usage", der::certificate({der::basicConstraints(false)}), ClientUse::Allowed},
      {"clientAuth", der::certificate({der::extKeyUsage({der::kClientAuth})}), ClientUse::Allowed},
      {"serverAuth and clientAuth", der::certificate({der::extKeyUsage({der::kServerAuth, der::kClientAuth})}),
       ClientUse::Allowed},
      {"clientAuth and anyExtendedKeyUsage",
       der::certificate({der::extKeyUsage({der::kAnyExtendedKeyUsage, der::kClientAuth})}), ClientUse::Allowed},
      {"serverAuth only", der::certificate({der::extKeyUsage({der::kServerAuth})}), ClientUse::OtherPurposes},
      {"codeSigning only", der::certificate({der::extKeyUsage({der::kCodeSigning})}), ClientUse::OtherPurposes},
      {"anyExtendedKeyUsage only", der::certificate({der::extKeyUsage({der::kAnyExtendedKeyUsage})}),
       ClientUse::OtherPurposes},
      {"empty extended key usage", der::certificate({der::extKeyUsage({})}), ClientUse::OtherPurposes},
      {"basic constraints cA", der::certificate({der::basicConstraints(true)}), ClientUse::Authority},
      {"cA with clientAuth", der::certificate({der::basicConstraints(true), der::extKeyUsage({der::kClientAuth})}),
       ClientUse::Authority},
      {"keyCertSign", der::certificate({der::keyUsage(0x84)}), ClientUse::Authority},
      {"v1 issued by its own subject", der::certificate({}, 0, der::kIssuer), ClientUse::Authority},
      {"v1 issued by another", der::certificate({}, 0), ClientUse::Allowed},
      {"v3 issued by its own subject, not a CA", der::certificate({der::basicConstraints(false)}, 2, der::kIssuer),
       ClientUse::Allowed},
      {"digitalSignature", der::certificate({der::keyUsage(0x80)}), ClientUse::Allowed},
      {"keyAgreement", der::certificate({der::keyUsage(0x08)}), ClientUse::Allowed},
      {"keyEncipherment only", der::certificate({der::keyUsage(0x20)}), ClientUse::KeyUsage},
      {"an extension read by nobody", der::certificate({der::extension(der::kSubjectKeyId, subjectKeyId)}),
       ClientUse::Allowed},
  };
  for (const Case& c : cases) {
    // Puts the row's text into a failure message, which would otherwise show just the two enum
    // values.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.use, useOf(c.certificate));
  }
}

TEST(ClientUse, WhatIsNotAWellFormedCertificateIsRefused) {
  // Every cut of a good certificate falls short of an element it announced.
  for (std::size_t n = 0; n < kClientCertificate.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ClientUse::Malformed, clientUseOf(kClientCertificate.data(), n));
  }
  // The null pointer is tried apart from the loop, whose n = 0 round passes a valid pointer with
  // no bytes.
  EXPECT_EQ(ClientUse::Malformed, clientUseOf(nullptr, 0));

  const Bytes eku = der::extKeyUsage({der::kClientAuth});
  Bytes trailing = kClientCertificate;
  // The outer length still says 56, so the added zero lies outside the certificate.
  trailing.push_back(0x00);
  Bytes beyond = kClientCertificate;
  beyond[1] = 0x39;  // one byte more than there is
  Bytes indefinite = kClientCertificate;
  // 0x80 announces content of indefinite length, which BER knows but DER forbids.
  indefinite[1] = 0x80;
  // 0x85 says that five length octets follow; they spell the correct 56 with leading zeros. The
  // content is copied from index 2, behind the original tag and length, so the form of the length
  // is the one thing that differs.
  Bytes longLength = {0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x38};
  longLength.insert(longLength.end(), kClientCertificate.begin() + 2, kClientCertificate.end());
  Bytes badVersion = kClientCertificate;
  // Indexes 4 and 5 are the tag and length of the [0] wrapper, which puts the INTEGER tag of the
  // version at index 6.
  badVersion[6] = 0x04;  // the version element holds an OCTET STRING
  // No expected value per row: the answer is Malformed throughout. Repeated extensions are refused
  // even if one of the two would allow the use.
  const struct Case {
    const char* what;
    Bytes certificate;
  } cases[] = {
      {"a byte after the certificate", trailing},
      {"a length beyond the end", beyond},
      {"indefinite length", indefinite},
      {"a length of five octets", longLength},
      {"version that is no integer", badVersion},
      {"extended key usage twice", der::certificate({eku, der::extKeyUsage({der::kServerAuth})})},
      {"basic constraints twice", der::certificate({der::basicConstraints(false), der::basicConstraints(true)})},
      {"key usage twice", der::certificate({der::keyUsage(0x80), der::keyUsage(0x04)})},
      {"extension without a value", der::certificate({der::sequence({der::tlv(0x06, der::kExtKeyUsage)})})},
      {"key purpose that is no OID",
       der::certificate({der::extension(der::kExtKeyUsage, der::sequence({der::tlv(0x04, der::kClientAuth)}))})},
      {"key usage with nine unused bits", der::certificate({der::extension(der::kKeyUsage, {0x03, 0x02, 0x09, 0x80})})},
      {"cA flag of two bytes",
       der::certificate({der::extension(der::kBasicConstraints, der::sequence({{0x01, 0x02, 0xFF, 0xFF}}))})},
      {"an element after the extensions",
       der::sequence({der::sequence({{0xA0, 0x03, 0x02, 0x01, 0x02}, {0x02, 0x01, 0x01}, der::sequence({}),
                                     der::kIssuer, der::sequence({}), der::kSubject, der::sequence({}),
                                     der::tlv(0xA3, der::sequence({eku})), der::tlv(0x81, {0x00})}),
                      der::sequence({}), {0x03, 0x01, 0x00}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ClientUse::Malformed, useOf(c.certificate));
  }
}

TEST(ClientUse, CertificatesMadeByOpenSSL) {
  // server.der has to remain usable as a client certificate: regenerated with serverAuth as its
  // sole purpose it would give OtherPurposes, as in the table above.
  testsupport::SharedTlsFixtures& fx = testsupport::sharedTlsFixtures();
  EXPECT_EQ(ClientUse::Allowed, useOf(testsupport::readFileBytes(fx.path("server.der"))));
  EXPECT_EQ(ClientUse::Authority, useOf(testsupport::readFileBytes(fx.path("ca.der"))));
}

}  // namespace
}  // namespace X509
}  // namespace Crypto

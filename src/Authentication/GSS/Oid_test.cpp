/*
 * Checks the OID code from both ends: dotted text to element bytes and back, bytes to text, the
 * names table, equality, set membership, and the passage to and from library sets. Two case tables
 * drive the conversions, and small helpers turn an Oid into std values so that gtest can compare
 * and print them. Where ownership matters the tests compare element pointers instead of bytes,
 * since a shared buffer and a copied one hold the same value.
 */
#include "Authentication/GSS/Oid.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Authentication/Common/Allocator.hpp"

namespace Authentication {
namespace GSS {
namespace {

typedef std::vector<unsigned char> Bytes;

viz::allocator& oidAlloc() { return Authentication::getAllocator(); }

// The descriptor is a shallow copy whose elements still point into oid, so the bytes are copied
// out here. Missing elements give an empty vector whatever the length says.
Bytes bytesOf(const Oid& oid) {
  const gss_OID_desc d = oid.getOidDesc();
  if (d.elements == nullptr) return Bytes();
  const unsigned char* p = static_cast<const unsigned char*>(d.elements);
  return Bytes(p, p + d.length);
}

std::string asn1(const Oid& oid) {
  viz::string s(oidAlloc());
  oid.toASN1(s);
  return s.c_str();
}

std::string shown(const Oid& oid) {
  viz::string s(oidAlloc());
  oid.toString(s);
  return s.c_str();
}

// The const_cast only satisfies the descriptor's pointer type. Oid copies the bytes, so the result
// stays usable after b, often a temporary, is gone.
Oid fromBytes(const Bytes& b) {
  gss_OID_desc d{static_cast<OM_uint32>(b.size()), const_cast<unsigned char*>(b.data())};
  return Oid(d, oidAlloc());
}

struct TextCase {
  const char* text;
  Bytes bytes;       // empty: the OID stays empty
  const char* back;  // dotted text read back
};

// Every byte of an arc except its last has the top bit set: 840 = 6*128+72 gives 0x86, 0x48. The
// first two arcs share one byte, so 1.2 gives 42, or 0x2A. Where back differs from text, parsing
// has normalised the input.
const TextCase kTextCases[] = {
    // Kerberos 5: 40*1+2, 840 = 6*128+72, 113554 = 6*16384+119*128+18, 1, 2, 2
    {"1.2.840.113554.1.2.2", {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x12, 0x01, 0x02, 0x02},
     "1.2.840.113554.1.2.2"},
    // SPNEGO
    {"1.3.6.1.5.5.2", {0x2B, 0x06, 0x01, 0x05, 0x05, 0x02}, "1.3.6.1.5.5.2"},
    // An arc of 128 takes two bytes.
    {"1.2.128", {0x2A, 0x81, 0x00}, "1.2.128"},
    {"0.39.127", {0x27, 0x7F}, "0.39.127"},
    // A second arc that reads no digits is 0.
    {"1.", {0x28}, "1.0"},
    {"1..5", {0x28, 0x05}, "1.0.5"},
    // The text ends at the first character that is neither digit nor dot.
    {"1.2.840x.7", {0x2A, 0x86, 0x48}, "1.2.840"},
    // Above the signed 64-bit range an arc saturates at 2^63 - 1 (9 bytes).
    {"1.2.99999999999999999999",
     {0x2A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
     "1.2.9223372036854775807"},
    // -1 is taken as 2^64 - 1: ten bytes.
    {"1.2.-1", {0x2A, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
     "1.2.18446744073709551615"},
    // Invalid texts leave the OID empty.
    {"", {}, ""},
    {"1", {}, ""},
    {"2.5.4.3", {}, ""},
    {"-1.2", {}, ""},
    {"1.40", {}, ""},
    {"1.-1", {}, ""},
    {"abc", {}, ""},
};

TEST(Oid, TextToBytesAndBack) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.text);
    const Oid oid(c.text, oidAlloc());
    EXPECT_EQ(c.bytes, bytesOf(oid));
    // bytesOf hides the length when the elements are missing, so the length is checked on its own:
    // an invalid text must leave it 0 too.
    EXPECT_EQ(c.bytes.size(), oid.getOidDesc().length);
    EXPECT_EQ(c.back, asn1(oid));
  }
  // The cast selects the text constructor; a bare nullptr would fit the gss_OID one equally well.
  const Oid none(static_cast<const char*>(nullptr), oidAlloc());
  EXPECT_EQ(0u, none.getOidDesc().length);
  EXPECT_EQ(nullptr, none.getOidDesc().elements);
}

TEST(Oid, BytesToDottedText) {
  const struct {
    Bytes bytes;
    const char* text;
  } cases[] = {
      {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x12, 0x01, 0x02, 0x02}, "1.2.840.113554.1.2.2"},
      {{0x2B, 0x06, 0x01, 0x05, 0x05, 0x02}, "1.3.6.1.5.5.2"},
      {{0x00}, "0.0"},
      {{0x27}, "0.39"},
      {{0x4F}, "1.39"},
      {{0x50}, "2.0"},
      {{0x77}, "2.39"},
      {{0x78}, ""},  // first byte of 120 and above: no text at all
      {{0xFF, 0x01}, ""},
      {{0x2B, 0x86}, "1.3"},  // the unfinished arc is dropped
      {{}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, asn1(fromBytes(c.bytes)));
  }
}

TEST(Oid, ToStringUsesTheNamesTable) {
  EXPECT_EQ("Kerberos 5", shown(Oid("1.2.840.113554.1.2.2", oidAlloc())));
  EXPECT_EQ("SPNEGO", shown(Oid("1.3.6.1.5.5.2", oidAlloc())));
  EXPECT_EQ("GSS_C_NT_HOSTBASED_SERVICE", shown(Oid("1.2.840.113554.1.2.1.4", oidAlloc())));
  EXPECT_EQ("Kerberos 5 (pre RFC 1964) ", shown(Oid("1.3.5.1.5.2", oidAlloc())));
  EXPECT_EQ("GSSDCE_C_OID_KRBV5_DES_RFC", shown(Oid("1.2.456.113554.1.2.2", oidAlloc())));
  EXPECT_EQ("1.2.3", shown(Oid("1.2.3", oidAlloc())));
  EXPECT_EQ("", shown(Oid("", oidAlloc())));

  // toName leaves the string alone when no row matches, and empties it for
  // an empty OID.
  viz::string s("keep", oidAlloc());
  Oid("1.2.3", oidAlloc()).toName(s);
  EXPECT_STREQ("keep", s.c_str());
  Oid("", oidAlloc()).toName(s);
  EXPECT_STREQ("", s.c_str());
}

// Goes from bytes to text and back to bytes for each row up to the terminator of length 0. A new
// row must therefore have a first byte whose text the parser accepts.
TEST(Oid, EveryTableRowReadsBackAsItsOwnText) {
  for (const OidName* row = OidNames; row->m_OidDesc.length != 0; ++row) {
    SCOPED_TRACE(row->m_Name);
    const Oid oid(row->m_OidDesc, oidAlloc());
    const Oid again(asn1(oid).c_str(), oidAlloc());
    EXPECT_TRUE(again.equals(&row->m_OidDesc));
  }
}

TEST(Oid, Equality) {
  const Bytes krb5 = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x12, 0x01, 0x02, 0x02};
  gss_OID_desc d{static_cast<OM_uint32>(krb5.size()), const_cast<unsigned char*>(krb5.data())};
  const Oid a(d, oidAlloc());
  const Oid b(&d, oidAlloc());
  const Oid copy(a);
  EXPECT_TRUE(a.equals(b));
  EXPECT_TRUE(a.equals(copy));
  EXPECT_TRUE(a.equals(&d));
  // A copy has its own buffer; with a shared one both destructors would release the same memory.
  EXPECT_NE(a.getOidDesc().elements, copy.getOidDesc().elements);
  EXPECT_TRUE(a.equals("1.2.840.113554.1.2.2"));
  EXPECT_FALSE(a.equals("1.2.840.113554.1.2"));
  EXPECT_FALSE(a.equals("1.40"));
  EXPECT_FALSE(a.equals(static_cast<const gss_OID_desc*>(nullptr)));

  // Two empty OIDs are not equal: one without elements equals nothing.
  const Oid e1("", oidAlloc());
  const Oid e2("x", oidAlloc());
  EXPECT_FALSE(e1.equals(e2));
  EXPECT_FALSE(e1.equals(""));
}

TEST(Oid, ContainedIn) {
  const Oid krb5("1.2.840.113554.1.2.2", oidAlloc());
  EXPECT_FALSE(krb5.containedIn(OidSetPtr()));
  OidSetPtr set = Oid::createSet(oidAlloc());
  ASSERT_TRUE(set.is_valid());
  EXPECT_FALSE(krb5.containedIn(set));
  set->push_back(Oid("1.3.6.1.5.5.2", oidAlloc()));
  EXPECT_FALSE(krb5.containedIn(set));
  set->push_back(Oid("1.2.840.113554.1.2.2", oidAlloc()));
  EXPECT_TRUE(krb5.containedIn(set));
  // The set has two members by now, so the answer comes from the empty OID and not from an empty
  // set.
  EXPECT_FALSE(Oid("", oidAlloc()).containedIn(set));
}

TEST(Oid, CreateSetCopiesTheLibrarySet) {
  // A null library set still gives a vector that is present, which is why size() is called without
  // a validity check.
  EXPECT_EQ(0u, Oid::createSet(nullptr, oidAlloc())->size());
  gss_OID_set_desc empty{0, nullptr};
  EXPECT_EQ(0u, Oid::createSet(&empty, oidAlloc())->size());

  const Bytes spnego = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x02};
  const Bytes krb5 = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x12, 0x01, 0x02, 0x02};
  gss_OID_desc descs[] = {
      {static_cast<OM_uint32>(spnego.size()), const_cast<unsigned char*>(spnego.data())},
      {static_cast<OM_uint32>(krb5.size()), const_cast<unsigned char*>(krb5.data())},
  };
  gss_OID_set_desc two{2, descs};
  OidSetPtr set = Oid::createSet(&two, oidAlloc());
  ASSERT_EQ(2u, set->size());
  EXPECT_EQ(spnego, bytesOf((*set)[0]));
  EXPECT_EQ(krb5, bytesOf((*set)[1]));
  // The copy must not point into the library's memory: ProviderGSSAPI releases the library's set
  // right after copying it.
  EXPECT_NE(descs[1].elements, (*set)[1].getOidDesc().elements);
}

TEST(GssMechSet, SharesTheVectorsElementBytes) {
  OidSetPtr set = Oid::createSet(oidAlloc());
  {
    GssMechSet none(set, oidAlloc());
    EXPECT_EQ(nullptr, none.getMechSet());
  }
  // The vector is filled before createTmpMechSet is called, because the descriptors refer to the
  // element bytes of the OIDs it holds at that time.
  set->push_back(Oid("1.3.6.1.5.5.2", oidAlloc()));
  set->push_back(Oid("1.2.840.113554.1.2.2", oidAlloc()));
  viz::smart_ptr<GssMechSet> mech = Oid::createTmpMechSet(set, oidAlloc());
  ASSERT_TRUE(mech.is_valid());
  gss_OID_set s = mech->getMechSet();
  ASSERT_NE(nullptr, s);
  ASSERT_EQ(2u, s->count);
  for (std::size_t i = 0; i < 2; ++i) {
    // Equal pointers, not just equal bytes, show that the mechanism set borrows from the vector.
    EXPECT_EQ((*set)[i].getOidDesc().elements, s->elements[i].elements);
    EXPECT_EQ((*set)[i].getOidDesc().length, s->elements[i].length);
  }
}

}  // namespace
}  // namespace GSS
}  // namespace Authentication

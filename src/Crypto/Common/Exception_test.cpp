/*
 * Exercises the serialised type records, the creators that read them back and the class that
 * survives a throw. Helpers turn words into bytes, store an exception's type record and feed bytes
 * to the creator registered for an id. The tests then cover the round trip for the five
 * serialisable classes, the refusal of a wrong marker, and which class and number a handler sees.
 * The creators must already be registered when the tests start, which happens during static
 * initialisation.
 */
#include "Crypto/Common/Exception.hpp"

#include <gtest/gtest.h>

#include <string>

#include "viz/base/allocator.hpp"
#include "viz/base/istream.hpp"
#include "viz/base/ostream.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/string.hpp"
#include "viz/base/strstream.hpp"
#include "viz/base/viz_error_codes.hpp"

namespace Crypto {
namespace {

// Spells the word with the highest byte first, whatever the byte order of the machine: 0xFACADE01
// becomes the bytes FA CA DE 01.
std::string word(std::uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
  return std::string(b, 4);
}

// Returns the raw bytes with an explicit length, because a tag such as 0xFACE00C8 contains a zero
// byte that would end a C string early.
std::string storedType(const viz::exception& e) {
  viz::ostrstream os(viz::allocator::global_allocator());
  e.store_type(os);
  viz::basic_string<char> s(viz::allocator::global_allocator());
  os.c_str(s);
  return std::string(s.c_str(), s.size());
}

// The bytes start at the marker, since the type word has already done its job by choosing the
// creator. The stream reads straight from the string, which must outlive the call.
viz::auto_ptr<viz::exception> readBack(std::uint16_t type, const std::string& bytes) {
  viz::strstreambuf buf(bytes.data(), static_cast<viz::streamsize>(bytes.size()));
  viz::istream is(&buf);
  viz::exception_creator creator = viz::exception_by_type(type);
  EXPECT_NE(nullptr, creator);
  return creator(is, viz::allocator::global_allocator());
}

struct TypeCase {
  std::uint16_t type;
  std::uint32_t tag;
  bool (*isExact)(const viz::exception*);
};

// Holds for E and for classes derived from it, so a row with a base class would accept its
// subclasses too.
template <class E>
bool isA(const viz::exception* e) {
  return dynamic_cast<const E*>(e) != nullptr;
}

TEST(CryptoException, TypeRecordsAndRegisteredReaders) {
  // The first two classes take a number; the other three fix theirs and differ here in the
  // secure-storage code.
  const Exception plain("m", 301999, __FILE__, __LINE__, nullptr);
  const RootKeyStoreException root("m", 301102, __FILE__, __LINE__, nullptr, 3);
  const RootKeyStoreRecordNotFoundException notFound("m", __FILE__, __LINE__, nullptr, 4);
  const RootKeyStoreInvalidFormatException format("m", __FILE__, __LINE__, nullptr, 5);
  const RootKeyStoreInvalidMasterKeyException master("m", __FILE__, __LINE__, nullptr, 6);
  const struct {
    const viz::exception* e;
    TypeCase c;
  } cases[] = {
      {&plain, {200, 0xFACE00C8u, &isA<Exception>}},
      {&root, {201, 0xFACE00C9u, &isA<RootKeyStoreException>}},
      {&notFound, {202, 0xFACE00CAu, &isA<RootKeyStoreRecordNotFoundException>}},
      {&format, {203, 0xFACE00CBu, &isA<RootKeyStoreInvalidFormatException>}},
      {&master, {204, 0xFACE00CCu, &isA<RootKeyStoreInvalidMasterKeyException>}},
  };
  for (const auto& c : cases) {
    // Eight bytes are expected, the tag and then the marker, with nothing after them.
    EXPECT_EQ(word(c.c.tag) + word(0xFACADE01u), storedType(*c.e)) << c.c.type;
    viz::auto_ptr<viz::exception> made = readBack(c.c.type, word(0xFACADE01u));
    ASSERT_NE(nullptr, made.get());
    EXPECT_TRUE(c.c.isExact(made.get())) << c.c.type;
    // A creator restores the class but no message data, because it uses the default constructor.
    EXPECT_FALSE(made->has_data());
    c.e->mark_processed();
  }
  // The stored code does not travel, so the object reports 0. The temporary pointer lives to the
  // end of the statement, and a wrong class would make the reference cast throw.
  EXPECT_EQ(0, dynamic_cast<RootKeyStoreException&>(*readBack(201, word(0xFACADE01u))).getQwdlErrorCode());
}

TEST(CryptoException, ReaderRefusesAnotherVersionMarker) {
  try {
    // Type 200 is known, so the failure comes from the marker and not from the lookup.
    readBack(200, word(0x12345678u));
    ADD_FAILURE() << "accepted";
  } catch (const viz::runtime_error& bad) {
    EXPECT_EQ(viz__ERR_VIZ_MEM_ERROR().error_no(), bad.error_no());
    // Both markers are reported in decimal: 305419896 was read and 4207599105 was expected.
    EXPECT_STREQ(std::to_string(0x12345678u).c_str(), bad.get_msgarg_by_name("CURRENT"));
    EXPECT_STREQ(std::to_string(0xFACADE01u).c_str(), bad.get_msgarg_by_name("EXPECT"));
  }
}

TEST(CryptoException, DoThrowKeepsClassAndSecureStorageCode) {
  RootKeyStoreInvalidFormatException e("bad format", __FILE__, __LINE__, nullptr, 7);
  try {
    viz::tThrow(e);
  } catch (RootKeyStoreInvalidFormatException& caught) {
    EXPECT_EQ(7, caught.getQwdlErrorCode());
    EXPECT_EQ(301104, caught.error_no());
    caught.mark_processed();
  }
  // The same object can be thrown again because the first throw used a copy; this time a
  // base-class handler must match and still find code 7.
  try {
    viz::tThrow(e);
  } catch (RootKeyStoreException& caught) {
    EXPECT_EQ(7, caught.getQwdlErrorCode());
    caught.mark_processed();
  }
}

TEST(CryptoException, FixedNumbersAndSharedData) {
  const SetOwnCertificateException own("x", __FILE__, __LINE__);
  const AddCertificateException add("x", __FILE__, __LINE__);
  const MissingPrivateKeyException key("x", __FILE__, __LINE__);
  const InitializationException init("x", __FILE__, __LINE__, nullptr);
  EXPECT_EQ(301119, own.error_no());
  EXPECT_EQ(301119, add.error_no());
  EXPECT_EQ(301135, key.error_no());
  EXPECT_EQ(301101, init.error_no());
  // A fixed-number class throws as Crypto::Exception.
  CredentialNotFoundException missing("no such credential", __FILE__, __LINE__);
  try {
    viz::tThrow(missing);
  } catch (Exception& caught) {
    // The throw copied the object into a plain Exception, so its family is gone while the number
    // remains.
    EXPECT_EQ(nullptr, dynamic_cast<CredentialStoreException*>(&caught));
    EXPECT_EQ(301107, caught.error_no());
    caught.mark_processed();
  }
  // The number lies outside the crypto range, which shows that the wrapper takes it from the
  // original and sets none itself.
  viz::runtime_error original(__FILE__, __LINE__, 4711, "app data", nullptr);
  const AppDataEncryptionKeyNotFoundException shared(original);
  EXPECT_EQ(4711, shared.error_no());
  EXPECT_TRUE(shared == original);
  for (const viz::exception* e : {static_cast<const viz::exception*>(&own), static_cast<const viz::exception*>(&add),
                                  static_cast<const viz::exception*>(&key), static_cast<const viz::exception*>(&init),
                                  static_cast<const viz::exception*>(&shared)})
    e->mark_processed();
}

}  // namespace
}  // namespace Crypto

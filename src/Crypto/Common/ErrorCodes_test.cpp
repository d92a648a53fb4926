/*
 * Checks the crypto error records against a hand-written table and checks how throwError expands
 * them. The table kCodes drives two tests: one races sixteen threads through the accessors and
 * counts registrations, the other compares number, name and message. The last test raises three
 * codes and compares the expanded text. A new code needs a row in kCodes to be covered by the
 * first two.
 */
#include "Crypto/Common/ErrorCodes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "viz/base/error_code.hpp"
#include "viz/base/exception.hpp"

namespace {

// Walks the whole registry and counts by number, so two different records sharing a number would
// show up as 2, just like one record registered twice.
int registrations(int number) {
  int count = 0;
  for (const viz::impl::ErrorCodeImpl& code : viz::error_registry()) count += code.error_no() == number;
  return count;
}

// One expected record; the accessor is kept as a function pointer so that building the table does
// not yet create the static record.
struct CodeCase {
  const viz::error_code& (*accessor)();
  int number;
  const char* name;
  const char* message;
};

const CodeCase kCodes[] = {
    {&Crypto__ErrorSSLConfiguration, 300001, "ErrorSSLConfiguration", "Invalid SSL configuration: $ErrorText$"},
    {&Crypto__ErrorOpenSSLNotAvailable, 300002, "ErrorOpenSSLNotAvailable", "OpenSSL is not available: $ErrorText$"},
    {&Crypto__ErrorOpenSSLNotAvailableGeneric, 300003, "ErrorOpenSSLNotAvailableGeneric", "OpenSSL is not available"},
    {&Crypto__ErrorMSCryptoAPINotAvailable, 300004, "ErrorMSCryptoAPINotAvailable", "MS Crypto API is not available"},
    {&Crypto__ErrorZemCryptoLibNotAvailable, 300005, "ErrorZemCryptoLibNotAvailable", "Zem crypto lib is not available: $ErrorText$"},
    {&Crypto__ErrorX509StoreNameUnknown, 300006, "ErrorX509StoreNameUnknown", "Cannot create certificate store"},
    {&Crypto__ErrorX509CreateStore, 300007, "ErrorX509CreateStore", "Cannot create certificate store"},
    {&Crypto__ErrorX509ImportStore, 300008, "ErrorX509ImportStore", "Certificate store import error"},
    {&Crypto__ErrorSSLCreateFilter, 300009, "ErrorSSLCreateFilter", "Cannot create SSL filter"},
    {&Crypto__ErrorSSLCreateContext, 300010, "ErrorSSLCreateContext", "Cannot create SSL context: $ErrorText$"},
    {&Crypto__ErrorSSLCreateContextGeneric, 300011, "ErrorSSLCreateContextGeneric", "Cannot create SSL context"},
    {&Crypto__ErrorSSLCreateEngine, 300012, "ErrorSSLCreateEngine", "Cannot create SSL engine: $ErrorText$"},
    {&Crypto__ErrorSSLHandshake, 300013, "ErrorSSLHandshake", "SSL handshake failed: $ErrorText$"},
    {&Crypto__ErrorSSLHandshakeGeneric, 300014, "ErrorSSLHandshakeGeneric", "SSL handshake failed"},
    {&Crypto__ErrorSSLCertificateValidation, 300015, "ErrorSSLCertificateValidation", "SSL certificate validation failed: $ErrorText$"},
    {&Crypto__ErrorSSLRecord, 300016, "ErrorSSLRecord", "SSL record error: $ErrorText$"},
};
const int kCodeCount = static_cast<int>(sizeof kCodes / sizeof kCodes[0]);

// All sixteen threads make their first call at the same moment; one record
// results, registered once.
TEST(CryptoErrorCodes, ConcurrentFirstCallsRegisterEachCodeOnce) {
  // The race exists only while the records are still unbuilt, so this test has to come before the
  // others that call the accessors. GoogleTest runs the tests of a suite in order of definition
  // unless shuffling is on.
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  // One slot per thread and code, 16 * 16 = 256, sized up front so that no thread makes the vector
  // grow.
  std::vector<const viz::error_code*> seen(static_cast<std::size_t>(16 * kCodeCount));
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      // Spins until the last thread has arrived, so that the first calls overlap as closely as
      // possible.
      while (ready.load() < 16) {
      }
      // Thread 2 writes code 3 to slot 2 * 16 + 3 = 35; the slots are disjoint, so the writes need
      // no lock.
      for (int c = 0; c < kCodeCount; ++c) seen[static_cast<std::size_t>(t * kCodeCount + c)] = &kCodes[c].accessor();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int c = 0; c < kCodeCount; ++c) {
    // Thread 0 fills the first sixteen slots and serves as the reference for the other fifteen
    // threads.
    for (int t = 1; t < 16; ++t) {
      EXPECT_EQ(seen[static_cast<std::size_t>(c)], seen[static_cast<std::size_t>(t * kCodeCount + c)]);
    }
    EXPECT_EQ(1, registrations(kCodes[c].number)) << kCodes[c].name;
  }
}

TEST(CryptoErrorCodes, RecordsCarryNumberNameAndMessage) {
  for (const CodeCase& c : kCodes) {
    // The downcast is valid because the macro behind the accessors returns a static ErrorCodeImpl
    // through its base class.
    const auto& record = static_cast<const viz::impl::ErrorCodeImpl&>(c.accessor());
    EXPECT_EQ(c.number, record.error_no());
    EXPECT_STREQ(c.name, record.name());
    EXPECT_STREQ(c.message, record.message());
    EXPECT_EQ(&record, &c.accessor());
  }
}

std::string expanded(const viz::exception& e) {
  char buffer[256];
  // The cast lets the helper accept a const exception; the expected messages in this file are far
  // shorter than the 256 bytes of the buffer.
  const_cast<viz::exception&>(e).first_node()->expand(buffer, sizeof buffer);
  return buffer;
}

TEST(CryptoErrorCodes, ThrowErrorExpandsErrorText) {
  const struct {
    const viz::error_code& (*accessor)();
    const char* text;
    int number;
    const char* message;
  } kCases[] = {
      {&Crypto__ErrorSSLHandshake, "peer said no", 300013, "SSL handshake failed: peer said no"},
      {&Crypto__ErrorSSLHandshakeGeneric, nullptr, 300014, "SSL handshake failed"},
      // A record that fails after the handshake does not read as a failed
      // handshake.
      {&Crypto__ErrorSSLRecord, "bad record: bad record mac", 300016, "SSL record error: bad record: bad record mac"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    try {
      Crypto::throwError(__FILE__, __LINE__, c.accessor(), c.text);
      ADD_FAILURE();
    } catch (viz::exception& e) {
      EXPECT_EQ(c.number, e.error_no());
      // Compares text, not pointers, since expanded returns a std::string.
      EXPECT_EQ(c.message, expanded(e));
      e.mark_processed();
    }
  }
}

}  // namespace

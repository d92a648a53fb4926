#include "Crypto/Common/ErrorCodes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "viz/base/error_code.hpp"
#include "viz/base/exception.hpp"

namespace {

int registrations(int number) {
  int count = 0;
  for (const viz::impl::ErrorCodeImpl& code : viz::error_registry()) count += code.error_no() == number;
  return count;
}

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
};

// All sixteen threads make their first call at the same moment; one record
// results, registered once.
TEST(CryptoErrorCodes, ConcurrentFirstCallsRegisterEachCodeOnce) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  std::vector<const viz::error_code*> seen(16 * 15);
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < 16) {
      }
      for (int c = 0; c < 15; ++c) seen[static_cast<std::size_t>(t * 15 + c)] = &kCodes[c].accessor();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int c = 0; c < 15; ++c) {
    for (int t = 1; t < 16; ++t) EXPECT_EQ(seen[static_cast<std::size_t>(c)], seen[static_cast<std::size_t>(t * 15 + c)]);
    EXPECT_EQ(1, registrations(kCodes[c].number)) << kCodes[c].name;
  }
}

TEST(CryptoErrorCodes, RecordsCarryNumberNameAndMessage) {
  for (const CodeCase& c : kCodes) {
    const auto& record = static_cast<const viz::impl::ErrorCodeImpl&>(c.accessor());
    EXPECT_EQ(c.number, record.error_no());
    EXPECT_STREQ(c.name, record.name());
    EXPECT_STREQ(c.message, record.message());
    EXPECT_EQ(&record, &c.accessor());
  }
}

std::string expanded(const viz::exception& e) {
  char buffer[256];
  const_cast<viz::exception&>(e).first_node()->expand(buffer, sizeof buffer);
  return buffer;
}

TEST(CryptoErrorCodes, ThrowErrorExpandsErrorText) {
  try {
    Crypto::throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshake(), "peer said no");
    ADD_FAILURE();
  } catch (viz::exception& e) {
    EXPECT_EQ(300013, e.error_no());
    EXPECT_EQ("SSL handshake failed: peer said no", expanded(e));
    e.mark_processed();
  }
  try {
    Crypto::throwError(__FILE__, __LINE__, Crypto__ErrorSSLHandshakeGeneric(), nullptr);
    ADD_FAILURE();
  } catch (viz::exception& e) {
    EXPECT_EQ("SSL handshake failed", expanded(e));
    e.mark_processed();
  }
}

}  // namespace

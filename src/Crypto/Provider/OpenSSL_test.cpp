#include "Crypto/Provider/OpenSSL.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Crypto/Common/Allocator.hpp"
#include "testsupport/Crypto/Raised.hpp"
#include "viz/base/exception.hpp"

namespace {

using Crypto::Provider::OpenSSL;

using testsupport::Raised;
using testsupport::raisedBy;

TEST(OpenSSLLoader, LoadsTheInstalledLibraryAndReportsItsVersion) {
  OpenSSL& lib = OpenSSL::getInstance();
  ASSERT_TRUE(OpenSSL::isInitialized()) << (OpenSSL::getLoadError() ? OpenSSL::getLoadError() : "");
  EXPECT_EQ(nullptr, OpenSSL::getLoadError());
  EXPECT_EQ(0, std::string(lib.getVersion()).rfind("OpenSSL 3", 0)) << lib.getVersion();
  char* name = lib.getSSLLibName(Crypto::getAllocator());
  ASSERT_NE(nullptr, name);
  EXPECT_STREQ("libssl.so.3", name);
  Crypto::getAllocator().deallocate(name);
  // Renamed entries are bound, dropped ones stay null.
  EXPECT_NE(nullptr, reinterpret_cast<void*>(lib.SSL_get_peer_certificate));
  EXPECT_NE(nullptr, reinterpret_cast<void*>(lib.sk_num));
  EXPECT_EQ(nullptr, reinterpret_cast<void*>(lib.CRYPTO_set_locking_callback));
  EXPECT_EQ(&OpenSSL::getInstance(), &lib);
}

TEST(OpenSSLLoader, ErrorQueueBecomesOneLinePerErrorOldestCodeFirst) {
  OpenSSL& lib = OpenSSL::getInstance();
  viz::string text(Crypto::getAllocator());
  EXPECT_EQ(0u, lib.getErrorDescription(text));
  EXPECT_STREQ("", text.c_str());
  // Two failures queue two errors: a missing file, then a bad cipher list.
  EXPECT_EQ(nullptr, lib.BIO_new_file("/nonexistent/dir/file", "r"));
  const unsigned long first = lib.ERR_get_error();
  ASSERT_NE(0u, first);
  lib.ERR_clear_error();
  EXPECT_EQ(nullptr, lib.BIO_new_file("/nonexistent/dir/file", "r"));
  Crypto::Provider::ossl::SSL_CTX* ctx = lib.SSL_CTX_new(lib.TLSv1_client_method());
  ASSERT_NE(nullptr, ctx);
  EXPECT_EQ(0, lib.SSL_CTX_set_cipher_list(ctx, "NO-SUCH-CIPHER"));
  lib.SSL_CTX_free(ctx);
  EXPECT_EQ(first, lib.getErrorDescription(text));
  const std::string lines = text.c_str();
  EXPECT_EQ(0u, lines.rfind("error code: " + std::to_string(first) + ", file:", 0)) << lines;
  EXPECT_NE(std::string::npos, lines.find(", line:"));
  EXPECT_NE(std::string::npos, lines.find(" - "));
  EXPECT_LE(2, std::count(lines.begin(), lines.end(), '\n')) << lines;
  EXPECT_EQ('\n', lines.back());
  EXPECT_EQ(0u, lib.getErrorDescription(text));
}

TEST(OpenSSLLoader, MissingLibraryRaisesNotAvailableWithTheLoaderText) {
  viz::string version(Crypto::getAllocator());
  const Raised raised = raisedBy([&] { OpenSSL::probeLoadForTest("libssl-absent.so.77", version); });
  EXPECT_EQ(300002, raised.number);
  EXPECT_EQ(0u, raised.text.rfind("Cannot load libssl.so.0.9.8 or libssl.so.*.*.* or libssl.so [", 0))
      << raised.text;
  EXPECT_NE(std::string::npos, raised.text.find("libssl-absent.so.77")) << raised.text;
  EXPECT_EQ(']', raised.text.back());
}

TEST(OpenSSLLoader, MappedSymbolMissingFailsAsUnresolved) {
  OpenSSL::setMissingSymbolForTest("SSL_get_peer_certificate");
  viz::string version(Crypto::getAllocator());
  const Raised raised = raisedBy([&] { OpenSSL::probeLoadForTest("libssl.so.3", version); });
  OpenSSL::setMissingSymbolForTest(nullptr);
  EXPECT_EQ(300002, raised.number);
  EXPECT_EQ("Unresolved symbol", raised.text);
  // The same probe without the injected gap loads.
  OpenSSL::probeLoadForTest("libssl.so.3", version);
  EXPECT_EQ(0u, std::string(version.c_str()).rfind("OpenSSL 3", 0));
}

}  // namespace

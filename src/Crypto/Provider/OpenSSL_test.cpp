#include "Crypto/Provider/OpenSSL.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "BasisClient/Execution/Thread.hpp"
#include "Crypto/Common/Allocator.hpp"
#include "testsupport/ChildProcess.hpp"
#include "testsupport/Crypto/TraceRecorder.hpp"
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
  // The name is allocated from the allocator passed in and belongs to the caller, who gives it
  // back to the same allocator.
  char* name = lib.getSSLLibName(Crypto::getAllocator());
  ASSERT_NE(nullptr, name);
  EXPECT_STREQ("libssl.so.3", name);
  Crypto::getAllocator().deallocate(name);
  // Renamed entries are bound, dropped ones stay null.
  EXPECT_NE(nullptr, reinterpret_cast<void*>(lib.SSL_get_peer_certificate));
  EXPECT_NE(nullptr, reinterpret_cast<void*>(lib.sk_num));
  // OpenSSL does its own locking since 1.1.0, so this entry has no symbol to bind to. Code that
  // uses such an entry must test it for null first.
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
  // The first failure is provoked once by itself to learn its code. ERR_get_error takes only the
  // oldest entry, so the queue is then cleared of whatever else the call left, and the real run
  // starts empty.
  const unsigned long first = lib.ERR_get_error();
  ASSERT_NE(0u, first);
  lib.ERR_clear_error();
  EXPECT_EQ(nullptr, lib.BIO_new_file("/nonexistent/dir/file", "r"));
  Crypto::Provider::ossl::SSL_CTX* ctx = lib.SSL_CTX_new(lib.TLSv1_client_method());
  ASSERT_NE(nullptr, ctx);
  EXPECT_EQ(0, lib.SSL_CTX_set_cipher_list(ctx, "NO-SUCH-CIPHER"));
  lib.SSL_CTX_free(ctx);
  // The description reports the oldest code and drains the queue as it goes, which is why the
  // second call below answers 0.
  EXPECT_EQ(first, lib.getErrorDescription(text));
  const std::string lines = text.c_str();
  EXPECT_EQ(0u, lines.rfind("error code: " + std::to_string(first) + ", file:", 0)) << lines;
  EXPECT_NE(std::string::npos, lines.find(", line:"));
  EXPECT_NE(std::string::npos, lines.find(" - "));
  // A lower bound, since one failed call may queue several errors: a missing file gives a system
  // error and a BIO error.
  EXPECT_LE(2, std::count(lines.begin(), lines.end(), '\n')) << lines;
  EXPECT_EQ('\n', lines.back());
  EXPECT_EQ(0u, lib.getErrorDescription(text));
}

TEST(OpenSSLLoader, MissingLibraryRaisesNotAvailableWithTheLoaderText) {
  viz::string version(Crypto::getAllocator());
  // The message lists fixed file names whatever was probed; the probed name appears only in the
  // loader's own text between the brackets.
  const Raised raised = raisedBy([&] { OpenSSL::probeLoadForTest("libssl-absent.so.77", version); });
  EXPECT_EQ(300002, raised.number);
  EXPECT_EQ(0u, raised.text.rfind("Cannot load libssl.so.0.9.8 or libssl.so.*.*.* or libssl.so [", 0))
      << raised.text;
  EXPECT_NE(std::string::npos, raised.text.find("libssl-absent.so.77")) << raised.text;
  EXPECT_EQ(']', raised.text.back());
}

TEST(OpenSSLLoader, MappedSymbolMissingFailsAsUnresolved) {
  // The gap is given by the entry's classic name, although in the 3.x series that entry is bound
  // to SSL_get1_peer_certificate, so a renamed symbol is what goes missing here.
  OpenSSL::setMissingSymbolForTest("SSL_get_peer_certificate");
  viz::string version(Crypto::getAllocator());
  const Raised raised = raisedBy([&] { OpenSSL::probeLoadForTest("libssl.so.3", version); });
  // Taken back before the checks: the setting is static and would make the second probe below fail
  // as well.
  OpenSSL::setMissingSymbolForTest(nullptr);
  EXPECT_EQ(300002, raised.number);
  EXPECT_EQ("Unresolved symbol", raised.text);
  // The same probe without the injected gap loads.
  OpenSSL::probeLoadForTest("libssl.so.3", version);
  EXPECT_EQ(0u, std::string(version.c_str()).rfind("OpenSSL 3", 0));
}

// The entries whose 3.x symbol differs, with that symbol: each is bound to
// the symbol of that name in the loaded libssl.so.3.
TEST(OpenSSLLoader, RenamedEntriesBindTheSeries3Symbols) {
  OpenSSL& lib = OpenSSL::getInstance();
  ASSERT_TRUE(OpenSSL::isInitialized());
  // RTLD_NOLOAD answers a handle only for a library that is already mapped, so the loader must
  // have run before. It also guarantees that dlsym looks into the very copy the entries were bound
  // from.
  void* handle = dlopen("libssl.so.3", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, handle);
  // Left the symbol of the 3.x library, right the entry under its classic name. OPENSSL_init_ssl
  // stands twice because it took over two former functions. A renamed entry may behave
  // differently: EVP_CIPHER_CTX_init is bound here to a function that allocates a context and
  // returns it, and EVP_CIPHER_CTX_cleanup to one that frees it.
  const struct {
    const char* symbol;
    void* entry;
  } cases[] = {
      {"OPENSSL_init_ssl", reinterpret_cast<void*>(lib.SSL_library_init)},
      {"OPENSSL_init_ssl", reinterpret_cast<void*>(lib.SSL_load_error_strings)},
      {"OpenSSL_version", reinterpret_cast<void*>(lib.SSLeay_version)},
      {"TLS_method", reinterpret_cast<void*>(lib.SSLv3_method)},
      {"TLS_client_method", reinterpret_cast<void*>(lib.TLSv1_client_method)},
      {"TLS_server_method", reinterpret_cast<void*>(lib.TLSv1_server_method)},
      {"SSL_get_state", reinterpret_cast<void*>(lib.SSL_state)},
      {"SSL_get1_peer_certificate", reinterpret_cast<void*>(lib.SSL_get_peer_certificate)},
      {"X509_STORE_CTX_get_by_subject", reinterpret_cast<void*>(lib.X509_STORE_get_by_subject)},
      {"X509_set1_notBefore", reinterpret_cast<void*>(lib.X509_set_notBefore)},
      {"X509_set1_notAfter", reinterpret_cast<void*>(lib.X509_set_notAfter)},
      {"EVP_PKEY_get_bits", reinterpret_cast<void*>(lib.EVP_PKEY_bits)},
      {"EVP_sha1", reinterpret_cast<void*>(lib.EVP_dss1)},
      {"EVP_MD_CTX_new", reinterpret_cast<void*>(lib.EVP_MD_CTX_create)},
      {"EVP_MD_CTX_free", reinterpret_cast<void*>(lib.EVP_MD_CTX_destroy)},
      {"EVP_CIPHER_CTX_new", reinterpret_cast<void*>(lib.EVP_CIPHER_CTX_init)},
      {"EVP_CIPHER_CTX_free", reinterpret_cast<void*>(lib.EVP_CIPHER_CTX_cleanup)},
      {"OPENSSL_sk_new_null", reinterpret_cast<void*>(lib.sk_new_null)},
      {"OPENSSL_sk_pop_free", reinterpret_cast<void*>(lib.sk_pop_free)},
      {"OPENSSL_sk_free", reinterpret_cast<void*>(lib.sk_free)},
      {"OPENSSL_sk_num", reinterpret_cast<void*>(lib.sk_num)},
      {"OPENSSL_sk_value", reinterpret_cast<void*>(lib.sk_value)},
      {"OPENSSL_sk_push", reinterpret_cast<void*>(lib.sk_push)},
      {"EVP_PKEY_get_id", reinterpret_cast<void*>(lib.EVP_PKEY_id)},
      {"SSL_CTX_new", reinterpret_cast<void*>(lib.SSL_CTX_new)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    EXPECT_EQ(dlsym(handle, c.symbol), c.entry);
    // For a name the library lacks, dlsym answers null, which would equal an unbound entry; the
    // comparison above needs this check beside it.
    EXPECT_NE(nullptr, c.entry);
  }
  // Dropped in the 3.x series: unbound, and no locks made.
  EXPECT_EQ(nullptr, reinterpret_cast<void*>(lib.CRYPTO_num_locks));
  EXPECT_EQ(nullptr, reinterpret_cast<void*>(lib.CRYPTO_set_id_callback));
  EXPECT_EQ(nullptr, reinterpret_cast<void*>(lib.RAND_cleanup));
  EXPECT_EQ(0u, lib.cryptoLockCount());
  // dlopen's count of the NOLOAD open goes back; the loader keeps its own.
  EXPECT_EQ(0, dlclose(handle));
}

// The search of the classic series' file names, against stand-ins of
// libssl (standin/libssl): each case a directory of files, searched by the
// process-wide loader of a child process of its own.
extern "C" typedef void* (*StandinCallback)();

// These three names are the whole interface between the parent test, which sets them, and the
// child test, which reads them.
const char kCaseDir[] = "TROBIX_LOADER_CASE_DIR";
const char kCaseTried[] = "TROBIX_LOADER_CASE_TRIED";  // names tried in vain, blank-separated
const char kCaseChosen[] = "TROBIX_LOADER_CASE_CHOSEN";

TEST(OpenSSLLoaderSearch, ClassicSeriesFileNamesInTheirOrder) {
  const std::string root = TROBIX_STANDIN_LIBSSL_ROOT;
  // The first six rows spell out the search order: each one's tried list is the list of the row
  // before plus the name chosen there. A change to the order in the loader has to be followed
  // through all rows.
  const struct {
    const char* dir;
    const char* tried;
    const char* chosen;
  } cases[] = {
      {"only-10", "", "libssl.so.10"},
      {"only-0.9.8", "libssl.so.10", "libssl.so.0.9.8"},
      {"only-1.0.1", "libssl.so.10 libssl.so.0.9.8", "libssl.so.1.0.1"},
      {"only-1.0.0", "libssl.so.10 libssl.so.0.9.8 libssl.so.1.0.1", "libssl.so.1.0.0"},
      {"only-0.9.9", "libssl.so.10 libssl.so.0.9.8 libssl.so.1.0.1 libssl.so.1.0.0", "libssl.so.0.9.9"},
      {"only-0.9.7", "libssl.so.10 libssl.so.0.9.8 libssl.so.1.0.1 libssl.so.1.0.0 libssl.so.0.9.9",
       "libssl.so.0.9.7"},
      // 1.0.0 is searched before 0.9.7, which is never tried.
      {"pair", "libssl.so.10 libssl.so.0.9.8 libssl.so.1.0.1", "libssl.so.1.0.0"},
      // 1.0.1 lacks a listed function: the search goes on to 1.0.0.
      {"gap", "libssl.so.10 libssl.so.0.9.8 libssl.so.1.0.1", "libssl.so.1.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    // The last argument makes setenv overwrite, so each child sees the values of its own row and
    // not those of the row before.
    ASSERT_EQ(0, setenv(kCaseDir, (root + "/" + c.dir).c_str(), 1));
    ASSERT_EQ(0, setenv(kCaseTried, c.tried, 1));
    ASSERT_EQ(0, setenv(kCaseChosen, c.chosen, 1));
    EXPECT_EQ(0, testsupport::runTestInOwnProcess("OpenSSLLoaderSearch.DISABLED_SearchOneDirectory"));
  }
}

// The DISABLED_ prefix keeps GoogleTest from running this in an ordinary run, where the variables
// are not set and the loader may already hold another library. The test above starts it by its
// full name.
TEST(OpenSSLLoaderSearch, DISABLED_SearchOneDirectory) {
  const char* dirText = getenv(kCaseDir);
  ASSERT_NE(nullptr, dirText);
  const std::string dir = dirText;
  const std::string chosen = getenv(kCaseChosen);
  std::vector<std::string> tried;
  {
    std::string all = getenv(kCaseTried);
    // Splits at blanks. A failed find gives npos, which min turns into the end of the text: for
    // "libssl.so.10 libssl.so.0.9.8", 28 characters long, the names start at 0 and 13, and then
    // `at` becomes 29 and ends the loop. An empty text yields no names.
    for (std::size_t at = 0; at < all.size();) {
      const std::size_t blank = std::min(all.find(' ', at), all.size());
      tried.push_back(all.substr(at, blank - at));
      at = blank + 1;
    }
  }
  // The recorder and the directory must both be in place before the first getInstance, which does
  // the search and writes the trace lines checked below.
  testsupport::CryptoTraceRecorder trace(Diagnose::Trace_Debug);
  OpenSSL::setLibraryDirectoryForTest(dir.c_str());
  OpenSSL& lib = OpenSSL::getInstance();
  ASSERT_TRUE(OpenSSL::isInitialized()) << trace.text();

  // The names in vain, then the chosen one, and nothing after it.
  std::size_t at = 0;
  for (const std::string& name : tried) {
    // Each search starts where the last name was found, so names traced in another order fail. The
    // digit in parentheses is the outcome of the attempt, 0 for a name tried in vain and 1 for the
    // one that loaded.
    const std::size_t found = trace.text().find("Tried to load OpenSSL from: " + dir + "/" + name + " (0)", at);
    ASSERT_NE(std::string::npos, found) << name << "\n" << trace.text();
    at = found;
  }
  const std::size_t found = trace.text().find("Tried to load OpenSSL from: " + dir + "/" + chosen + " (1)", at);
  ASSERT_NE(std::string::npos, found) << trace.text();
  // Finding the expected lines would not reveal additional attempts; the count does. For "pair" it
  // must be 4, three in vain and one that loads, which proves that 0.9.7 was left alone.
  EXPECT_EQ(tried.size() + 1, trace.count("Tried to load OpenSSL from: ")) << trace.text();
  char* name = lib.getSSLLibName(Crypto::getAllocator());
  ASSERT_NE(nullptr, name);
  EXPECT_EQ(dir + "/" + chosen, name);
  Crypto::getAllocator().deallocate(name);
  EXPECT_EQ("Standin " + chosen.substr(std::string("libssl.so.").size()), lib.getVersion());

  // Every entry is bound to the symbol of its classic name.
  void* handle = dlopen((dir + "/" + chosen).c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(nullptr, handle);
  const struct {
    const char* symbol;
    void* entry;
  } cases[] = {
      {"SSL_library_init", reinterpret_cast<void*>(lib.SSL_library_init)},
      {"SSL_load_error_strings", reinterpret_cast<void*>(lib.SSL_load_error_strings)},
      {"SSLeay_version", reinterpret_cast<void*>(lib.SSLeay_version)},
      {"SSLv3_method", reinterpret_cast<void*>(lib.SSLv3_method)},
      {"TLSv1_client_method", reinterpret_cast<void*>(lib.TLSv1_client_method)},
      {"SSL_state", reinterpret_cast<void*>(lib.SSL_state)},
      {"SSL_get_peer_certificate", reinterpret_cast<void*>(lib.SSL_get_peer_certificate)},
      {"SSL_CIPHER_get_name", reinterpret_cast<void*>(lib.SSL_CIPHER_get_name)},
      {"BIO_s_mem", reinterpret_cast<void*>(lib.BIO_s_mem)},
      {"X509_STORE_get_by_subject", reinterpret_cast<void*>(lib.X509_STORE_get_by_subject)},
      {"X509_set_notBefore", reinterpret_cast<void*>(lib.X509_set_notBefore)},
      {"EVP_PKEY_bits", reinterpret_cast<void*>(lib.EVP_PKEY_bits)},
      {"EVP_dss1", reinterpret_cast<void*>(lib.EVP_dss1)},
      {"EVP_MD_CTX_create", reinterpret_cast<void*>(lib.EVP_MD_CTX_create)},
      {"EVP_CIPHER_CTX_init", reinterpret_cast<void*>(lib.EVP_CIPHER_CTX_init)},
      {"CRYPTO_num_locks", reinterpret_cast<void*>(lib.CRYPTO_num_locks)},
      {"CRYPTO_set_locking_callback", reinterpret_cast<void*>(lib.CRYPTO_set_locking_callback)},
      {"CRYPTO_set_id_callback", reinterpret_cast<void*>(lib.CRYPTO_set_id_callback)},
      {"RAND_cleanup", reinterpret_cast<void*>(lib.RAND_cleanup)},
      {"sk_new_null", reinterpret_cast<void*>(lib.sk_new_null)},
      {"sk_num", reinterpret_cast<void*>(lib.sk_num)},
      {"sk_push", reinterpret_cast<void*>(lib.sk_push)},
      {"X509_check_host", reinterpret_cast<void*>(lib.X509_check_host)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    EXPECT_NE(nullptr, c.entry);
    EXPECT_EQ(dlsym(handle, c.symbol), c.entry);
  }

  // One lock per index, and both callbacks handed over.
  EXPECT_EQ(5u, lib.cryptoLockCount());
  EXPECT_TRUE(trace.contains("Created 5 read-write locks for OpenSSL Crypto library")) << trace.text();
  auto locking = reinterpret_cast<StandinCallback>(dlsym(handle, "standin_locking_callback"));
  auto id = reinterpret_cast<StandinCallback>(dlsym(handle, "standin_id_callback"));
  ASSERT_NE(nullptr, locking);
  ASSERT_NE(nullptr, id);
  EXPECT_EQ(reinterpret_cast<void*>(&Crypto::Provider::openssl_crypto_locking_callback), locking());
  ASSERT_EQ(reinterpret_cast<void*>(&Crypto::Provider::openssl_crypto_id_callback), id());
  EXPECT_EQ(static_cast<unsigned long>(Execution::Thread::getCurrentThreadID()),
            Crypto::Provider::openssl_crypto_id_callback());
  // Locks taken and given back as the library asks: exclusively twice in a
  // row, shared twice at once; an index past the last and a mode without a
  // kind do nothing.
  auto callback = reinterpret_cast<void (*)(int, int, const char*, int)>(locking());
  // The mode is OpenSSL's classic bit set: 1 locks, 4 means shared and 8 exclusive, and without
  // the 1 the call releases. If the first round did not release, the second would not get the
  // lock.
  for (int round = 0; round < 2; ++round) {
    callback(1 | 8, 4, __FILE__, __LINE__);
    callback(8, 4, __FILE__, __LINE__);
  }
  // Two shared holds by the same thread at once, each needing a release of its own.
  callback(1 | 4, 0, __FILE__, __LINE__);
  callback(1 | 4, 0, __FILE__, __LINE__);
  callback(4, 0, __FILE__, __LINE__);
  callback(4, 0, __FILE__, __LINE__);
  callback(1 | 8, 5, __FILE__, __LINE__);
  callback(1, 3, __FILE__, __LINE__);
  // An exclusive lock on index 0 is granted only when both shared holds from above are gone, so
  // one left behind would show up here.
  callback(1 | 8, 0, __FILE__, __LINE__);
  callback(8, 0, __FILE__, __LINE__);
  EXPECT_EQ(0, dlclose(handle));
}

}  // namespace

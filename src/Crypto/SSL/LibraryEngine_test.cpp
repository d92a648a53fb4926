#include "Crypto/SSL/LibraryEngine.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Crypto/Common/Allocator.hpp"
#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/Provider/AmbrelcipherLib.hpp"
#include "testsupport/Crypto/AmbrelcipherPses.hpp"
#include "testsupport/Crypto/AmbrelcipherStandin.hpp"

namespace Crypto {
namespace SSL {
namespace {

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

const int kTlsError = 42;

// The stand-in prints `lines` (zero bytes included) as this thread's last
// TLS error, numbered kTlsError.
void libraryPrints(const std::string& lines) {
  auto hook = testsupport::standinHook<void (*)(int, const char*, int)>("standin_set_tls_error");
  ASSERT_NE(nullptr, hook);
  hook(kTlsError, lines.data(), static_cast<int>(lines.size()));
}

ContextHndl clientContext(const char* provider) {
  ConfigurationHndl config = Configuration::create(alloc());
  config->setNewExternalConfiguration(provider, "client.pse", "client.pse");
  config->setExternalCertificateVerificationRequired(false);
  return config->getExternalSSLContext();
}

class PrintedErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, testsupport::loadStandin());
    ASSERT_NE(nullptr, testsupport::loadZemCryptoStandin());
    testsupport::AmbrelcipherPses::get();
  }
  void TearDown() override { libraryPrints(""); }
};

// The library's text is read through a room of 1024 bytes: whatever it
// prints, the description takes no byte past a zero, nor past the room's
// last byte but one, and keeps what the newer interface puts after it.
TEST_F(PrintedErrorTest, BothInterfacesReadTheLibraryTextAlike) {
  const std::string line(600, 'a');
  const std::string full = line + "\n" + std::string(423, 'b');  // fills the room exactly
  struct Case {
    const char* name;
    std::string printed;
    std::string read;
  };
  const Case kCases[] = {
      {"nothing printed", "", ""},
      {"two lines", "first line\nsecond\n", "first line,second,"},
      {"a zero byte inside", std::string("first line\nsecond\0hidden\nmore", 29), "first line,second"},
      {"a zero byte first", std::string("\0hidden", 7), ""},
      {"the room full, no zero byte", full, line + "," + std::string(422, 'b')},
      {"more than the room, no zero byte", std::string(3000, 'c'), std::string(1023, 'c')},
  };
  ASSERT_EQ(1024u, full.size());
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    for (const char* provider : {"ambrelcipher", "zemcrypto"}) {
      SCOPED_TRACE(provider);
      const ContextHndl context = clientContext(provider);
      ASSERT_TRUE(context.is_valid());
      const EngineHndl engine = context->createEngine(Engine::TypeInitiator, alloc());
      ASSERT_TRUE(engine.is_valid());
      // Reading the loader's text, which the newer interface appends,
      // clears it; cleared first, it reads the same here and in both
      // descriptions.
      engine->cleanErrorStack();
      std::string expected = k.read;
      if (std::string(provider) == "ambrelcipher") {
        viz::string general(alloc());
        Provider::AmbrelcipherLib::getLoaded().getLastErrorText(general);
        expected = "SSL error [" + std::to_string(kTlsError) + "]: " + k.read + ", General error: " + general.c_str();
      }
      libraryPrints(k.printed);
      ASSERT_FALSE(HasFatalFailure());
      viz::string fromEngine(alloc()), fromContext(alloc());
      engine->getErrorDescription(fromEngine);
      context->getErrorDescription(fromContext);
      EXPECT_EQ(expected, std::string(fromEngine.c_str(), fromEngine.size()));
      EXPECT_EQ(expected, std::string(fromContext.c_str(), fromContext.size()));
    }
  }
}

}  // namespace
}  // namespace SSL
}  // namespace Crypto

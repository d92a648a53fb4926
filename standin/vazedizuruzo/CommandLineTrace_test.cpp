// The PSE tool entries trace their command line; a PIN or passphrase on it
// must show only as the mask. The stand-in is loaded as the client loads
// it, and each call is refused by its argument check after the trace, so
// no store file is touched.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_lines;

int debugLevel() { return 4; }
int record(int, const char*, const char* function, const char* text) {
  g_lines.push_back(std::string(function) + ": " + text);
  return 0;
}

typedef int (*TraceLevelCallback)();
typedef int (*TraceCallback)(int, const char*, const char*, const char*);
typedef int (*RegisterFunction)(TraceLevelCallback, TraceCallback);
typedef int (*UnregisterFunction)();
typedef int (*GetPseFunction)(int, const char**, void*, void*);
typedef int (*ImportFunction)(int, const char**, const void*, unsigned);
typedef int (*ExportFunction)(int, const char**, void*, void*, int);

class CommandLineTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library = ::dlopen(VAZEDIZURUZO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library) << ::dlerror();
    const auto reg = reinterpret_cast<RegisterFunction>(::dlsym(library, "Zemcryptolib_RegisterTraceCallback"));
    ASSERT_NE(nullptr, reg);
    ASSERT_EQ(0, reg(&debugLevel, &record));
    g_lines.clear();
  }
  void TearDown() override {
    if (library == nullptr) return;
    const auto unreg = reinterpret_cast<UnregisterFunction>(::dlsym(library, "Zemcryptolib_UnregisterTraceCallback"));
    EXPECT_NE(nullptr, unreg);
    if (unreg != nullptr) {
      EXPECT_EQ(0, unreg());
    }
    EXPECT_EQ(0, ::dlclose(library));
  }
  template <class F>
  F entry(const char* name) {
    return reinterpret_cast<F>(::dlsym(library, name));
  }
  void* library = nullptr;
};

TEST_F(CommandLineTraceTest, PinAndPassphraseAreMasked) {
  struct Case {
    const char* function;
    std::vector<const char*> argv;
    const char* expected;
  };
  // Every call lacks what its entry requires (-p, -S target, -noreq), so it
  // stops at the argument check.
  const Case kCases[] = {
      {"zemcr_import_p12", {"-z", "Pp12-secret", "-x", "Pse-pin", "-a"},
       "zemcr_import_p12: argc=5, argv=\"-z\" *** \"-x\" *** \"-a\", length=3"},
      {"zemcr_export_p12", {"-p", "a.pse", "-x", "Pse-pin", "-z", "Pp12-secret"},
       "zemcr_export_p12: argc=6, argv=\"-p\" \"a.pse\" \"-x\" *** \"-z\" ***"},
      // A value that looks like an option is the value all the same; the
      // word after it is not.
      {"zemcr_get_pse", {"-p", "a.pse", "-x", "-z", "-z", "-x", "CN=x"},
       "zemcr_get_pse: argc=7, argv=\"-p\" \"a.pse\" \"-x\" *** \"-z\" *** \"CN=x\""},
      // An empty PIN is masked too: its length is not shown either.
      {"zemcr_export_p12", {"-x", "", "-z", ""}, "zemcr_export_p12: argc=4, argv=\"-x\" *** \"-z\" ***"},
      // The value of -p is not taken for an option.
      {"zemcr_get_pse", {"-p", "-z", "CN=x"}, "zemcr_get_pse: argc=3, argv=\"-p\" \"-z\" \"CN=x\""},
      // Without a value there is nothing to hide.
      {"zemcr_export_p12", {"-p", "a.pse", "-z"}, "zemcr_export_p12: argc=3, argv=\"-p\" \"a.pse\" \"-z\""},
      {"zemcr_export_p12", {"-z", nullptr}, "zemcr_export_p12: argc=2, argv=\"-z\" NULL"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected);
    g_lines.clear();
    const int argc = static_cast<int>(c.argv.size());
    const char** argv = const_cast<const char**>(c.argv.data());
    const std::string function = c.function;
    int rc = 0;
    if (function == "zemcr_import_p12") {
      const auto f = entry<ImportFunction>(c.function);
      ASSERT_NE(nullptr, f);
      rc = f(argc, argv, "p12", 3);
    } else if (function == "zemcr_export_p12") {
      const auto f = entry<ExportFunction>(c.function);
      ASSERT_NE(nullptr, f);
      rc = f(argc, argv, nullptr, nullptr, 0);
    } else {
      const auto f = entry<GetPseFunction>(c.function);
      ASSERT_NE(nullptr, f);
      rc = f(argc, argv, nullptr, nullptr);
    }
    EXPECT_NE(0, rc);
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_EQ(c.expected, g_lines[0]);
    for (const char* secret : {"Pp12-secret", "Pse-pin"}) {
      EXPECT_EQ(std::string::npos, g_lines[0].find(secret)) << secret;
    }
  }
}

}  // namespace

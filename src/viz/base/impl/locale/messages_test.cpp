/*
 * Checks message lookup through the classic facet, through by-name facets on a real catalogue, and
 * for locale names that cannot be used. The catalogue is built by running gencat in a temporary
 * directory, so that test needs the tool and the fr_FR.UTF-8 locale. One narrow and one wide facet
 * then open the same file, which shows how identifiers, defaults and text conversion behave side
 * by side.
 */
#include "viz/base/messages.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "viz/base/impl/locale/locale_catalog.hpp"
#include "viz/base/impl/locale/locale_impl.hpp"
#include "viz/base/impl/locale/locale_named_test_support.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz {
namespace {

using testing_locale::namedLocaleAvailable;

allocator& ma() { return impl::Locale::locale_allocator(); }

// A message catalogue made with gencat in a fresh directory: set 1 holds
// "Hallo" (1), an empty text (2) and "café" in UTF-8 (3).
class GencatCatalogue {
 public:
  // A failure at any step returns early and leaves ok_ false, which the test asserts before it
  // opens the path.
  GencatCatalogue() {
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char dir[] = "/tmp/viz_messages_XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    const std::string source = dir_ + "/test.msg";
    path_ = dir_ + "/test.cat";
    FILE* f = std::fopen(source.c_str(), "w");
    if (f == nullptr) return;
    // The blank after 2 matters: with it gencat stores an empty text, without it the line would
    // mean that message 2 is to be deleted.
    std::fputs("$set 1\n1 Hallo\n2 \n3 caf\xc3\xa9\n", f);
    std::fclose(f);
    const std::string command = "gencat " + path_ + " " + source;
    ok_ = std::system(command.c_str()) == 0;
  }
  // rmdir removes only an empty directory, so both files go first. An empty dir_ means that no
  // directory was made.
  ~GencatCatalogue() {
    if (dir_.empty()) return;
    std::remove((dir_ + "/test.msg").c_str());
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  bool ok() const { return ok_; }
  basic_string<char> path() const { return basic_string<char>(path_.c_str(), ma()); }

 private:
  std::string dir_;
  std::string path_;
  bool ok_ = false;
};

TEST(ClassicMessages, HasNoCatalogues) {
  const messages<char>& m = use_facet<messages<char>>(locale::classic());
  EXPECT_EQ(-1, m.open(basic_string<char>("anything", ma()), locale::classic()));
  // The old content shows that get really replaces the result, even without a catalogue.
  basic_string<char> out("old", ma());
  m.get(out, 1, 1, 1, basic_string<char>("default", ma()));
  EXPECT_STREQ("default", out.c_str());
  m.close(1);
  const messages<wchar_t>& w = use_facet<messages<wchar_t>>(locale::classic());
  basic_string<wchar_t> wout(ma());
  w.get(wout, 1, 1, 1, basic_string<wchar_t>(L"dflt", ma()));
  EXPECT_EQ(std::wstring(L"dflt"), std::wstring(wout.c_str()));
}

TEST(MessagesByName, ReadsAGencatCatalogue) {
  ASSERT_TRUE(namedLocaleAvailable("fr_FR.UTF-8"));
  GencatCatalogue cat;
  ASSERT_TRUE(cat.ok());
  messages_byname<char> narrow("fr_FR.UTF-8", 0, ma());
  messages_byname<wchar_t> wide("fr_FR.UTF-8", 0, ma());
  EXPECT_EQ(-1, narrow.open(basic_string<char>("/nonexistent/none.cat", ma()), locale::classic()));

  // Identifiers count on across facets and are never reused.
  const int a = narrow.open(cat.path(), locale::classic());
  const int b = wide.open(cat.path(), locale::classic());
  // The failed open above used up no number. If a is 1, b is 2, and opening again after close(a)
  // gives 3, not 1.
  ASSERT_GT(a, 0);
  EXPECT_EQ(a + 1, b);
  narrow.close(a);
  const int c = narrow.open(cat.path(), locale::classic());
  EXPECT_EQ(b + 1, c);

  const basic_string<char> dflt("default", ma());
  basic_string<char> out(ma());
  narrow.get(out, c, 1, 1, dflt);
  EXPECT_STREQ("Hallo", out.c_str());
  narrow.get(out, c, 1, 9, dflt);  // missing message
  EXPECT_STREQ("default", out.c_str());
  narrow.get(out, -1, 1, 1, dflt);
  EXPECT_STREQ("default", out.c_str());
  narrow.get(out, a, 1, 1, dflt);  // closed: no exception, the default
  EXPECT_STREQ("default", out.c_str());
  narrow.close(-1);
  narrow.close(a);  // closed already: nothing
  // Closing the stale identifier a again must not have touched c, which belongs to the same facet.
  narrow.get(out, c, 1, 1, dflt);
  EXPECT_STREQ("Hallo", out.c_str());

  const basic_string<wchar_t> wdflt(L"default", ma());
  basic_string<wchar_t> wout(ma());
  // Message 3 has five bytes but four characters, as the last letter takes two bytes in UTF-8.
  wide.get(wout, b, 1, 3, wdflt);
  EXPECT_EQ(std::wstring(L"caf\u00e9"), std::wstring(wout.c_str()));  // decoded, not per byte
  // Message 2 exists with empty text, so the result is empty and not the default; message 9 below
  // does not exist and gives the default.
  wide.get(wout, b, 1, 2, wdflt);
  EXPECT_TRUE(wout.empty());
  wide.get(wout, b, 1, 9, wdflt);
  EXPECT_EQ(std::wstring(L"default"), std::wstring(wout.c_str()));
  wide.get(wout, -3, 1, 1, wdflt);
  EXPECT_EQ(std::wstring(L"default"), std::wstring(wout.c_str()));
  narrow.close(c);
  wide.close(b);
}

TEST(MessagesByName, NullAndUnknownNames) {
  // Taken before the failing constructors, to show at the end that neither leaves an entry behind.
  const size_t entries = impl::catalogEntries(impl::kCatalogMessages);
  try {
    messages_byname<char> m(nullptr, 0, ma());
    FAIL() << "no exception";
  } catch (const runtime_error& e) {
    EXPECT_EQ(1000021, e.error_no());
    e.dump();
  }
  try {
    messages_byname<wchar_t> m("xx_NOWHERE.nonsense", 0, ma());
    FAIL() << "no exception";
  } catch (const runtime_error& e) {
    // The message argument carries both the facet kind and the rejected name.
    EXPECT_STREQ("Unable to create facet messages from name 'xx_NOWHERE.nonsense'",
                 e.get_msgarg_by_name("DESRC"));
    e.dump();
  }
  EXPECT_EQ(entries, impl::catalogEntries(impl::kCatalogMessages));
}

}  // namespace
}  // namespace viz

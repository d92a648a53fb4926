/*
 * Tests locale handles together with the implementation tables behind them: lookup by id, ids
 * assigned at run time, growth of a table, equality, the global locale and the texts of the
 * errors. Tests that change a table work on a nameless copy from ScopedLocaleCopy or on an
 * implementation on the stack, because the classic table is shared by the whole process. Several
 * tests expect the global locale and the C library to be at "C" when they start, so the one test
 * that changes them puts both back at its end.
 */
#include "viz/base/locale.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "viz/base/codecvt.hpp"
#include "viz/base/ctype.hpp"
#include "viz/base/impl/locale/locale_impl.hpp"
#include "viz/base/impl/locale/locale_test_support.hpp"
#include "viz/base/new.hpp"
#include "viz/base/num_get.hpp"
#include "viz/base/num_put.hpp"
#include "viz/base/numpunct.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz {
namespace {

using testing_locale::ScopedLocaleCopy;

// The iterator types are spelled as in the classic table, since another iterator type would name a
// different facet class.
typedef ostreambuf_iterator<char, char_traits<char>> OutC;
typedef ostreambuf_iterator<wchar_t, char_traits<wchar_t>> OutW;
typedef istreambuf_iterator<char, char_traits<char>> InC;
typedef istreambuf_iterator<wchar_t, char_traits<wchar_t>> InW;

// A facet kind of its own, with an id assigned at run time.
class ExtraFacet : public locale::facet {
 public:
  // The tables neither count nor destroy facets, so an ExtraFacet can live on the stack of a test;
  // it only has to exist as long as it is looked at through a table.
  ExtraFacet() : locale::facet(0) {}
  static locale::id id;
};
// Has no index until insertFaset_ assigns one, and then keeps it for the rest of the process.
locale::id ExtraFacet::id;

TEST(ClassicLocale, TableHasTheClassicFacetsAtTheirFixedSlots) {
  const locale& c = locale::classic();
  ASSERT_EQ(28u, c.impl_->size());
  EXPECT_STREQ("C", c.name().c_str());
  // Every fixed slot 1 to 26 holds a classic facet; slots 0 and 27 are
  // always empty.
  const size_t empty[] = {0, 27};
  for (size_t i = 0; i < 28; ++i) {
    SCOPED_TRACE(i);
    bool expect = true;
    // Becomes false when i matches one of the empty slots: for 27 the comparison with 0 leaves it
    // true and the one with 27 clears it.
    for (size_t e : empty) expect = expect && e != i;
    EXPECT_EQ(expect, c.getFacet_(locale::id(i)) != nullptr);
  }
  // The casts check the type in the slot, which the null test above cannot: two facets put in each
  // other's place would pass the loop and fail here.
  EXPECT_NE(nullptr, dynamic_cast<ctype<char>*>(c.getFacet_(ctype<char>::id)));
  EXPECT_NE(nullptr, dynamic_cast<ctype<wchar_t>*>(c.getFacet_(ctype<wchar_t>::id)));
  EXPECT_NE(nullptr, dynamic_cast<numpunct<char>*>(c.getFacet_(numpunct<char>::id)));
  EXPECT_NE(nullptr, dynamic_cast<numpunct<wchar_t>*>(c.getFacet_(numpunct<wchar_t>::id)));
  EXPECT_NE(nullptr, (dynamic_cast<codecvt<char, char, std::mbstate_t>*>(
                         c.getFacet_(codecvt<char, char, std::mbstate_t>::id))));
  EXPECT_NE(nullptr, (dynamic_cast<codecvt<wchar_t, char, std::mbstate_t>*>(
                         c.getFacet_(codecvt<wchar_t, char, std::mbstate_t>::id))));
  EXPECT_NE(nullptr, (dynamic_cast<num_put<char, OutC>*>(c.getFacet_(num_put<char, OutC>::id))));
  EXPECT_NE(nullptr,
            (dynamic_cast<num_put<wchar_t, OutW>*>(c.getFacet_(num_put<wchar_t, OutW>::id))));
}

TEST(ClassicLocale, FacetIdsOfTheStreamFacets) {
  const locale& c = locale::classic();
  // Null pointers are enough, because the argument serves only to name the facet type.
  const num_put<char, OutC>* np = nullptr;
  const num_get<char, InC>* ng = nullptr;
  EXPECT_EQ(11u, impl::getFacetId(np).index_);
  EXPECT_EQ(10u, impl::getFacetId(ng).index_);
  // For these two kinds the wide slot lies 13 above the narrow one: 11 and 24 for num_put, 10 and
  // 23 for num_get.
  EXPECT_EQ(24u, impl::getFacetId(static_cast<const num_put<wchar_t, OutW>*>(nullptr)).index_);
  EXPECT_EQ(23u, impl::getFacetId(static_cast<const num_get<wchar_t, InW>*>(nullptr)).index_);
  EXPECT_EQ(8u, impl::getFacetId(static_cast<const money_get<char, InC>*>(nullptr)).index_);
  EXPECT_EQ(26u, impl::getFacetId(static_cast<const time_put<wchar_t, OutW>*>(nullptr)).index_);
  EXPECT_EQ(c.getFacet_(num_put<char, OutC>::id), c.getFacet_(impl::getFacetId(np)));
  EXPECT_EQ(c.getFacet_(num_get<char, InC>::id), c.getFacet_(impl::getFacetId(ng)));
  EXPECT_NE(nullptr, c.getFacet_(impl::getFacetId(ng)));
  EXPECT_EQ(2u, ctype<char>::id.index_);
}

TEST(LocaleLookup, MissingFacetsAreNullOrBadCast) {
  const locale& c = locale::classic();
  // The three ways to miss: an id without an index, an index of 1000 far beyond the 28 entries,
  // and slot 27, which is inside the table but null. getFacet_ answers null for them, useFacet_
  // throws.
  const locale::id unassigned;
  const locale::id beyond(1000);
  EXPECT_EQ(nullptr, c.getFacet_(unassigned));
  EXPECT_EQ(nullptr, c.getFacet_(beyond));
  EXPECT_EQ(nullptr, c.getFacet_(locale::id(27)));
  const locale::id slot27(27);
  const locale::id* ids[] = {&unassigned, &beyond, &slot27};
  for (const locale::id* n : ids) {
    SCOPED_TRACE(n->index_);
    try {
      c.useFacet_(*n);
      // FAIL leaves the test function at once, so a lookup that wrongly succeeds is not followed
      // by the remaining ids.
      FAIL() << "no exception";
    } catch (const runtime_error& e) {
      EXPECT_EQ(1000088, e.error_no());
      EXPECT_STREQ("Bad cast", e.what());
      EXPECT_STREQ("viz/base/impl/locale/locale", e.file());
      e.dump();
    }
  }
  EXPECT_EQ(c.getFacet_(ctype<char>::id), c.useFacet_(ctype<char>::id));
  EXPECT_TRUE(has_facet<ctype<char>>(c));
  EXPECT_EQ('x', use_facet<ctype<char>>(c).widen('x'));
}

TEST(LocaleHandle, DefaultIsTheGlobalLocaleAndCopiesShareTheImplementation) {
  locale a;
  // Holds only while no other test leaves a different global locale behind.
  EXPECT_EQ(impl::getGlobalLocale()->impl_, a.impl_);
  EXPECT_EQ(locale::classic().impl_, a.impl_);
  locale b(a);
  EXPECT_EQ(a.impl_, b.impl_);
  ScopedLocaleCopy copy;
  // Starts on another implementation than a, so that the assignment has a visible effect.
  locale d = copy.get();
  d = a;
  EXPECT_EQ(a.impl_, d.impl_);
  EXPECT_TRUE(d == a);
}

TEST(LocaleIds, RunTimeIdsFollowTheFixedOnes) {
  locale::id first;
  locale::id second;
  const size_t a = impl::vizGetLocaleIndex(first);
  const size_t b = impl::vizGetLocaleIndex(second);
  // Only a lower bound: the numbering is shared by the process, and ExtraFacet may have taken an
  // index before this test runs.
  EXPECT_GE(a, 28u);
  // Nothing else asks for an index between the two calls, so the second follows directly.
  EXPECT_EQ(a + 1, b);
  // An id keeps its index.
  EXPECT_EQ(a, impl::vizGetLocaleIndex(first));
  EXPECT_EQ(a, first.index_);
}

TEST(LocaleIds, InsertFasetAssignsAnIdAndGrowsTheTable) {
  ScopedLocaleCopy copy;
  locale loc = copy.get();
  ExtraFacet f;
  EXPECT_EQ(nullptr, loc.getFacet_(ExtraFacet::id));
  // The null facet goes first; the real one must still be found under the same id afterwards.
  loc.insertFaset_(nullptr, ExtraFacet::id);
  loc.insertFaset_(&f, ExtraFacet::id);
  ASSERT_GE(ExtraFacet::id.index_, 28u);
  EXPECT_EQ(&f, loc.getFacet_(ExtraFacet::id));
  // The table grows just far enough to hold the slot: with index 28 it has 29 entries.
  EXPECT_EQ(ExtraFacet::id.index_ + 1, copy.impl()->size());
  // The classic locale is untouched.
  EXPECT_EQ(nullptr, locale::classic().getFacet_(ExtraFacet::id));
  // The copy shares the facet pointers with the classic locale but has a table of its own, so
  // growing it does not show here.
  EXPECT_EQ(28u, locale::classic().impl_->size());
}

TEST(LocaleImpl, InsertBeyondTheTableGrowsWithNullEntries) {
  ScopedLocaleCopy copy;
  impl::Locale* l = copy.impl();
  ASSERT_EQ(28u, l->size());
  ExtraFacet f;
  // Slot 40 needs 41 entries; the twelve slots 28 to 39 in between have to read as null, not as
  // leftover memory.
  EXPECT_EQ(&f, l->insert(&f, locale::id(40)));
  ASSERT_EQ(41u, l->size());
  for (size_t i = 28; i < 40; ++i) EXPECT_EQ(nullptr, l->facetAt(i)) << i;
  EXPECT_EQ(&f, l->facetAt(40));
  // Null facets and unassigned ids insert nothing.
  EXPECT_EQ(nullptr, l->insert(static_cast<locale::facet*>(nullptr), locale::id(3)));
  EXPECT_EQ(nullptr, l->insert(&f, locale::id()));
  EXPECT_EQ(nullptr, l->facetAt(0));
  // Copying an entry from another implementation; an empty entry changes
  // nothing.
  impl::Locale blank(size_t(28), "blank", impl::Locale::locale_allocator());
  const locale::facet* before = l->facetAt(5);
  // blank has 28 null entries, so slot 5 exists there but offers nothing to copy.
  l->insert(&blank, locale::id(5));
  EXPECT_EQ(before, l->facetAt(5));
  // Source and target are the same object here, and the entry must survive being copied onto
  // itself.
  l->insert(copy.impl(), locale::id(40));
  EXPECT_EQ(&f, l->facetAt(40));
}

TEST(LocaleImpl, ConstructorsAndNamelessCopy) {
  allocator& ma = impl::Locale::locale_allocator();
  // This constructor only reserves room, so the size is 0 although storage exists.
  impl::Locale empty("name", ma);
  EXPECT_EQ(0u, empty.size());
  EXPECT_STREQ("name", empty.name.c_str());
  // A null name is accepted and becomes the empty string.
  impl::Locale sized(5, nullptr, ma);
  EXPECT_EQ(5u, sized.size());
  EXPECT_TRUE(sized.name.empty());
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(nullptr, sized.facetAt(i));

  ScopedLocaleCopy copy;
  EXPECT_STREQ("*", copy.impl()->name.c_str());
  EXPECT_EQ(28u, copy.impl()->size());
  for (size_t i = 0; i < 28; ++i) {
    // The same pointers, not equal facets: copying an implementation does not duplicate what it
    // points to.
    EXPECT_EQ(locale::classic().impl_->facetAt(i), copy.impl()->facetAt(i)) << i;
  }
  try {
    impl::copy_nameless_Locale(nullptr, ma);
    FAIL() << "no exception";
  } catch (const null_pointer& e) {
    EXPECT_EQ(1000021, e.error_no());
    e.dump();
  }
}

TEST(LocaleEquality, ByImplementationOrName) {
  allocator& ma = impl::Locale::locale_allocator();
  ScopedLocaleCopy a;
  ScopedLocaleCopy b;
  // Two nameless locales are unequal even with identical tables.
  EXPECT_FALSE(a.get() == b.get());
  EXPECT_TRUE(a.get() != b.get());
  EXPECT_TRUE(a.get() == a.get());
  // These tables have no entries at all, so any equality found below comes from the names alone.
  impl::Locale c1(0, "C", ma);
  impl::Locale other(0, "D", ma);
  // Begins with the classic name, so a comparison that stopped after the first character would
  // wrongly call them equal.
  impl::Locale longer(0, "CC", ma);
  impl::Locale noname1(0, "", ma);
  impl::Locale noname2(0, "", ma);
  EXPECT_TRUE(locale(&c1) == locale::classic());
  EXPECT_FALSE(locale(&other) == locale::classic());
  EXPECT_FALSE(locale(&longer) == locale::classic());
  // An empty name compares like any other name, unlike the "*" of the nameless copies above.
  EXPECT_TRUE(locale(&noname1) == locale(&noname2));

  basic_string<char> out(ma);
  locale::classic().get_name(out);
  EXPECT_STREQ("C", out.c_str());
}

// A null second argument asks for the current name without changing it. The text is copied because
// a later setlocale call may overwrite the library's buffer.
std::string currentCLocale() { return std::setlocale(LC_ALL, nullptr); }

TEST(LocaleGlobal, ReplacesTheGlobalLocaleAndTheCLibraryLocale) {
  ASSERT_EQ("C", currentCLocale());
  allocator& ma = impl::Locale::locale_allocator();
  // Has 28 null entries; the test needs only its name and its address, so no facet may be used
  // while it is the global locale.
  impl::Locale utf8(locale::classic().impl_->size(), "C.UTF-8", ma);
  ScopedLocaleCopy nameless;

  // global answers the handle that was in force before, which is how each step below checks the
  // one preceding it.
  locale prev = locale::global(locale(&utf8));
  EXPECT_EQ(locale::classic().impl_, prev.impl_);
  EXPECT_EQ(&utf8, locale().impl_);
  EXPECT_EQ("C.UTF-8", currentCLocale());

  // A nameless locale becomes global without the C library being told.
  prev = locale::global(nameless.get());
  EXPECT_EQ(&utf8, prev.impl_);
  EXPECT_EQ(nameless.impl(), locale().impl_);
  // Still the name set by the step before, since "*" is no name the C library could be given.
  EXPECT_EQ("C.UTF-8", currentCLocale());

  // Already global: nothing happens, not even the C library call.
  std::setlocale(LC_ALL, "C");
  prev = locale::global(nameless.get());
  EXPECT_EQ(nameless.impl(), prev.impl_);
  EXPECT_EQ("C", currentCLocale());

  // Required before the end: utf8 and nameless exist only in this test, and the global handle must
  // not keep pointing at them.
  locale::global(locale::classic());
  EXPECT_EQ(locale::classic().impl_, locale().impl_);
  EXPECT_EQ("C", currentCLocale());
}

TEST(LocaleErrors, TextsOfTheRaisers) {
  struct Case {
    int err;
    const char* name;
    const char* facet;
    const char* desrc;
  };
  // Covers names that are missing as well as present: error 1 with an empty name and error 3 with
  // a null one both speak of the system locale, while error 2 quotes the name and shows a null one
  // as ''.
  const Case cases[] = {
      {1, "de_DE", "ctype",
       "No platform localization support for ctype facet category, unable to create facet for "
       "de_DE locale"},
      {1, "", "ctype",
       "No platform localization support for ctype facet category, unable to create facet for "
       "system locale"},
      {3, "xx", "numpunct", "No platform localization support, unable to create xx locale"},
      {3, nullptr, "numpunct", "No platform localization support, unable to create system locale"},
      {2, "xx_YY", "numpunct", "Unable to create facet numpunct from name 'xx_YY'"},
      {2, nullptr, "collate", "Unable to create facet collate from name ''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desrc);
    try {
      // The file and line are made up, so finding them in the exception shows that the caller's
      // position is passed through.
      locale::throwOnCreationFailure("f.cpp", 7, c.err, c.name, c.facet);
      FAIL() << "no exception";
    } catch (const runtime_error& e) {
      EXPECT_EQ(1000088, e.error_no());
      EXPECT_STREQ(c.desrc, e.get_msgarg_by_name("DESRC"));
      EXPECT_STREQ("f.cpp", e.file());
      EXPECT_EQ(7, e.line());
      e.dump();
    }
  }
  try {
    // Error 4 is reported as another exception type, bad_alloc, so it cannot share the table
    // above.
    locale::throwOnCreationFailure("f.cpp", 7, 4, "x", "ctype");
    FAIL() << "no exception";
  } catch (const bad_alloc& e) {
    EXPECT_STREQ("f.cpp", e.file());
    e.dump();
  }

  try {
    // The text takes its name from the locale passed in: "C" here, and the system locale for the
    // empty name below.
    locale::throwOnCombineError("f.cpp", 8, locale::classic());
    FAIL() << "no exception";
  } catch (const runtime_error& e) {
    EXPECT_EQ(1000088, e.error_no());
    EXPECT_STREQ("Unable to find facet in C locale", e.get_msgarg_by_name("DESRC"));
    e.dump();
  }
  impl::Locale unnamed(0, "", impl::Locale::locale_allocator());
  try {
    locale::throwOnCombineError("f.cpp", 8, locale(&unnamed));
    FAIL() << "no exception";
  } catch (const runtime_error& e) {
    EXPECT_STREQ("Unable to find facet in system locale", e.get_msgarg_by_name("DESRC"));
    e.dump();
  }
  try {
    locale::throwOnNullName("f.cpp", 9);
    FAIL() << "no exception";
  } catch (const runtime_error& e) {
    // The same number as the null_pointer raised by copy_nameless_Locale, but here with a text
    // about the name.
    EXPECT_EQ(1000021, e.error_no());
    EXPECT_STREQ("Invalid null locale name", e.what());
    e.dump();
  }
}

}  // namespace
}  // namespace viz

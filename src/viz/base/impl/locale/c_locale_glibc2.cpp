/*
 * Implements the C locale layer on glibc locale objects. Creation builds an object for one
 * category and hands it out under an opaque pointer type; the queries cast it back and read
 * glibc's tables or ask nl_langinfo_l. The texts they answer belong to that object and must not be
 * used after it is destroyed. Collation first copies its counted input, because the C library
 * functions expect a terminator. VizWLocale_decode takes a locale name instead of data, and makes
 * and frees a locale object of its own in each call.
 */
#include "viz/base/impl/locale/c_locale_glibc2.hpp"

#include <langinfo.h>
#include <locale.h>
#include <nl_types.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "viz/base/allocator.hpp"

namespace {

const char _C_name[] = "C";
// Answered in place of null, so callers can read the first byte of an item without a check.
const char _empty_str[] = "";

// Category data are C library locale objects behind opaque pointer types.
template <class D>
locale_t toLocale(D* data) {
  // Only the pointer type changes; the opaque structs are cast and not dereferenced.
  return reinterpret_cast<locale_t>(data);
}
template <class D>
D* fromLocale(locale_t loc) {
  return reinterpret_cast<D*>(loc);
}

// mask selects the category that takes name; the null base leaves the others as in "C". On success
// *err is not written, so callers have to go by the returned pointer.
template <class D>
D* createCategory(int mask, const char* name, int* err) {
  locale_t loc = newlocale(mask, name, static_cast<locale_t>(nullptr));
  if (loc != static_cast<locale_t>(nullptr)) return fromLocale<D>(loc);
  *err = 2;
  return nullptr;
}

template <class D>
void destroyCategory(D* data) {
  // freelocale must not be given null, which is what a failed creation returns.
  if (data != nullptr) freelocale(toLocale(data));
}

// The object's own name for one category.
template <class D>
const char* categoryName(D* data, int category) {
  if (data == nullptr) return nullptr;
  // __names is an internal glibc field, indexed by the category number (LC_CTYPE) and not by its
  // mask (LC_CTYPE_MASK). The name belongs to the locale object.
  return toLocale(data)->__names[category];
}

// Follows the POSIX order, in which LC_ALL overrides the category's own variable and LANG comes
// last. A variable set to nothing counts as unset: with LC_ALL empty, LC_TIME=de_DE and
// LANG=en_US, the time category gets de_DE. The answer may point into the environment, so a later
// setenv can invalidate it.
const char* defaultName(const char* variable) {
  const char* names[] = {"LC_ALL", variable, "LANG"};
  for (const char* n : names) {
    const char* value = std::getenv(n);
    if (value != nullptr && *value != '\0') return value;
  }
  return _C_name;
}

const char* langinfo(locale_t loc, nl_item item) {
  const char* s = nl_langinfo_l(item, loc);
  return s == nullptr ? _empty_str : s;
}

// A terminated copy of a counted string: on the stack when it is short,
// else from the heap. The heap running out raises viz::bad_alloc.
template <class C>
class TerminatedCopy {
 public:
  TerminatedCopy(const C* s, size_t n) : heap_(nullptr) {
    C* p = local_;
    // A length of 255 still fits with its terminator; 256 needs the heap.
    if (n >= kLocal) {
      // Tested before the multiplication, which could wrap for wide characters and yield too small
      // a block.
      if (n + 1 > static_cast<size_t>(-1) / sizeof(C)) throwBadAllocation(n);
      heap_ = static_cast<C*>(std::malloc((n + 1) * sizeof(C)));
      if (heap_ == nullptr) throwBadAllocation(n);
      p = heap_;
    }
    // An empty string may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n != 0) std::memcpy(p, s, n * sizeof(C));
    p[n] = C(0);
    text_ = p;
  }
  // heap_ is null for short strings, which free accepts.
  ~TerminatedCopy() { std::free(heap_); }
  // A copy's text_ would point into the other object's local_, and a shared heap_ would be freed
  // twice.
  TerminatedCopy(const TerminatedCopy&) = delete;
  TerminatedCopy& operator=(const TerminatedCopy&) = delete;
  const C* get() const { return text_; }

 private:
  [[noreturn]] static void throwBadAllocation(size_t n) { viz::impl::throwBadAllocation(n); }

  static constexpr size_t kLocal = 256;
  C local_[kLocal];
  C* heap_;
  const C* text_;
};

}  // namespace

// Answers name itself, null or buf, so the result may or may not live in buf. For
// "LC_CTYPE=A;LC_TIME=B" with prefix "LC_TIME=" it finds the entry, steps over the 8 characters of
// the prefix and copies "B".
const char* __Extract_locale_name(const char* name, const char* prefix, char* buf) {
  if (std::strncmp(name, "LC_", 3) != 0) return name;
  const char* entry = std::strstr(name, prefix);
  if (entry == nullptr) return nullptr;
  entry += std::strlen(prefix);
  size_t n = 0;
  // The limit of 255 leaves room for the terminator in a buf of 256; a longer entry is cut.
  while (entry[n] != '\0' && entry[n] != ';' && n < 255) {
    buf[n] = entry[n];
    ++n;
  }
  buf[n] = '\0';
  return buf;
}

// Defines the six functions of one category. MASK goes to newlocale and CATEGORY indexes the
// names, so the two must belong together. VARIABLE is the environment variable and, joined with
// "=" by the preprocessor, also the prefix of the entry in a composite name. Hints are ignored and
// answered as null.
#define VIZ_LOCALE_CATEGORY_DEFINITIONS(cat, MASK, CATEGORY, VARIABLE)                            \
  VizLocale_##cat* VizLocale_##cat##_create(const char* name, VizLocale_name_hint*, int* err) {   \
    return createCategory<VizLocale_##cat>(MASK, name, err);                                      \
  }                                                                                               \
  void VizLocale_##cat##_destroy(VizLocale_##cat* data) { destroyCategory(data); }                \
  const char* VizLocale_##cat##_name(VizLocale_##cat* data) {                                     \
    return categoryName(data, CATEGORY);                                                          \
  }                                                                                               \
  const char* VizLocale_##cat##_default(char*) { return defaultName(VARIABLE); }                  \
  const char* VizLocale_extract_##cat##_name(const char* name, char* buf, VizLocale_name_hint*) { \
    return __Extract_locale_name(name, VARIABLE "=", buf);                                        \
  }                                                                                               \
  VizLocale_name_hint* VizLocale_get_##cat##_hint(VizLocale_##cat*) { return nullptr; }
VIZ_LOCALE_CATEGORY_DEFINITIONS(ctype, LC_CTYPE_MASK, LC_CTYPE, "LC_CTYPE")
VIZ_LOCALE_CATEGORY_DEFINITIONS(numeric, LC_NUMERIC_MASK, LC_NUMERIC, "LC_NUMERIC")
VIZ_LOCALE_CATEGORY_DEFINITIONS(time, LC_TIME_MASK, LC_TIME, "LC_TIME")
VIZ_LOCALE_CATEGORY_DEFINITIONS(collate, LC_COLLATE_MASK, LC_COLLATE, "LC_COLLATE")
VIZ_LOCALE_CATEGORY_DEFINITIONS(monetary, LC_MONETARY_MASK, LC_MONETARY, "LC_MONETARY")
VIZ_LOCALE_CATEGORY_DEFINITIONS(messages, LC_MESSAGES_MASK, LC_MESSAGES, "LC_MESSAGES")
#undef VIZ_LOCALE_CATEGORY_DEFINITIONS

VizLocale_codecvt* VizLocale_codecvt_create(const char* name, VizLocale_name_hint*, int* err) {
  if (name != nullptr && std::strcmp(name, _C_name) == 0) {
    // A token that only has to differ from null; the destroy and name functions below do not look
    // at it.
    return reinterpret_cast<VizLocale_codecvt*>(1);
  }
  *err = 3;
  return nullptr;
}
void VizLocale_codecvt_destroy(VizLocale_codecvt*) {}
const char* VizLocale_codecvt_name(VizLocale_codecvt*) { return _C_name; }

void VizLocale_init() {}
void VizLocale_final() {}

const unsigned short* VizLocale_ctype_table(VizLocale_ctype* data) {
  return toLocale(data)->__ctype_b;
}
// c indexes glibc's table without a check, so a plain char must pass through unsigned char first.
int VizLocale_toupper(VizLocale_ctype* data, int c) { return toLocale(data)->__ctype_toupper[c]; }
int VizLocale_tolower(VizLocale_ctype* data, int c) { return toLocale(data)->__ctype_tolower[c]; }

// Tests each class of mask on its own, so the answer can be a part of mask: 0x0C00 asked about the
// digit '5' gives 0x0800, as iswdigit_l accepts it and iswalpha_l does not.
unsigned short VizWLocale_ctype(VizLocale_ctype* data, wchar_t wc, unsigned short mask) {
  const locale_t loc = toLocale(data);
  const wint_t c = static_cast<wint_t>(wc);
  struct Test {
    unsigned short bit;
    int (*fn)(wint_t, locale_t);
  };
  static const Test kTests[] = {{0x0400, iswalpha_l},  {0x0002, iswcntrl_l}, {0x0800, iswdigit_l},
                                {0x4000, iswprint_l},  {0x0004, iswpunct_l}, {0x2000, iswspace_l},
                                {0x1000, iswxdigit_l}, {0x0100, iswupper_l}, {0x0200, iswlower_l}};
  unsigned short result = 0;
  for (const Test& t : kTests) {
    // The mask is looked at first, so the C library is asked only about the wanted classes.
    if ((mask & t.bit) != 0 && t.fn(c, loc) != 0)
      result = static_cast<unsigned short>(result | t.bit);
  }
  return result;
}
wchar_t VizWLocale_toupper(VizLocale_ctype* data, wchar_t wc) {
  return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(wc), toLocale(data)));
}
wchar_t VizWLocale_tolower(VizLocale_ctype* data, wchar_t wc) {
  return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(wc), toLocale(data)));
}

char VizLocale_decimal_point(VizLocale_numeric* data) {
  // An empty item gives '\0' here, and of a point of several bytes only the first is answered.
  return *langinfo(toLocale(data), RADIXCHAR);
}
char VizLocale_thousands_sep(VizLocale_numeric* data) { return *langinfo(toLocale(data), THOUSEP); }
const char* VizLocale_grouping(VizLocale_numeric* data) {
  // Groups need something to stand between them, so a missing separator switches grouping off even
  // if the locale has grouping data.
  if (VizLocale_thousands_sep(data) == '\0') return _empty_str;
  return langinfo(toLocale(data), GROUPING);
}
const char* VizLocale_thousands_sep_text(VizLocale_numeric* data) {
  return langinfo(toLocale(data), THOUSEP);
}
const char* VizLocale_decimal_point_text(VizLocale_numeric* data) {
  return langinfo(toLocale(data), RADIXCHAR);
}

const char* VizLocale_int_curr_symbol(VizLocale_monetary* data) {
  // In C this text is the three-letter currency code followed by a separating character, as in
  // "USD ".
  return langinfo(toLocale(data), INT_CURR_SYMBOL);
}
const char* VizLocale_currency_symbol(VizLocale_monetary* data) {
  return langinfo(toLocale(data), CURRENCY_SYMBOL);
}
const char* VizLocale_positive_sign(VizLocale_monetary* data) {
  return langinfo(toLocale(data), POSITIVE_SIGN);
}
const char* VizLocale_negative_sign(VizLocale_monetary* data) {
  return langinfo(toLocale(data), NEGATIVE_SIGN);
}
const char* VizLocale_mon_decimal_point_text(VizLocale_monetary* data) {
  return langinfo(toLocale(data), MON_DECIMAL_POINT);
}
const char* VizLocale_mon_thousands_sep_text(VizLocale_monetary* data) {
  return langinfo(toLocale(data), MON_THOUSANDS_SEP);
}
const char* VizLocale_mon_grouping(VizLocale_monetary* data) {
  // Looks at the text form, so a separator of several bytes counts as present.
  if (*VizLocale_mon_thousands_sep_text(data) == '\0') return _empty_str;
  return langinfo(toLocale(data), MON_GROUPING);
}

namespace {
// A monetary count or flag: CHAR_MAX, or -1 as the C library stores it in
// its own locales, means "not available", which counts as 0, as does every
// value of the "C" data.
int monetaryCount(VizLocale_monetary* data, nl_item item) {
  const char* name = VizLocale_monetary_name(data);
  if (name != nullptr && std::strcmp(name, _C_name) == 0) return 0;
  // The item is one byte holding the number itself, not digits. Read as unsigned, a stored -1
  // becomes 255, which the next line catches together with CHAR_MAX; a stored 2 stays 2.
  const int v = static_cast<unsigned char>(*langinfo(toLocale(data), item));
  return v == CHAR_MAX || v == UCHAR_MAX ? 0 : v;
}
}  // namespace

int VizLocale_int_frac_digits(VizLocale_monetary* data) {
  return monetaryCount(data, INT_FRAC_DIGITS);
}
int VizLocale_frac_digits(VizLocale_monetary* data) { return monetaryCount(data, FRAC_DIGITS); }
// As "not available" counts as 0, it cannot be told here from a symbol that follows the amount.
int VizLocale_p_cs_precedes(VizLocale_monetary* data) { return monetaryCount(data, P_CS_PRECEDES); }
int VizLocale_p_sep_by_space(VizLocale_monetary* data) {
  return monetaryCount(data, P_SEP_BY_SPACE);
}
int VizLocale_n_cs_precedes(VizLocale_monetary* data) { return monetaryCount(data, N_CS_PRECEDES); }
int VizLocale_n_sep_by_space(VizLocale_monetary* data) {
  return monetaryCount(data, N_SEP_BY_SPACE);
}
int VizLocale_p_sign_posn(VizLocale_monetary* data) {
  // Does not go through monetaryCount, because 0 is a real position in C, parentheses around the
  // amount, and "not available" must not turn into that.
  return static_cast<unsigned char>(*langinfo(toLocale(data), P_SIGN_POSN));
}
int VizLocale_n_sign_posn(VizLocale_monetary* data) {
  return static_cast<unsigned char>(*langinfo(toLocale(data), N_SIGN_POSN));
}

const char* VizLocale_abbrev_dayofweek(VizLocale_time* data, int d) {
  // The items of a group are consecutive, so adding d picks the day. There is no range check: a d
  // of 7 would run into the next group and answer the full name of Sunday.
  return langinfo(toLocale(data), static_cast<nl_item>(ABDAY_1 + d));
}
const char* VizLocale_full_dayofweek(VizLocale_time* data, int d) {
  return langinfo(toLocale(data), static_cast<nl_item>(DAY_1 + d));
}
const char* VizLocale_abbrev_monthname(VizLocale_time* data, int m) {
  // m counts from 0, as tm_mon does, so it can be added to the January item directly.
  return langinfo(toLocale(data), static_cast<nl_item>(ABMON_1 + m));
}
const char* VizLocale_full_monthname(VizLocale_time* data, int m) {
  return langinfo(toLocale(data), static_cast<nl_item>(MON_1 + m));
}
const char* VizLocale_d_t_fmt(VizLocale_time* data) { return langinfo(toLocale(data), D_T_FMT); }
const char* VizLocale_d_fmt(VizLocale_time* data) { return langinfo(toLocale(data), D_FMT); }
const char* VizLocale_t_fmt(VizLocale_time* data) { return langinfo(toLocale(data), T_FMT); }
const char* VizLocale_long_d_fmt(VizLocale_time* data) {
  return langinfo(toLocale(data), ERA_D_FMT);
}
const char* VizLocale_long_d_t_fmt(VizLocale_time* data) {
  return langinfo(toLocale(data), ERA_D_T_FMT);
}
const char* VizLocale_am_str(VizLocale_time* data) { return langinfo(toLocale(data), AM_STR); }
const char* VizLocale_pm_str(VizLocale_time* data) { return langinfo(toLocale(data), PM_STR); }

int VizLocale_strcmp(VizLocale_collate* data, const char* s1, size_t len1, const char* s2,
                     size_t len2) {
  // Two empty strings are equal without any copying; if just one is empty, the locale still
  // decides.
  if (len1 == 0 && len2 == 0) return 0;
  // Each copy releases its heap block on return, and the first does so too when making the second
  // raises. Strings of 256 or more characters can therefore end in viz::bad_alloc here.
  const TerminatedCopy<char> a(s1, len1);
  const TerminatedCopy<char> b(s2, len2);
  return strcoll_l(a.get(), b.get(), toLocale(data));
}

int VizWLocale_strcmp(VizLocale_collate* data, const wchar_t* s1, size_t len1, const wchar_t* s2,
                      size_t len2) {
  if (len1 == 0 && len2 == 0) return 0;
  const TerminatedCopy<wchar_t> a(s1, len1);
  const TerminatedCopy<wchar_t> b(s2, len2);
  return wcscoll_l(a.get(), b.get(), toLocale(data));
}

// Runs out of memory with a return value, where the compare functions raise. As with strxfrm, an
// answer of dest_n or more means that the key did not fit and dest must not be used; a call with
// dest_n 0 gives the length to allocate, plus one for the terminator.
size_t VizLocale_strxfrm(VizLocale_collate* data, char* dest, size_t dest_n, const char* src,
                         size_t src_n) {
  // An empty source has an empty key, and dest may be null when only the length is wanted.
  if (src_n == 0) {
    if (dest != nullptr && dest_n != 0) *dest = '\0';
    return 0;
  }
  char* copy = static_cast<char*>(std::malloc(src_n + 1));
  if (copy == nullptr) return static_cast<size_t>(-1);
  std::memcpy(copy, src, src_n);
  copy[src_n] = '\0';
  const size_t n = strxfrm_l(dest, copy, dest_n, toLocale(data));
  std::free(copy);
  return n;
}

size_t VizWLocale_strxfrm(VizLocale_collate* data, wchar_t* dest, size_t dest_n, const wchar_t* src,
                          size_t src_n) {
  if (src_n == 0) {
    if (dest != nullptr && dest_n != 0) *dest = L'\0';
    return 0;
  }
  // Refuses a length whose byte count would wrap in the multiplication below, with the same answer
  // as for lack of memory.
  if (src_n + 1 > static_cast<size_t>(-1) / sizeof(wchar_t)) return static_cast<size_t>(-1);
  wchar_t* copy = static_cast<wchar_t*>(std::malloc((src_n + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return static_cast<size_t>(-1);
  std::wmemcpy(copy, src, src_n);
  copy[src_n] = L'\0';
  const size_t n = wcsxfrm_l(dest, copy, dest_n, toLocale(data));
  std::free(copy);
  return n;
}

viz_nl_catd_type VizLocale_catopen(VizLocale_messages*, const char* name) {
  // NL_CAT_LOCALE makes the search follow the LC_MESSAGES setting instead of the LANG variable.
  // Failure is catopen's own value, -1 cast to the handle type, and not null.
  return catopen(name, NL_CAT_LOCALE);
}
const char* VizLocale_catgets(VizLocale_messages*, viz_nl_catd_type cat, int set, int msg,
                              const char* dflt) {
  // A message that is not found gives back dflt itself; a found one belongs to the catalogue and
  // must not be used after it is closed.
  return catgets(static_cast<nl_catd>(cat), set, msg, dflt);
}
int VizLocale_catclose(VizLocale_messages*, viz_nl_catd_type cat) {
  return catclose(static_cast<nl_catd>(cat));
}

wchar_t* VizWLocale_decode(const char* locale_name, const char* text, wchar_t* buf,
                           size_t bufSize) {
  // Without room even for the terminator, buf stays unwritten.
  if (bufSize == 0) return buf;
  size_t out = 0;
  locale_t ct = newlocale(LC_CTYPE_MASK, locale_name, static_cast<locale_t>(nullptr));
  if (ct != static_cast<locale_t>(nullptr)) {
    // mbrtowc has no locale parameter and uses the calling thread's locale. uselocale changes that
    // for this thread alone, and the previous one must be back before ct is freed.
    const locale_t previous = uselocale(ct);
    std::mbstate_t st;
    std::memset(&st, 0, sizeof(st));
    const char* p = text;
    size_t left = std::strlen(text);
    bool valid = true;
    // One place is kept for the terminator. Running out of room leaves valid true, so a cut text
    // still counts as decoded: five ASCII letters with bufSize 4 give three.
    while (left != 0 && out + 1 < bufSize) {
      wchar_t wc;
      const size_t n = std::mbrtowc(&wc, p, left, &st);
      // Here -1 is an invalid sequence and -2 one that breaks off at the end of the text. A result
      // of 0 would not advance p, so it ends the loop too.
      if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
        valid = false;
        break;
      }
      buf[out++] = wc;
      p += n;
      left -= n;
    }
    uselocale(previous);
    freelocale(ct);
    if (valid) {
      buf[out] = L'\0';
      return buf;
    }
    // Drops the partial result, so a text is not half decoded and half widened. out also indexes
    // text below and has to start at 0 again.
    out = 0;
  }
  for (; text[out] != '\0' && out + 1 < bufSize; ++out) {
    // The step through unsigned char keeps a byte such as 0xE9 at 0xE9 where plain char is signed.
    buf[out] = static_cast<wchar_t>(static_cast<unsigned char>(text[out]));
  }
  buf[out] = L'\0';
  return buf;
}

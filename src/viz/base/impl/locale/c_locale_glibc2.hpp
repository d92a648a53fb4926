#pragma once
// The C locale layer: plain functions through which every by-name facet
// reaches the C library's named locales. Category data are C library
// locale objects made for one category (the other categories are those of
// "C"); they are opaque above this layer and are made, shared and freed by
// the catalog (locale_catalog.hpp). Query results that are narrow strings
// belong to the data and live as long as they do.
//
// Creation reports failure by an error value: 2 name not recognised, 3 no
// platform support (1 category not supported and 4 out of memory are used
// by the callers). The functions keep no state; the queries only read the
// data and may run on any thread.

#include <cstddef>
#include <cwchar>

struct VizLocale_ctype;
struct VizLocale_codecvt;
struct VizLocale_numeric;
struct VizLocale_time;
struct VizLocale_collate;
struct VizLocale_monetary;
struct VizLocale_messages;
// Passed from one category's creation to the next; never produced here.
struct VizLocale_name_hint;

typedef void* viz_nl_catd_type;

// ---- Creation, names and defaults, per category ----
#define VIZ_LOCALE_CATEGORY_FUNCTIONS(cat)                                               \
  VizLocale_##cat* VizLocale_##cat##_create(const char* name, VizLocale_name_hint* hint, \
                                            int* err);                                   \
  void VizLocale_##cat##_destroy(VizLocale_##cat* data);                                 \
  const char* VizLocale_##cat##_name(VizLocale_##cat* data);                             \
  const char* VizLocale_##cat##_default(char* buf);                                      \
  const char* VizLocale_extract_##cat##_name(const char* name, char* buf,                \
                                             VizLocale_name_hint* hint);                 \
  VizLocale_name_hint* VizLocale_get_##cat##_hint(VizLocale_##cat* data);
VIZ_LOCALE_CATEGORY_FUNCTIONS(ctype)
VIZ_LOCALE_CATEGORY_FUNCTIONS(numeric)
VIZ_LOCALE_CATEGORY_FUNCTIONS(time)
VIZ_LOCALE_CATEGORY_FUNCTIONS(collate)
VIZ_LOCALE_CATEGORY_FUNCTIONS(monetary)
VIZ_LOCALE_CATEGORY_FUNCTIONS(messages)
#undef VIZ_LOCALE_CATEGORY_FUNCTIONS

// Code conversion has only the data of "C" (a token); any other name fails
// with 3.
VizLocale_codecvt* VizLocale_codecvt_create(const char* name, VizLocale_name_hint* hint, int* err);
void VizLocale_codecvt_destroy(VizLocale_codecvt* data);
const char* VizLocale_codecvt_name(VizLocale_codecvt* data);

void VizLocale_init();
void VizLocale_final();

// The category's entry of a composite name ("LC_CTYPE=A;LC_TIME=B"),
// copied into buf (256 characters); a plain name is answered as it is; a
// composite name without the entry gives null.
const char* __Extract_locale_name(const char* name, const char* prefix, char* buf);

// ---- Character classes ----
// The class table (masks of ctype_base, entries 0 to 255) and the case
// maps (c from 0 to 255) of the data's locale.
const unsigned short* VizLocale_ctype_table(VizLocale_ctype* data);
int VizLocale_toupper(VizLocale_ctype* data, int c);
int VizLocale_tolower(VizLocale_ctype* data, int c);
// The classes of mask that wc belongs to in the data's locale.
unsigned short VizWLocale_ctype(VizLocale_ctype* data, wchar_t wc, unsigned short mask);
wchar_t VizWLocale_toupper(VizLocale_ctype* data, wchar_t wc);
wchar_t VizWLocale_tolower(VizLocale_ctype* data, wchar_t wc);

// ---- Numeric ----
// First bytes of the items; grouping is empty when there is no separator.
char VizLocale_decimal_point(VizLocale_numeric* data);
char VizLocale_thousands_sep(VizLocale_numeric* data);
const char* VizLocale_grouping(VizLocale_numeric* data);
// The whole separator text (may be more than one byte, or empty).
const char* VizLocale_thousands_sep_text(VizLocale_numeric* data);
const char* VizLocale_decimal_point_text(VizLocale_numeric* data);

// ---- Monetary ----
// The C library's texts; the separator and point may be several bytes or
// empty. The grouping is empty when there is no separator.
const char* VizLocale_int_curr_symbol(VizLocale_monetary* data);
const char* VizLocale_currency_symbol(VizLocale_monetary* data);
const char* VizLocale_positive_sign(VizLocale_monetary* data);
const char* VizLocale_negative_sign(VizLocale_monetary* data);
const char* VizLocale_mon_decimal_point_text(VizLocale_monetary* data);
const char* VizLocale_mon_thousands_sep_text(VizLocale_monetary* data);
const char* VizLocale_mon_grouping(VizLocale_monetary* data);
// Counts and flags; a value the C library marks as not available, and any
// value of the "C" data, is 0.
int VizLocale_int_frac_digits(VizLocale_monetary* data);
int VizLocale_frac_digits(VizLocale_monetary* data);
int VizLocale_p_cs_precedes(VizLocale_monetary* data);
int VizLocale_p_sep_by_space(VizLocale_monetary* data);
int VizLocale_n_cs_precedes(VizLocale_monetary* data);
int VizLocale_n_sep_by_space(VizLocale_monetary* data);
// Sign positions as unsigned bytes, "not available" (127 or 255) included.
int VizLocale_p_sign_posn(VizLocale_monetary* data);
int VizLocale_n_sign_posn(VizLocale_monetary* data);

// ---- Time ----
// Names (d from 0, Sunday, to 6; m from 0 to 11) and formats of the data's
// locale; long formats are the era formats, often empty.
const char* VizLocale_abbrev_dayofweek(VizLocale_time* data, int d);
const char* VizLocale_full_dayofweek(VizLocale_time* data, int d);
const char* VizLocale_abbrev_monthname(VizLocale_time* data, int m);
const char* VizLocale_full_monthname(VizLocale_time* data, int m);
const char* VizLocale_d_t_fmt(VizLocale_time* data);
const char* VizLocale_d_fmt(VizLocale_time* data);
const char* VizLocale_t_fmt(VizLocale_time* data);
const char* VizLocale_long_d_fmt(VizLocale_time* data);
const char* VizLocale_long_d_t_fmt(VizLocale_time* data);
const char* VizLocale_am_str(VizLocale_time* data);
const char* VizLocale_pm_str(VizLocale_time* data);

// ---- Collation ----
// Compares two counted strings with the locale's collation; the whole
// strings take part, whatever their length.
int VizLocale_strcmp(VizLocale_collate* data, const char* s1, size_t len1, const char* s2,
                     size_t len2);
int VizWLocale_strcmp(VizLocale_collate* data, const wchar_t* s1, size_t len1, const wchar_t* s2,
                      size_t len2);
// The collation key of a counted string into dest (dest_n characters with
// the terminator); answers the key's length, or all ones without memory.
size_t VizLocale_strxfrm(VizLocale_collate* data, char* dest, size_t dest_n, const char* src,
                         size_t src_n);
size_t VizWLocale_strxfrm(VizLocale_collate* data, wchar_t* dest, size_t dest_n, const wchar_t* src,
                          size_t src_n);

// ---- Message catalogues ----
viz_nl_catd_type VizLocale_catopen(VizLocale_messages* data, const char* name);
const char* VizLocale_catgets(VizLocale_messages* data, viz_nl_catd_type cat, int set, int msg,
                              const char* dflt);
int VizLocale_catclose(VizLocale_messages* data, viz_nl_catd_type cat);

// ---- Conversion of the C library's texts to wide characters ----
// Decodes the multibyte text of the named locale's character set into
// buf (bufSize wide characters with the terminator; the text is cut when
// it does not fit). A name whose character set cannot be had, or bytes
// that are no valid text, are widened byte by byte instead. Returns buf.
wchar_t* VizWLocale_decode(const char* locale_name, const char* text, wchar_t* buf, size_t bufSize);

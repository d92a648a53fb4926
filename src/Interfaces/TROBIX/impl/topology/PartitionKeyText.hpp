#pragma once
// The texts the database hashes for the partition key values of a routed
// row, and their hashes. Each renderer reads one bound parameter of one row
// (located by row index and binding type, 0 column-wise), builds the text a
// key column of its kind hashes, hashes it with ValueHash::getHash and
// returns true; false, the hash untouched and nothing recorded, when the
// value has no such text. The row then goes where the caller's ordinary
// choice sends it.
//
// Numbers hash their canonical text, as the server renders the stored value:
// no "+", no leading zeros, "0" before a bare point, a sign only on a value
// other than zero, the fraction padded to the column's scale. Text that is
// not one sign, digits and (scaled columns) one point has no text at all.
//
// The scratch text is the caller's, kept across rows so its storage is
// reused; the renderers that use it empty it first. A read-only view raises
// viz::rvalue_error, an allocation failure viz::bad_alloc. Reentrant; one
// scratch text per thread.

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/support/CharIterators.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {

namespace Conversion {

// The byte length of a single-byte or UTF-8 host text: the row's indicator
// when it is 0 or more, up to the first zero byte for -3 (or without an
// indicator and `terminated`) within `buflen` bytes (unlimited for 0), else
// `buflen`. With `padded` trailing blanks are dropped. False for any other
// negative indicator. `indicator` may be null.
bool ascii_datalength(const unsigned char* data, const TROBIX_Length* indicator, TROBIX_Length buflen,
                      TROBIX_Length& length, bool terminated, bool padded);
// The same over 2-byte code units in the given byte order; with `padded`
// the length is first cut to whole units, then trailing U+0020 dropped.
bool ucs2_datalength(const unsigned char* data, const TROBIX_Length* indicator, TROBIX_Length buflen,
                     TROBIX_Length& length, bool terminated, bool padded, bool littleendian);

}  // namespace Conversion

// Empties `target` and appends the CESU-8 bytes of the characters of
// [begin, end) of encoding N (1 single-byte, 2/3 UCS-2 BE/LE, 4 UTF-8).
template <int N>
void convert_into_string(viz::string& target, const ::support::UC::char_iterator<N>& begin,
                         const ::support::UC::char_iterator<N>& end) {
  target.clear();
  ::support::UC::cesu8_iterator<N> it(begin, end);
  const ::support::UC::cesu8_iterator<N> stop(end, end);
  for (; it != stop; ++it) target.push_back(static_cast<char>(*it));
}

// Integer host types (UINT1 to INT8), printed in decimal. With a `fraction`
// of 1 or more (a FIXED column), a point and that many zeros follow; a
// fraction of 32767 counts as 0, one not below `length` has no text.
bool compute_hash_integer(std::uint32_t& hash, const Parameter& param, std::int64_t row, std::uint64_t bindingtype,
                          int length, int fraction);

namespace routing {
// The steps of compute_hash_integer, for a caller that routes a run of rows
// and settles the column and host type once: false when `fraction` (32767
// read as 0, in place) has no text for a column of `length`; then the
// renderer of an integer host type (both null for any other host type).
bool integerFraction(int length, int& fraction);
// The state of one row of a run: its hash still to be worked out, worked
// out, or without one.
enum RowHash : unsigned char { kRowHashPending, kRowHashDone, kRowHashNone };
struct IntegerHashing {
  // The hash of the value at `data`; false (no text) for null.
  bool (*one)(std::uint32_t& hash, const unsigned char* data, int fraction);
  // The same for each pending row `first` + i of the binding, i below
  // `count`: its hash into `hashes[i]` and `states[i]` done, or none.
  void (*rows)(const Conversion::impl::DataLocator& data, std::int64_t first, std::size_t count, int fraction,
               std::uint32_t* hashes, RowHash* states);
};
IntegerHashing integerHashingOf(TROBIX_HostType type);
}  // namespace routing
// A DOUBLE that is a 32-bit integer exactly, printed as one.
bool compute_hash_integral_double(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                  std::uint64_t bindingtype);

// Integer text (INT and FIXED columns of scale 0) from ASCII, UTF-8 and
// CESU-8, or UCS-2 of either byte order; blanks around it are ignored.
bool compute_hash_int_ascii(std::uint32_t& hash, const Parameter& param, std::int64_t row, std::uint64_t bindingtype,
                            viz::string& buffer);
bool compute_hash_int_ucs2_be(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                              std::uint64_t bindingtype, viz::string& buffer);
bool compute_hash_int_ucs2_le(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                              std::uint64_t bindingtype, viz::string& buffer);
// Decimal text at the column `scale` (1 or more); more fraction digits than
// the scale have no text.
bool compute_hash_decimal_ascii(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                std::uint64_t bindingtype, int scale, viz::string& buffer);
bool compute_hash_decimal_ucs2_be(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                  std::uint64_t bindingtype, int scale, viz::string& buffer);
bool compute_hash_decimal_ucs2_le(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                  std::uint64_t bindingtype, int scale, viz::string& buffer);
// A packed DECIMAL host value, its precision and scale in the row's
// indicator, for a FIXED column of `precision` and `scale`.
bool compute_decimal_decimal_hash(std::uint32_t& hash, const Parameter& param, int precision, int scale,
                                  std::int64_t row, std::uint64_t bindingtype);
// The same for an INT column: every fraction digit must be 0.
bool compute_decimal_integer_hash(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                  std::uint64_t bindingtype);
// Character text (FIXEDSTRING, STRING, TEXT columns) as CESU-8; `trimming`
// drops trailing blanks first.
bool compute_hash_character(std::uint32_t& hash, const Parameter& param, std::int64_t row, std::uint64_t bindingtype,
                            bool trimming, viz::string& buffer);
// BINARY bytes, as many as the row's indicator (0 or more) says.
bool compute_hash_raw(std::uint32_t& hash, const Parameter& param, std::int64_t row, std::uint64_t bindingtype);

// Dates of LONGDATE and SECONDDATE columns: "YYYY-MM-DD HH:MM:SS.fffffff"
// (100 ns units) and "YYYY-MM-DD HH:MM:SS", or with `extractionfunction` 1
// the year and 2 the month alone ("%d"); other functions have no text.
bool compute_hash_longdate_timestamp(std::uint32_t& hash, const SQL_TIMESTAMP_STRUCT& ts, int extractionfunction);
bool compute_hash_seconddate_timestamp(std::uint32_t& hash, const SQL_TIMESTAMP_STRUCT& ts, int extractionfunction);
// Date text from single-byte or UTF-8 host text, or UCS-2: 8 digits
// (YYYYMMDD), 14 or more (YYYYMMDDHHMMSS, the rest ignored), or what the
// timestamp parser reads. Blanks around it are ignored.
bool compute_hash_longdate_ascii(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                 std::uint64_t bindingtype, int extractionfunction);
bool compute_hash_seconddate_ascii(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                   std::uint64_t bindingtype, int extractionfunction);
bool compute_hash_longdate_ucs2_be(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                   std::uint64_t bindingtype, int extractionfunction);
bool compute_hash_longdate_ucs2_le(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                   std::uint64_t bindingtype, int extractionfunction);
bool compute_hash_seconddate_ucs2_be(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                     std::uint64_t bindingtype, int extractionfunction);
bool compute_hash_seconddate_ucs2_le(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                     std::uint64_t bindingtype, int extractionfunction);
// An ODBC date or timestamp host value (ODBCDATE at midnight).
bool compute_hash_date_structure(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                 std::uint64_t bindingtype, bool longdate, int extractionfunction);

}  // namespace TROBIX

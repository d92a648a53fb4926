// The texts the database hashes for LONGDATE and SECONDDATE key values.
#include <cstdio>
#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/DateTimeParsing.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextInput.hpp"
#include "Interfaces/TROBIX/impl/topology/PartitionKeyText.hpp"
#include "Interfaces/TROBIX/impl/topology/PartitionKeyTextInternal.hpp"

namespace TROBIX {

namespace {

namespace C = Conversion;

bool dateText(std::uint32_t& hash, const SQL_TIMESTAMP_STRUCT& ts, bool longdate, int extractionfunction) {
  char text[64];
  int n;
  switch (extractionfunction) {
    case 0:
      n = longdate ? std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.7d", ts.year, ts.month, ts.day,
                                   ts.hour, ts.minute, ts.second, static_cast<int>(ts.fraction / 100))
                   : std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", ts.year, ts.month, ts.day,
                                   ts.hour, ts.minute, ts.second);
      break;
    case 1:
      n = std::snprintf(text, sizeof text, "%d", ts.year);
      break;
    case 2:
      n = std::snprintf(text, sizeof text, "%d", ts.month);
      break;
    default:
      return false;
  }
  if (n <= 0 || n >= static_cast<int>(sizeof text)) return false;
  return routing::hashText(hash, text, static_cast<std::size_t>(n));
}

bool isDateWhitespace(unsigned v) {
  return v == ' ' || v == '\t' || v == '\r' || v == '\n';
}

// The digit units from `p` as a number.
template <int N>
int digitsAt(const unsigned char* p, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) value = 10 * value + static_cast<int>(C::impl::unitAt<N>(p + i * C::impl::unitSizeOf(N)) - '0');
  return value;
}

// Date text of encoding N (1 single-byte, 2/3 UCS-2 BE/LE).
template <int N>
bool dateTextOf(std::uint32_t& hash, const Parameter& param, std::int64_t row, std::uint64_t bindingtype,
                bool longdate, int extractionfunction) {
  constexpr int u = C::impl::unitSizeOf(N);
  const unsigned char* data = routing::rowValue(param, row, bindingtype);
  TROBIX_Length length = 0;
  if (!C::impl::textLength<N>(data, routing::rowIndicator(param, row, bindingtype), param.m_byteslength,
                              param.m_terminate, length))
    return false;
  length -= length % u;
  while (length >= u && C::impl::unitAt<N>(data + length - u) == ' ') length -= u;
  const unsigned char* p = data;
  const unsigned char* end = data + length;
  while (p < end && isDateWhitespace(C::impl::unitAt<N>(p))) p += u;
  if (p == end) return false;
  long digits = 0;
  for (const unsigned char* q = p; q < end; q += u) {
    const unsigned v = C::impl::unitAt<N>(q);
    if (v < '0' || v > '9') {
      digits = -1;
      break;
    }
    ++digits;
  }
  SQL_TIMESTAMP_STRUCT ts{};
  if (digits >= 0) {
    if (digits != 8 && digits < 14) return false;
    ts.year = static_cast<std::int16_t>(digitsAt<N>(p, 4));
    ts.month = static_cast<std::uint16_t>(digitsAt<N>(p + 4 * u, 2));
    ts.day = static_cast<std::uint16_t>(digitsAt<N>(p + 6 * u, 2));
    if (digits >= 14) {
      ts.hour = static_cast<std::uint16_t>(digitsAt<N>(p + 8 * u, 2));
      ts.minute = static_cast<std::uint16_t>(digitsAt<N>(p + 10 * u, 2));
      ts.second = static_cast<std::uint16_t>(digitsAt<N>(p + 12 * u, 2));
    }
  } else if (!C::parse_timestamp<N>(ts, ::support::UC::char_iterator<N>(p, end), ::support::UC::char_iterator<N>(end, end))) {
    return false;
  }
  return dateText(hash, ts, longdate, extractionfunction);
}

}  // namespace

bool compute_hash_longdate_timestamp(std::uint32_t& hash, const SQL_TIMESTAMP_STRUCT& ts, int extractionfunction) {
  return dateText(hash, ts, true, extractionfunction);
}

bool compute_hash_seconddate_timestamp(std::uint32_t& hash, const SQL_TIMESTAMP_STRUCT& ts, int extractionfunction) {
  return dateText(hash, ts, false, extractionfunction);
}

bool compute_hash_longdate_ascii(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                 std::uint64_t bindingtype, int extractionfunction) {
  return dateTextOf<1>(hash, param, row, bindingtype, true, extractionfunction);
}

bool compute_hash_seconddate_ascii(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                   std::uint64_t bindingtype, int extractionfunction) {
  return dateTextOf<1>(hash, param, row, bindingtype, false, extractionfunction);
}

bool compute_hash_longdate_ucs2_be(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                   std::uint64_t bindingtype, int extractionfunction) {
  return dateTextOf<2>(hash, param, row, bindingtype, true, extractionfunction);
}

bool compute_hash_longdate_ucs2_le(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                   std::uint64_t bindingtype, int extractionfunction) {
  return dateTextOf<3>(hash, param, row, bindingtype, true, extractionfunction);
}

bool compute_hash_seconddate_ucs2_be(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                     std::uint64_t bindingtype, int extractionfunction) {
  return dateTextOf<2>(hash, param, row, bindingtype, false, extractionfunction);
}

bool compute_hash_seconddate_ucs2_le(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                     std::uint64_t bindingtype, int extractionfunction) {
  return dateTextOf<3>(hash, param, row, bindingtype, false, extractionfunction);
}

bool compute_hash_date_structure(std::uint32_t& hash, const Parameter& param, std::int64_t row,
                                 std::uint64_t bindingtype, bool longdate, int extractionfunction) {
  const unsigned char* data = routing::rowValue(param, row, bindingtype);
  if (data == nullptr) return false;
  SQL_TIMESTAMP_STRUCT ts{};
  if (param.m_hosttype == TROBIX_HOSTTYPE_ODBCTIMESTAMP) {
    std::memcpy(&ts, data, sizeof ts);
  } else if (param.m_hosttype == TROBIX_HOSTTYPE_ODBCDATE) {
    SQL_DATE_STRUCT date;
    std::memcpy(&date, data, sizeof date);
    ts.year = date.year;
    ts.month = date.month;
    ts.day = date.day;
  } else {
    return false;
  }
  return dateText(hash, ts, longdate, extractionfunction);
}

}  // namespace TROBIX

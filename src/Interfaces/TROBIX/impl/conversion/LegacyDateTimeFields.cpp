/*
 * Packs checked date and time parts into the legacy wire bytes, low byte first for the 16-bit
 * values.
 */
#include "Interfaces/TROBIX/impl/conversion/LegacyDateTimeFields.hpp"

#include "Interfaces/TROBIX/impl/conversion/DateTimeParsing.hpp"

namespace TROBIX {
namespace Conversion {
namespace LegacyDateTime {

void encodeDate(std::int16_t year, unsigned month, unsigned day, unsigned char out[4]) {
  // Unsigned, so the shift below brings in zeros.
  const std::uint16_t y = static_cast<std::uint16_t>(year);
  out[0] = static_cast<unsigned char>(y & 0xFF);
  // Year 2024 is 0x07E8 and gives E8 87.
  out[1] = static_cast<unsigned char>((y >> 8) | 0x80);
  out[2] = static_cast<unsigned char>(month - 1);
  out[3] = static_cast<unsigned char>(day);
}

void encodeTime(unsigned hour, unsigned minute, unsigned milliseconds, unsigned char out[4]) {
  out[0] = static_cast<unsigned char>(hour | 0x80);
  out[1] = static_cast<unsigned char>(minute);
  out[2] = static_cast<unsigned char>(milliseconds & 0xFF);
  // 45,123 ms is 0xB043 and gives 43 B0; even 60,999 fits in 16 bits.
  out[3] = static_cast<unsigned char>(milliseconds >> 8);
}

bool encodeValidTime(const SQL_TIME_STRUCT& time, unsigned char out[4]) {
  if (!time_valid(time)) return false;
  // `SQL_TIME_STRUCT` has no fraction, so whole seconds are scaled.
  encodeTime(time.hour, time.minute, time.second * 1000u, out);
  return true;
}

}  // namespace LegacyDateTime
}  // namespace Conversion
}  // namespace TROBIX

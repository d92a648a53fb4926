#pragma once
// The legacy DATE (4 bytes), TIME (4 bytes) and TIMESTAMP (8 bytes, the two
// halves) wire fields. Each half carries a present bit; the fields are
// written as given, so callers check the values first.

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"

namespace TROBIX {
namespace Conversion {
namespace LegacyDateTime {

// Year (15 bits) with the date-present bit, month - 1, day.
void encodeDate(std::int16_t year, unsigned month, unsigned day, unsigned char out[4]);
// Hour with the time-present bit, minute, milliseconds within the minute
// (16-bit little-endian).
void encodeTime(unsigned hour, unsigned minute, unsigned milliseconds, unsigned char out[4]);

// The TIME field of a structure that passes time_valid (the leap second
// as 60,000 ms); false, nothing written, for any other.
bool encodeValidTime(const SQL_TIME_STRUCT& time, unsigned char out[4]);

}  // namespace LegacyDateTime
}  // namespace Conversion
}  // namespace TROBIX

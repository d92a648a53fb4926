/*
 * Reads and writes the options exchanged at connect. The readers go through findInt, findString,
 * findTypeSet or getBooleanOption, which position the part on a key with findOption and then take
 * the value of the current option; getDataFormat instead scans by itself because it weighs two
 * keys. Since reading moves the current option, the readers are not const and disturb a walk that
 * a caller has in progress.
 */
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"

#include <cstring>

namespace Communication {
namespace Protocol {

// Leaves `value` untouched when the key is absent, so callers can preset their default.
bool ConnectOptionsPart::findInt(ConnectOptionsEnum key, int& value) noexcept {
  if (findOption(key) != PI_OK) return false;
  value = getOptionIntValue();
  return true;
}

const char* ConnectOptionsPart::findString(ConnectOptionsEnum key, unsigned& length) noexcept {
  length = 0;
  if (findOption(key) != PI_OK) return nullptr;
  const unsigned char* text = getOptionStringValue(length);
  // An empty text is reported like an absent one, with length 0 in both cases.
  if (text == nullptr || length == 0) {
    length = 0;
    return nullptr;
  }
  return reinterpret_cast<const char*>(text);
}

bool ConnectOptionsPart::findTypeSet(ConnectOptionsEnum key, DataTypeCodeSet& set) noexcept {
  if (findOption(key) != PI_OK) return false;
  // Cleared before the value is read, so an option that is present but has no usable bytes gives
  // an empty set and still returns true.
  set = DataTypeCodeSet();
  unsigned length = 0;
  const unsigned char* bytes = getOptionBinaryValue(length);
  if (bytes != nullptr && length > 0)
  {
    const unsigned setBytes = DataTypeCodeSet::kBytes;
    // The smaller length protects both sides: a stored value of 8 bytes leaves the other 24
    // cleared, and one of 40 bytes is cut at 32.
    std::memcpy(set.data(), bytes, length < setBytes ? length : setBytes);
  }
  return true;
}

PI_Retcode ConnectOptionsPart::getConnectionID(int& connectionID) noexcept {
  return findInt(ConnectOption_ConnectionID, connectionID) ? PI_OK : PI_NO_DATA_FOUND;
}

PI_Retcode ConnectOptionsPart::getAssociatedConnectionID(int& connectionID) noexcept {
  return findInt(ConnectOption_AssociatedConnectionID, connectionID) ? PI_OK : PI_NO_DATA_FOUND;
}

const char* ConnectOptionsPart::getClientLocale(unsigned& length) noexcept {
  return findString(ConnectOption_ClientLocale, length);
}

const char* ConnectOptionsPart::getOSUser(unsigned& length) noexcept { return findString(ConnectOption_OSUser, length); }

// Collects both version options in one pass, so their order in the part does not matter. A later
// entry overwrites an earlier one of the same key.
int ConnectOptionsPart::getDataFormat() noexcept {
  int version = 0;
  int version2 = 0;
  rewind();
  // The loop body reads the current option before moving on, so an empty part must be kept out of
  // it.
  if (hasCurrentOption()) {
    do {
      if (getOptionType() == TypeCode_NULL) break;
      if (getOptionName() == ConnectOption_DataFormatVersion) version = getOptionIntValue();
      if (getOptionName() == ConnectOption_DataFormatVersion2) version2 = getOptionIntValue();
    } while (nextOption() == PI_OK);
  }
  // DataFormatVersion2 takes precedence: versions 4 and 7 give 7, while 4 and a DataFormatVersion2
  // of 0 give 4.
  return version2 != 0 ? version2 : version;
}

// A result of 0 can mean either an absent option or a stored 0.
int ConnectOptionsPart::getEngineDataFormat() noexcept {
  int value = 0;
  return findInt(ConnectOption_EngineDataFormatVersion, value) ? value : 0;
}

DistributionMode ConnectOptionsPart::getClientDistributionMode() noexcept {
  int value = 0;
  return findInt(ConnectOption_ClientDistributionMode, value) ? static_cast<DistributionMode>(value)
                                                              : DistributionMode_Off;
}

int ConnectOptionsPart::getEndiannes() noexcept {
  int value = 0;
  return findInt(ConnectOption_Endianness, value) ? value : Endianness_LittleEndian;
}

bool ConnectOptionsPart::getColumnWiseResultSetSupport(DataTypeCodeSet& set) noexcept {
  return findTypeSet(ConnectOption_ColumnarResultSet, set);
}

bool ConnectOptionsPart::getRowSlotImageResultSupport(DataTypeCodeSet& set) noexcept {
  return findTypeSet(ConnectOption_RowSlotImageResultSet, set);
}

bool ConnectOptionsPart::getRowSlotImageParameterSupport(DataTypeCodeSet& set) noexcept {
  return findTypeSet(ConnectOption_RowSlotImageParameter, set);
}

// An absent option and a stored false look the same to the caller.
bool ConnectOptionsPart::getBooleanOption(ConnectOptionsEnum key) noexcept {
  return findOption(key) == PI_OK && getOptionBoolValue();
}

DataFormatVersionEnum ConnectOptionsPart::matchDataFormatVersion(DataFormatVersionEnum maxSupportedEngineFormat,
                                                                 DataFormatVersionEnum clientDataFormat) noexcept {
  // These levels are returned as they are, without looking at the engine's maximum.
  switch (clientDataFormat) {
    case DataFormatVersion_Level1:
    case DataFormatVersion_Level4:
    case DataFormatVersion_Level5:
    case DataFormatVersion_Level6:
    case DataFormatVersion_Level7:
      return clientDataFormat;
    default:
      break;
  }
  // Client level 9 against an engine maximum of 8 gives 8; client level 8 against 8 is not lower
  // and ends at level 1.
  if (clientDataFormat > DataFormatVersion_Level7 && maxSupportedEngineFormat < clientDataFormat)
    return maxSupportedEngineFormat;
  return DataFormatVersion_Level1;
}

// Writes the full set at its fixed size, whatever it contains, which findTypeSet reads back whole.
PI_Retcode ConnectOptionsPart::addTypeSet(ConnectOptionsEnum key, const DataTypeCodeSet& set) noexcept {
  return counted(addBinaryOption(key, set.data(), DataTypeCodeSet::kBytes));
}

}  // namespace Protocol
}  // namespace Communication

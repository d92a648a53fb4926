#pragma once
// `MultiLineOptionsPart<E>`: a part holding several option lists, one per
// line, and `TopologyInformationPart`, which describes one server location per
// line.
//
// Layout: the part's argument count is the number of lines; each line is a
// 2-byte signed count of its options followed by that many options, encoded
// as in OptionsPart.hpp. Example, one line with a volume id 3 and a port 30015:
//   02 00 | 05 03 03 00 00 00 | 02 03 3F 75 00 00
//
// Reading walks line by line (nextLine) and option by option within a line
// (nextOption); nothing beyond the buffer length is read, and a malformed
// line ends the walk. Writing starts a line with newLine; each option added
// afterwards is counted in that line.

#include <cstdint>

#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace Communication {
namespace Protocol {

class MultiLineOptionsPartBase : public Part {
 public:
  MultiLineOptionsPartBase() noexcept { rewind(); }
  explicit MultiLineOptionsPartBase(RawPart* raw) noexcept : Part(raw) { rewind(); }
  explicit MultiLineOptionsPartBase(const Part& part) noexcept : Part(part) { rewind(); }

  // Back to the first option of the first line.
  void rewind() noexcept;
  // Moves to the first option of the next line. PI_NO_DATA_FOUND after the
  // last line (its index equals the argument count), when fewer than 3 bytes
  // remain after the current line, or when the current line is malformed.
  PI_Retcode nextLine() noexcept;
  // Moves to the next option of the line; PI_NO_DATA_FOUND past the line's
  // count or at a malformed option, PI_NOT_OK at an unknown type code.
  PI_Retcode nextOption() noexcept;
  bool hasCurrentOption() const noexcept;
  // The option count read for the current line.
  int getOptionsInLine() const noexcept { return m_optionsInLine; }

  int getOptionKey() const noexcept;
  DataTypeCodeEnum getOptionType() const noexcept;
  int getOptionIntValue() const noexcept;
  long getOptionLongValue() const noexcept;
  bool getOptionBoolValue() const noexcept;
  double getOptionDoubleValue() const noexcept;
  const unsigned char* getOptionStringValue(unsigned& length) const noexcept;

  // Starts a new line with an option count of 0 and counts it as one
  // argument. PI_BUFFER_FULL when 2 bytes are not free.
  PI_Retcode newLine() noexcept;

 protected:
  // Each appends one option to the line newLine started and counts it there;
  // PI_NOT_OK without a line, PI_BUFFER_FULL without room (nothing written).
  PI_Retcode addIntOptionKey(int key, int value) noexcept;
  PI_Retcode addDoubleOptionKey(int key, double value) noexcept;
  PI_Retcode addBoolOptionKey(int key, bool value) noexcept;
  PI_Retcode addStringOptionKey(int key, const char* value, unsigned length) noexcept;
  PI_Retcode appendOption(int key, DataTypeCodeEnum type, const void* value, unsigned length,
                          bool withLength) noexcept;

  unsigned m_currentOffset;   // offset of the current option
  int m_currentLine;          // 1-based index of the current line
  int m_optionsInLine;        // the count read for the current line
  int m_currentOptionCount;   // 1-based index of the current option in the line
  long long m_writeLineOffset = -1;  // where the written line's count sits; -1 before newLine
};

template <class E>
class MultiLineOptionsPart : public MultiLineOptionsPartBase {
 public:
  MultiLineOptionsPart() noexcept = default;
  explicit MultiLineOptionsPart(RawPart* raw) noexcept : MultiLineOptionsPartBase(raw) {}
  explicit MultiLineOptionsPart(const Part& part) noexcept : MultiLineOptionsPartBase(part) {}

  E getOptionName() const noexcept { return static_cast<E>(getOptionKey()); }
  PI_Retcode addIntOption(const E& key, int value) noexcept { return addIntOptionKey(key, value); }
  PI_Retcode addDoubleOption(const E& key, double value) noexcept { return addDoubleOptionKey(key, value); }
  PI_Retcode addBoolOption(const E& key, bool value) noexcept { return addBoolOptionKey(key, value); }
  PI_Retcode addStringOption(const E& key, const char* value, unsigned length) noexcept {
    return addStringOptionKey(key, value, length);
  }
};

class TopologyInformationPart : public MultiLineOptionsPart<TopologyInformationEnum> {
 public:
  TopologyInformationPart() noexcept = default;
  explicit TopologyInformationPart(RawPart* raw) noexcept : MultiLineOptionsPart(raw) {}
  explicit TopologyInformationPart(const Part& part) noexcept : MultiLineOptionsPart(part) {}

  // Writes one line: VolumeID (INT), HostName (STRING), HostPortNumber (INT),
  // TenantName (STRING), LoadFactor (DOUBLE), then IsMaster, IsStandby and
  // IsCurrentSession (BOOLEAN true) for those set, then ServiceType (INT).
  // The whole line or nothing: PI_BUFFER_FULL without room, PI_NOT_OK for a
  // name longer than 32767 bytes.
  PI_Retcode addHostInfo(int volumeID, const char* hostName, unsigned hostNameLength, int portNumber,
                         const char* tenantName, unsigned tenantNameLength, double Loadfactor, bool isMaster,
                         bool isStandby, bool isCurrentSession, int serviceType) noexcept;
};

}  // namespace Protocol
}  // namespace Communication

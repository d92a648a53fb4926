#pragma once
// Fixed-size value containers for the enumerations as they sit on the wire.
//
// `EnumContainer<E, N, S>` holds one enumerator of E (largest value N) in the
// integral type S; `SmallSetContainer<E, 7>` is one byte with bit n set when
// enumerator n is in the set; `SetContainer<DataTypeCodeEnum, 255, 0>` is a
// 32-byte bitmap over all type codes (bit n of byte n/8, lowest bit first).
// All are trivially copyable with no padding, so they may be copied into and
// out of wire buffers byte by byte. A container can hold any value of S, also
// one outside the enumeration, because replies are not trusted to be tidy.

#include <cstdint>

#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"

namespace Communication {
namespace Protocol {

template <class E, int N, class S>
class EnumContainer {
 public:
  static constexpr int kLargest = N;

  EnumContainer() noexcept : m_value(0) {}
  EnumContainer(E value) noexcept : m_value(static_cast<S>(value)) {}

  E getValue() const noexcept { return static_cast<E>(m_value); }
  S getRaw() const noexcept { return m_value; }
  void setRaw(S raw) noexcept { m_value = raw; }
  // True when the held value names an enumerator of the range 0..N.
  bool isInRange() const noexcept { return m_value >= 0 && m_value <= N; }

  bool operator==(E value) const noexcept { return m_value == static_cast<S>(value); }
  bool operator!=(E value) const noexcept { return !(*this == value); }
  bool operator==(const EnumContainer& o) const noexcept { return m_value == o.m_value; }
  bool operator!=(const EnumContainer& o) const noexcept { return m_value != o.m_value; }

 private:
  S m_value;
};

template <class E, int N>
class SmallSetContainer {
  static_assert(N >= 0 && N <= 7, "a small set is one byte");

 public:
  SmallSetContainer() noexcept : m_bits(0) {}
  explicit SmallSetContainer(std::uint8_t bits) noexcept : m_bits(bits) {}

  bool contains(E e) const noexcept { return inRange(e) && (m_bits >> static_cast<int>(e) & 1u) != 0; }
  void insert(E e) noexcept {
    if (inRange(e)) m_bits = static_cast<std::uint8_t>(m_bits | (1u << static_cast<int>(e)));
  }
  void erase(E e) noexcept {
    if (inRange(e)) m_bits = static_cast<std::uint8_t>(m_bits & ~(1u << static_cast<int>(e)));
  }
  void clear() noexcept { m_bits = 0; }
  bool empty() const noexcept { return m_bits == 0; }
  std::uint8_t getRaw() const noexcept { return m_bits; }
  void setRaw(std::uint8_t bits) noexcept { m_bits = bits; }

  bool operator==(const SmallSetContainer& o) const noexcept { return m_bits == o.m_bits; }
  bool operator!=(const SmallSetContainer& o) const noexcept { return m_bits != o.m_bits; }

 private:
  static bool inRange(E e) noexcept { return static_cast<int>(e) >= 0 && static_cast<int>(e) <= N; }
  std::uint8_t m_bits;
};

template <class E, int N, int Lowest>
class SetContainer {
  static_assert(Lowest == 0 && N == 255, "only the 256-bit set over one byte is used");

 public:
  static constexpr int kBytes = (N + 1) / 8;

  SetContainer() noexcept : m_bits() {}

  bool contains(int value) const noexcept {
    return value >= 0 && value <= N && (m_bits[value / 8] >> (value % 8) & 1u) != 0;
  }
  void insert(int value) noexcept {
    if (value >= 0 && value <= N)
      m_bits[value / 8] = static_cast<std::uint8_t>(m_bits[value / 8] | (1u << (value % 8)));
  }
  void erase(int value) noexcept {
    if (value >= 0 && value <= N)
      m_bits[value / 8] = static_cast<std::uint8_t>(m_bits[value / 8] & ~(1u << (value % 8)));
  }
  const std::uint8_t* data() const noexcept { return m_bits; }
  std::uint8_t* data() noexcept { return m_bits; }

 private:
  std::uint8_t m_bits[kBytes];
};

// The header field containers. FunctionCode is the one two-byte field.
class MessageType : public EnumContainer<MessageTypeEnum, MessageType_Last, std::uint8_t> {
 public:
  using EnumContainer::EnumContainer;
};
class SegmentKind : public EnumContainer<SegmentKindEnum, sp1sk_last_segment_kind, std::uint8_t> {
 public:
  using EnumContainer::EnumContainer;
};
class FunctionCode : public EnumContainer<FunctionCodeEnum, FunctionCode_Last, std::int16_t> {
 public:
  using EnumContainer::EnumContainer;
};
class PartKind : public EnumContainer<PartKindEnum, sp1pk_last_part_kind, std::uint8_t> {
 public:
  using EnumContainer::EnumContainer;
};

using PartAttributes = SmallSetContainer<PartAttributesEnum, 7>;
using CommandOptions = SmallSetContainer<CommandOptionEnum, 7>;
using ReplySegmentOptions = SmallSetContainer<ReplySegmentOptionsEnum, 7>;
using PacketOptions = SmallSetContainer<PacketOptionEnum, 7>;
using ParameterOptions = SmallSetContainer<ParameterOptionEnum, 7>;
using LOBOptions = SmallSetContainer<LOBOptionsTypeEnum, 7>;
using DataTypeCodeSet = SetContainer<DataTypeCodeEnum, 255, 0>;

static_assert(sizeof(MessageType) == 1, "one byte on the wire");
static_assert(sizeof(FunctionCode) == 2, "two bytes on the wire");
static_assert(sizeof(PartKind) == 1, "one byte on the wire");
static_assert(sizeof(PartAttributes) == 1, "one byte on the wire");
static_assert(sizeof(DataTypeCodeSet) == 32, "32 bytes on the wire");

}  // namespace Protocol
}  // namespace Communication

#pragma once
// The fuzz exercise of row routing: the input gives a partition information
// part, as a prepare reply would bring it, and one row of three bound
// parameters (INT, NVARCHAR(20), DECIMAL(18,2) on the server's side) of
// host types the input picks. The row's volume is computed; the promise
// checked is that TROBIX_OK always names a volume other than 0. ASan
// checks that no renderer reads past a value or its indicator.
//
// Input: bytes 0-2 host type selectors of the three parameters, byte 3
// indicator modes (two bits each: the value's length, none, NULL,
// zero-terminated), bytes 4-5 the part's data length (little-endian), that
// many part bytes, then per parameter a length byte and that many value
// bytes. Header-only; used by the fuzzer and by the test that runs the seeds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/statement/ParseInfo.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace TROBIX {
namespace fuzz {

inline bool exercisePartitionRouting(const std::uint8_t* data, std::size_t size) {
  namespace P = Communication::Protocol;
  static const TROBIX_HostType kHostTypes[] = {
      TROBIX_HOSTTYPE_INT4,    TROBIX_HOSTTYPE_UINT8,    TROBIX_HOSTTYPE_INT1,    TROBIX_HOSTTYPE_DOUBLE,
      TROBIX_HOSTTYPE_ASCII,   TROBIX_HOSTTYPE_UTF8,     TROBIX_HOSTTYPE_UCS2_BE, TROBIX_HOSTTYPE_UCS2_LE,
      TROBIX_HOSTTYPE_CESU8,   TROBIX_HOSTTYPE_DECIMAL,  TROBIX_HOSTTYPE_BINARY,  TROBIX_HOSTTYPE_ODBCDATE,
      TROBIX_HOSTTYPE_ODBCTIMESTAMP, TROBIX_HOSTTYPE_ODBCTIME, TROBIX_HOSTTYPE_INT2, TROBIX_HOSTTYPE_FLOAT};
  static Environment environment(GetClientRuntime());
  static Connection* connection = environment.getConnection();
  if (size < 6) return true;
  const std::size_t partLength = data[4] | static_cast<std::size_t>(data[5]) << 8;
  if (size - 6 < partLength) return true;
  // The part with its header, its data padded as a reply holds it.
  std::vector<unsigned char> part(P::kPartHeaderSize + (partLength + 7) / 8 * 8, 0);
  part[0] = P::PartKind_PartitionInformation;
  part[2] = 1;
  for (int b = 0; b < 4; ++b) {
    part[8 + b] = static_cast<unsigned char>(partLength >> (8 * b));
    part[12 + b] = static_cast<unsigned char>(((partLength + 7) / 8 * 8) >> (8 * b));
  }
  std::copy(data + 6, data + 6 + partLength, part.begin() + P::kPartHeaderSize);
  std::size_t at = 6 + partLength;

  PreparedStatement* statement =
      new (connection->allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(*connection);
  bool kept = true;
  {
    EncodedString sql("INSERT INTO T VALUES (?, ?, ?)", TROBIX_StringEncodingType::Ascii, connection->allocator);
    ParseInfo info(*connection, sql, P::FunctionCode_Insert);
    Error err(nullptr, connection->allocator);
    const struct {
      std::uint8_t type;
      std::int16_t length;
      std::uint16_t fraction;
    } columns[3] = {{P::TypeCode_INT, 10, 0}, {P::TypeCode_NVARCHAR, 20, 0}, {P::TypeCode_DECIMAL, 18, 2}};
    bool described = true;
    for (const auto& c : columns) {
      P::RawParameterMetaData entry{};
      entry.m_datatype = c.type;
      entry.m_parameterMode = P::ParameterMode_input;
      entry.m_length = c.length;
      entry.m_frac = c.fraction;
      entry.m_parameterNameOffset = P::kNoNameOffset;
      described = described && info.addParameter(entry, Conversion::NameBytes(), *statement, err);
    }
    info.setPartitionInformation(P::PartitionInformationPart(reinterpret_cast<P::RawPart*>(part.data())), true);
    // Each value in a block of its own, so that a read past it is seen.
    std::vector<std::vector<unsigned char>> values(3);
    TROBIX_Length indicators[3] = {};
    for (unsigned i = 0; i < 3; ++i) {
      const std::size_t n = at < size ? std::min<std::size_t>(data[at], size - at - 1) : 0;
      if (at < size) ++at;
      const TROBIX_HostType type = kHostTypes[data[i] % (sizeof kHostTypes / sizeof kHostTypes[0])];
      Parameter probe(type, false, nullptr, nullptr, static_cast<TROBIX_Length>(n), 0, false);
      const TROBIX_Length element = std::max<TROBIX_Length>(probe.getBytesLength(), 0);
      values[i].assign(std::max<std::size_t>(n, static_cast<std::size_t>(element)), 0);
      std::copy(data + at, data + at + n, values[i].begin());
      at += n;
      const int mode = (data[3] >> (2 * i)) & 3;
      indicators[i] = mode == 2 ? -1 : mode == 3 ? -3 : static_cast<TROBIX_Length>(n);
      // A packed decimal carries its precision and scale in the indicator.
      if (type == TROBIX_HOSTTYPE_DECIMAL && mode == 0) indicators[i] = 0x40000000 + 256 * (2 * n - 1) + (n > 1 ? 1 : 0);
      // A binding refused (no address and no indicator) leaves the position unbound.
      (void)statement->bindParameter(i + 1, type, values[i].empty() ? nullptr : values[i].data(),
                                     mode == 1 ? nullptr : &indicators[i], static_cast<TROBIX_Length>(values[i].size()),
                                     0, 0, false);
    }
    viz::string scratch(connection->allocator);
    std::uint32_t volume = 0xFFFFFFFFu;
    bool localonly = false;
    if (!described) {
      kept = false;
    } else if (info.computeVolumeID(volume, *statement, 0, 0, scratch, localonly) == TROBIX_OK && volume == 0) {
      kept = false;
    }
  }
  statement->~PreparedStatement();
  connection->allocator.deallocate(statement);
  return kept;
}

}  // namespace fuzz
}  // namespace TROBIX

/*
 * Rewrites the transaction flags part of a finished reply. The reply's parts are copied except for
 * an existing flags part, a new one built from the given flags is appended, and the lengths and
 * part count in the copied headers are then set to match. A reply that does not parse as expected
 * comes back unchanged.
 */
#include "TransactionFlags.hpp"

#include <cstdint>

#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

namespace {

// Assembled byte by byte, so neither alignment nor host byte order matters; the casts come first
// because shifting a promoted byte of 0x80 or more by 24 would overflow int.
std::uint32_t readU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void writeU32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void writeU16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

// Rounds up to a multiple of 8: 0 stays 0, 9 becomes 16.
std::size_t padded(std::size_t n) { return (n + 7) & ~static_cast<std::size_t>(7); }

}  // namespace

Bytes withTransactionFlags(const Bytes& reply, const ReplyFlags& flags) {
  const std::size_t header = P::kPacketHeaderSize + P::kSegmentHeaderSize;
  // The lengths patched at the end describe a single segment, so any other count is left alone.
  if (reply.size() < header || reply[20] != 1 || reply[21] != 0) return reply;
  const std::size_t end = P::kPacketHeaderSize + readU32(&reply[P::kPacketHeaderSize]);
  if (end > reply.size()) return reply;
  const unsigned parts = reply[P::kPacketHeaderSize + 8] | reply[P::kPacketHeaderSize + 9] << 8;

  Bytes out(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(header));
  unsigned kept = 0;
  std::size_t pos = header;
  for (unsigned i = 0; i < parts && end - pos >= P::kPartHeaderSize; ++i) {
    const std::size_t whole = P::kPartHeaderSize + padded(readU32(&reply[pos + 8]));
    // A part running past the segment's end discards the copy made so far.
    if (whole > end - pos) return reply;
    if (reply[pos] != P::PartKind_TransactionFlags) {
      out.insert(out.end(), reply.begin() + static_cast<std::ptrdiff_t>(pos),
                 reply.begin() + static_cast<std::ptrdiff_t>(pos + whole));
      ++kept;
    }
    pos += whole;
  }

  Bytes options;
  std::uint16_t count = 0;
  auto flag = [&](bool on, P::TransactionFlagEnum key) {
    if (!on) return;
    options.insert(options.end(), {static_cast<unsigned char>(key), P::TypeCode_BOOLEAN, 1});
    ++count;
  };
  flag(flags.committed, P::TransactionFlag_Committed);
  flag(flags.rolledBack, P::TransactionFlag_RolledBack);
  flag(flags.writeTransactionStarted, P::TransactionFlag_WriteTransactionStarted);
  flag(flags.noWriteTransactionStarted, P::TransactionFlag_NoWriteTransactionStarted);
  flag(flags.sessionClosing, P::TransactionFlag_SessionClosingTransactionErrror);
  // Negative means no new level; 0 is a level and is sent.
  if (flags.newIsolationLevel >= 0) {
    options.insert(options.end(), {static_cast<unsigned char>(P::TransactionFlag_NewIsolationLevel), P::TypeCode_INT});
    const std::size_t at = options.size();
    options.resize(at + 4);
    writeU32(&options[at], static_cast<std::uint32_t>(flags.newIsolationLevel));
    ++count;
  }

  // Appended even when no flag is set, then with count 0 and no data.
  unsigned char part[P::kPartHeaderSize] = {static_cast<unsigned char>(P::PartKind_TransactionFlags)};
  writeU16(part + 2, count);
  // The length leaves out the padding: one flag and an isolation level give 3 + 6 = 9 bytes,
  // followed by 7 zeros.
  writeU32(part + 8, static_cast<std::uint32_t>(options.size()));
  writeU32(part + 12, static_cast<std::uint32_t>(padded(options.size())));
  out.insert(out.end(), part, part + sizeof part);
  out.insert(out.end(), options.begin(), options.end());
  out.resize(out.size() + padded(options.size()) - options.size(), 0);

  // Taken only now that the output has its final size; the one segment fills the packet, so all
  // three fields get the same value.
  const std::uint32_t varPart = static_cast<std::uint32_t>(out.size() - P::kPacketHeaderSize);
  writeU32(&out[12], varPart);
  writeU32(&out[16], varPart);
  writeU32(&out[P::kPacketHeaderSize], varPart);
  writeU16(&out[P::kPacketHeaderSize + 8], static_cast<std::uint16_t>(kept + 1));
  return out;
}

}  // namespace TestServer

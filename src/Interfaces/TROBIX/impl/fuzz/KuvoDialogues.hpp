#pragma once
// The fuzz exercise of the Kuvo dialogues: a procedure call's statement with
// two stream parameters (tables 7, read, and 8, write) and a table parameter
// (position 3), prepared without a server, whose round trips answer from
// the input. The first reply goes to the stream dialogue or to the table
// parameter's refills, the next ones answer its exchanges; an answer that
// does not pass the reply check ends the exchange as a lost reply would.
// The promise checked: no read callback is handed a negative size, and
// none is handed a buffer it overruns by filling the size offered (ASan
// watches the writes and every read of the replies).
//
// Input: byte 0 the road (bit 0: table parameter), the read callback's
// behaviour (bits 1-3) and a warning with the first exchange (bit 4), then
// replies, each a 2-byte little-endian length and
// that many bytes of one reply segment. Header-only; used by the fuzzer and
// by the test that runs the seeds.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "testsupport/FakeRuntime.hpp"

namespace TROBIX {
namespace fuzz {

using Bytes = std::vector<unsigned char>;

// A reply packet around one segment: the header's var-part length and size
// and the segment's own length set to the bytes given.
inline Bytes replyAround(const unsigned char* segment, std::size_t size) {
  Bytes packet(32, 0);
  packet.insert(packet.end(), segment, segment + size);
  const std::uint32_t length = static_cast<std::uint32_t>(size);
  if (size >= 4) std::memcpy(packet.data() + 32, &length, 4);
  std::memcpy(packet.data() + 12, &length, 4);
  std::memcpy(packet.data() + 16, &length, 4);
  packet[20] = 1;
  return packet;
}

class DialogueHost : public PreparedStatement {
 public:
  explicit DialogueHost(Connection& connection) : LOBHost(connection.allocator), PreparedStatement(connection) {
    EncodedString sql(TROBIX_StringEncodingType::UTF8, getAllocator());
    ParseInfo* info = new (getAllocator().allocate(sizeof(ParseInfo)))
        ParseInfo(connection, sql, Communication::Protocol::FunctionCode_DBProcedureCall);
    adoptParseInfo(info);
    const std::uint8_t types[] = {48, 48, 77};
    for (std::uint8_t type : types) {
      Communication::Protocol::RawParameterMetaData metadata{};
      metadata.m_datatype = type;
      metadata.m_parameterMode = 1;
      metadata.m_length = 8;
      info->addParameter(metadata, Conversion::NameBytes{}, *this, error());
    }
  }
  std::deque<Bytes> replies;
  // The first exchange's answer carries a warning, as the connection
  // reports one: in the error list, with TROBIX_SUCCESS_WITH_INFO.
  bool warnFirst = false;

 protected:
  TROBIX_Retcode roundTrip(ClientConnectionID, RequestPacket&, ReplyPacket& replyPacket, Connection::ExecutionFlags,
                           Error&, bool& receiveFailed) override {
    receiveFailed = false;
    if (replies.empty()) return TROBIX_NOT_OK;
    m_current = replies.front();
    replies.pop_front();
    Communication::Protocol::ReplyPacket check(reinterpret_cast<Communication::Protocol::RawPacket*>(m_current.data()));
    if (!check.validate(static_cast<unsigned>(m_current.size()))) return TROBIX_NOT_OK;
    replyPacket.setPacket(m_current.data(), nullptr, nullptr, static_cast<std::uint32_t>(m_current.size()), 1);
    if (!warnFirst) return TROBIX_OK;
    warnFirst = false;
    error().addSQLError(100, Communication::Protocol::ErrorLevel_Warning, 0, "01000", "careful", 7,
                        TROBIX_StringEncodingType::UTF8);
    return TROBIX_SUCCESS_WITH_INFO;
  }

 private:
  Bytes m_current;
};

struct Tables {
  SQL_LC_StreamParm read{};
  SQL_LC_StreamParm write{};
  int behaviour = 0;
};

inline Tables*& currentTables() {
  static thread_local Tables* tables = nullptr;
  return tables;
}

// The result of the thread's last dialogue (TROBIX_NO_DATA_FOUND: none ran).
inline TROBIX_Retcode& lastResult() {
  static thread_local TROBIX_Retcode result = TROBIX_NO_DATA_FOUND;
  return result;
}

// Callback calls over the thread's exercises, for the seeds' test to see
// that the dialogue reaches them.
inline std::size_t& callbackCalls() {
  static thread_local std::size_t calls = 0;
  return calls;
}

inline int fuzzRead(SQL_LC_StreamParm*, void* buffer, int size, int* written, int* rows, const void*) {
  if (size < 0) __builtin_trap();
  ++callbackCalls();
  const int behaviour = currentTables()->behaviour;
  const int length = behaviour & 1 ? size : size / 2;
  std::memset(buffer, 0x5A, static_cast<std::size_t>(length));
  *written = behaviour & 2 ? length + 1 : length;  // one past: refused, never sent
  *rows = 1;
  return behaviour & 4 ? 100 : 0;
}

inline int fuzzWrite(SQL_LC_StreamParm*, const void* data, int rows, int length, const void*) {
  ++callbackCalls();
  volatile unsigned char sink = 0;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (int i = 0; i < length; ++i) sink = static_cast<unsigned char>(sink + bytes[i]);
  (void)sink;
  return rows > 1000 ? -1 : 0;
}

inline TROBIX_Retcode fuzzChunk(std::int32_t, TROBIX_KUVO_ITAB* itab, char*, std::size_t) {
  ++callbackCalls();
  itab->tableComplete = true;
  return TROBIX_OK;
}

inline bool exerciseKuvoDialogues(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return true;
  testsupport::FakeRuntime runtime;
  Environment environment(&runtime);
  Connection* connection = environment.getConnection(viz::allocator::global_allocator());
  if (connection == nullptr) return true;
  {
    DialogueHost host(*connection);
    Tables tables;
    tables.behaviour = data[0] >> 1;
    currentTables() = &tables;
    tables.read.KuvoTab.hKuvoTab.rowSize = 10;
    tables.read.KuvoTab.hKuvoTab.KuvoTabId = 7;
    tables.write.KuvoTab.hKuvoTab.rowSize = 10;
    tables.write.KuvoTab.hKuvoTab.KuvoTabId = 8;
    SQLStreamDesc read{fuzzRead, nullptr, &tables.read};
    SQLStreamDesc write{nullptr, fuzzWrite, &tables.write};
    // An empty complete chunk in a 64-byte area.
    alignas(8) unsigned char area[64] = {};
    TROBIX_ItabChunkMetadata header{};
    header.box_complete = true;
    header.string_complete = true;
    header.table_seg_offset = 64;
    std::memcpy(area, &header, sizeof header);
    TROBIX_FieldDescriptor field{false, 8, 0, 4, 0, 0};
    TROBIX_ItabDescriptor descriptor{4, 0, 0, 0, 0, &field, 1};
    TROBIX_ShmDescriptor memory{-1, area, 0, sizeof area, 0};
    TROBIX_KUVO_ITAB itab{};
    itab.itabDescriptor = &descriptor;
    itab.memoryDescriptor = &memory;
    itab.callback.writeChunk = fuzzChunk;
    host.bindParameter(1, TROBIX_HOSTTYPE_STREAM, &read, nullptr, sizeof read, 0, 0, false);
    host.bindParameter(2, TROBIX_HOSTTYPE_STREAM, &write, nullptr, sizeof write, 0, 0, false);
    host.bindParameter(3, TROBIX_HOSTTYPE_KUVO_ITAB, &itab, nullptr, sizeof itab, 0, 0, false);
    host.warnFirst = (data[0] & 16) != 0;
    lastResult() = TROBIX_NO_DATA_FOUND;
    std::size_t at = 1;
    while (at + 2 <= size && host.replies.size() < 6) {
      std::size_t length = static_cast<std::size_t>(data[at] | data[at + 1] << 8);
      at += 2;
      if (length > size - at) length = size - at;
      host.replies.push_back(replyAround(data + at, length));
      at += length;
    }
    if (!host.replies.empty()) {
      Bytes first = host.replies.front();
      host.replies.pop_front();
      Communication::Protocol::ReplyPacket check(reinterpret_cast<Communication::Protocol::RawPacket*>(first.data()));
      if (check.validate(static_cast<unsigned>(first.size()))) {
        ReplyPacket reply(nullptr, nullptr, nullptr, 0, 1);
        reply.setPacket(first.data(), nullptr, nullptr, static_cast<std::uint32_t>(first.size()), 1);
        StatementID id;
        lastResult() = data[0] & 1 ? host.handleItabWrite(id, reply) : host.handleKuvoStreams(reply);
      }
    }
    currentTables() = nullptr;
  }
  environment.releaseConnection(connection);
  return true;
}

}  // namespace fuzz
}  // namespace TROBIX

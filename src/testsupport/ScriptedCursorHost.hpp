#pragma once
// A cursor host for tests of result sets: it plays the server side of one
// cursor over `rows` rows of (INT r, VARCHAR "row<r>"), answers FetchFirst,
// FetchNext and FetchAbsolute (positive and negative) with classic result
// parts, records every request, and has switches for the connection state
// and for faults (an error instead of rows, a reply without rows, the end
// told by Row_not_found instead of the last-packet attribute). The rows
// go out in the classic layout, or columnar or row-slot (`layout`), then
// through the loopback server's writers; the executable links that server.
// Header-only; for tests only.

#include <cstdint>
#include <string>
#include <vector>

#include "ColumnarWriter.hpp"
#include "RowSlotWriter.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/resultset/CursorHost.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Segment.hpp"
#include "testsupport/FakeRuntime.hpp"

namespace TROBIX {
namespace testsupport {

class ScriptedCursorHost : public CursorHost {
  static constexpr int TypeCodeInt = Communication::Protocol::TypeCode_INT;
  static constexpr int TypeCodeVarchar = Communication::Protocol::TypeCode_VARCHAR1;

 public:
  typedef std::vector<std::uint8_t> Bytes;
  enum Fault { NO_FAULT, ERROR_REPLY, NO_RESULT_PART };

  explicit ScriptedCursorHost(std::int64_t rowcount, viz::allocator& allocator = viz::allocator::global_allocator())
      : runtime(allocator), rows(rowcount) {}

  // The encoded row r: INT r, VARCHAR "row<r>" (with numericText: the
  // digits of r, but "x" in row badTextRow).
  void appendRow(Bytes& out, std::int64_t r) const {
    const std::uint32_t v = static_cast<std::uint32_t>(r);
    out.push_back(0x01);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    const std::string text = !numericText ? "row" + std::to_string(r) : r == badTextRow ? "x" : std::to_string(r);
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
  }

  // The rows [from, to] as one columnar image (INT fixed, VARCHAR in place;
  // `corrupt`: the VARCHAR column's storage class the reader refuses).
  Bytes columnarRows(std::int64_t from, std::int64_t to, bool corrupt) const {
    std::vector<std::vector<TestServer::ImageCell>> cells;
    for (std::int64_t r = from; r <= to; ++r) {
      Bytes value(4);
      for (int b = 0; b < 4; ++b) value[bigEndian ? 3 - b : b] = static_cast<std::uint8_t>(r >> (8 * b));
      const std::string text = "row" + std::to_string(r);
      cells.push_back({{TestServer::ImageCell::Stored, value},
                       {TestServer::ImageCell::Stored, Bytes(text.begin(), text.end())}});
    }
    TestServer::ImageOptions options;
    options.bigEndian = bigEndian;
    return TestServer::writeColumnarImage({{0x49, 0}, {0x53, static_cast<std::uint8_t>(corrupt ? 3 : 2)}}, cells,
                                          options);
  }
  // The same as row-slot records (INT at 0, the VARCHAR slot at 5);
  // `corrupt`: the first record claims a body past the part.
  Bytes rowSlotRows(std::int64_t from, std::int64_t to, bool corrupt) const {
    Bytes data;
    for (std::int64_t r = from; r <= to; ++r) {
      const std::uint32_t v = static_cast<std::uint32_t>(r);
      const std::string text = "row" + std::to_string(r);
      TestServer::writeRowSlotRecord(
          {{TypeCodeInt, 10, 0}, {TypeCodeVarchar, 40, 0}},
          {{false, {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                    static_cast<std::uint8_t>(v >> 24)}},
           {false, Bytes(text.begin(), text.end())}},
          data);
    }
    if (corrupt && !data.empty()) data[1] = 0x7F;
    return data;
  }

  // A result part (header and data) of rows [from, to] in `layout`; an
  // empty range gives a part with Row_not_found.
  Bytes resultPart(std::int64_t from, std::int64_t to) const {
    const bool corrupt = corruptFetch != 0 && static_cast<int>(requests.size()) == corruptFetch;
    Bytes data;
    if (to >= from && layout == Communication::Protocol::PartKind_ColumnResultSet) {
      data = columnarRows(from, to, corrupt);
    } else if (to >= from && layout == Communication::Protocol::PartKind_RowSlotImageResultSet) {
      data = rowSlotRows(from, to, corrupt);
    } else {
      for (std::int64_t r = from; r <= to; ++r) appendRow(data, r);
    }
    const std::int64_t count = to >= from ? to - from + 1 : 0;
    std::uint8_t attributes = 0;
    if (count == 0) attributes |= 1u << Communication::Protocol::PartAttr_Row_not_found;
    if (count > 0 && to == rows && !endByRowNotFound) attributes |= 1u << Communication::Protocol::PartAttr_LastPacket;
    Bytes part = {static_cast<std::uint8_t>(count == 0 ? Communication::Protocol::PartKind_ResultSet : layout),
                  attributes};
    const std::uint16_t small = count < 32767 ? static_cast<std::uint16_t>(count) : 0xFFFF;
    part.push_back(static_cast<std::uint8_t>(small));
    part.push_back(static_cast<std::uint8_t>(small >> 8));
    const std::uint32_t big = count < 32767 ? 0 : static_cast<std::uint32_t>(count);
    for (int b = 0; b < 4; ++b) part.push_back(static_cast<std::uint8_t>(big >> (8 * b)));
    for (int k = 0; k < 2; ++k)
      for (int b = 0; b < 4; ++b) part.push_back(static_cast<std::uint8_t>(data.size() >> (8 * b)));
    part.insert(part.end(), data.begin(), data.end());
    return part;
  }

  Runtime& getRuntime() const override { return const_cast<FakeRuntime&>(runtime); }
  bool isOpen() const override { return open; }
  bool checkResultValidity(HoldabilityType holdability, std::int64_t count) const override {
    return holdability == CURSOR_HOLD_OVER_COMMIT || count == transactioncount;
  }
  bool isValidForConnection(ClientConnectionID) const override { return sessionvalid; }
  std::uint64_t getPacketSize() const override { return packetsize; }
  int getDataFormatVersion() const override { return 4; }
  bool getSpatialSupport() const override { return false; }
  bool getChopBlanks() const override { return false; }
  bool getChopBlanksInput() const override { return false; }
  bool getSpaceOption() const override { return false; }
  bool getKuvoTimeFormat() const override { return false; }
  bool getDisableKuvoTime() const override { return false; }
  char getDecimalSeparator() const override { return '.'; }
  int getClientSqlMode() const override { return 0; }
  bool getReportDecfloatScale() const override { return decfloatscale; }
  bool getMapDataTypes() const override { return mapdatatypes; }
  CursorStart getCursorStart() const override {
    return {getPacketSize(), getDataFormatVersion(), getReportDecfloatScale(), getMapDataTypes()};
  }
  bool isServerBigEndian() const override { return bigEndian; }

  TROBIX_Retcode executeFetch(const FetchRequest& request, Communication::Protocol::ReplyPacket& reply,
                              Error& error) override {
    using namespace Communication::Protocol;
    requests.push_back(request);
    const Fault fault = nextFault;
    nextFault = NO_FAULT;
    if (fault == ERROR_REPLY) {
      const char text[] = "fetch refused";
      error.addSQLError(-4711, ErrorLevel_Error, 0, "HY000", text, sizeof text - 1, TROBIX_StringEncodingType::UTF8);
      return TROBIX_NOT_OK;
    }
    std::int64_t from = 0;
    switch (request.command) {
      case MessageType_FetchFirst:
        from = 1;
        break;
      case MessageType_FetchNext:
        from = serverpos + 1;
        break;
      default:
        from = request.offset > 0 ? request.offset : rows + request.offset + 1;
        break;
    }
    const std::int64_t size = static_cast<std::int32_t>(static_cast<std::uint32_t>(request.size));
    if (from < 1) from = 1;
    std::int64_t to = std::min<std::int64_t>(rows, from + size - 1);
    if (from > rows) to = from - 1;
    serverpos = to >= from ? to : rows;
    Bytes part = fault == NO_RESULT_PART ? Bytes() : resultPart(from, to);
    buildReply(part, fault == NO_RESULT_PART || !sendProcessingTime ? Bytes() : contextPart(processingTime));
    reply = Communication::Protocol::ReplyPacket(reinterpret_cast<RawPacket*>(m_reply.data()));
    return TROBIX_OK;
  }

  TROBIX_Retcode closeCursor(const ResultSetID&, Error& error) override {
    ++closes;
    if (!closeFails)
      return TROBIX_OK;
    const char text[] = "close refused";
    error.addSQLError(-4712, Communication::Protocol::ErrorLevel_Error, 0,
                      "HY000", text, sizeof text - 1,
                      TROBIX_StringEncodingType::UTF8);
    return TROBIX_NOT_OK;
  }

  // The messages types sent so far, in order.
  std::vector<int> commands() const {
    std::vector<int> out;
    for (const FetchRequest& r : requests) out.push_back(r.command);
    return out;
  }

  FakeRuntime runtime;
  std::int64_t rows;
  std::int64_t serverpos = 0;
  bool open = true;
  bool sessionvalid = true;
  bool endByRowNotFound = false;
  bool numericText = false;
  std::int64_t badTextRow = 0;
  bool decfloatscale = false;
  bool mapdatatypes = false;
  std::int64_t transactioncount = 0;
  std::uint64_t packetsize = 1048576;
  Fault nextFault = NO_FAULT;
  // Close requests fail with error -4712.
  bool closeFails = false;
  // The part kind of the rows: classic 5, columnar 9 or row-slot 66.
  int layout = Communication::Protocol::PartKind_ResultSet;
  // Columnar numbers and metadata big-endian, as the connection announced.
  bool bigEndian = false;
  // The fetch with this number (from 1) answers with rows that do not
  // hold up; 0: none.
  int corruptFetch = 0;
  // Replies to fetches carry a statement context with this server time.
  bool sendProcessingTime = false;
  std::int64_t processingTime = 0;
  std::vector<FetchRequest> requests;
  int closes = 0;

 private:
  // A statement context part with one option: server processing time
  // (key 2, an 8-byte integer, little-endian).
  static Bytes contextPart(std::int64_t time) {
    Bytes part = {Communication::Protocol::PartKind_StatementContext, 0, 1, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0,
                  2, Communication::Protocol::TypeCode_BIGINT};
    for (int b = 0; b < 8; ++b) part.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(time) >> (8 * b)));
    return part;
  }

  // One reply packet (32-byte header), one segment (24), and `part` and
  // `context` (each if any).
  void buildReply(const Bytes& part, const Bytes& context = Bytes()) {
    using namespace Communication::Protocol;
    const std::size_t padded = (part.size() + 7) / 8 * 8 + (context.size() + 7) / 8 * 8;
    m_reply.assign(32 + 24 + padded + 64, 0);
    Communication::Protocol::ReplyPacket packet(reinterpret_cast<RawPacket*>(m_reply.data()), static_cast<unsigned>(m_reply.size()));
    packet.Init(1, 0);
    ReplySegment segment = packet.AddSegment(true);
    std::size_t at = 32 + 24;
    for (const Bytes* raw : {&part, &context}) {
      if (raw->empty()) continue;
      Part p = segment.AddPart(static_cast<PartKindEnum>((*raw)[0]));
      std::copy(raw->begin(), raw->end(), reinterpret_cast<std::uint8_t*>(p.GetRawPart()));
      p.setBufferSize(static_cast<unsigned>(m_reply.size() - at - 16));
      segment.ClosePart(p);
      at += 16 + (raw->size() - 16 + 7) / 8 * 8;
    }
  }

  Bytes m_reply;
};

}  // namespace testsupport
}  // namespace TROBIX

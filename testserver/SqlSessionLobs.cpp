// LOB values written piece by piece: an Execute whose LOB fields are not
// complete waits for WriteLOB requests, which append to the values; the
// statement runs with the last piece (and commits then under autocommit).
// A session lost before that leaves nothing behind.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "SqlErrors.hpp"
#include "SqlSession.hpp"
#include "Text.hpp"
#include "Xa.hpp"
#include "api/Communication/Protocol/ClientInfoPart.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

SqlSession::PendingLobWrite::~PendingLobWrite() { sqlite3_finalize(statement); }

namespace {

constexpr unsigned char kLastData = 4;

P::RequestSegment firstSegment(const Bytes& request) {
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(const_cast<unsigned char*>(request.data())));
  return packet.getFirstSegment();
}

}  // namespace

Bytes SqlSession::startLobWrite(sqlite3_stmt* statement, int code, std::vector<ParamValue> values,
                                const std::vector<ParamValue>& row, const std::vector<ColumnType>& types,
                                bool autocommit, const Bytes& request, std::uint64_t sessionId, bool many,
                                std::vector<int> earlier, std::vector<ErrorEntry> rowErrors) {
  std::unique_ptr<PendingLobWrite> pending(new PendingLobWrite);
  pending->statement = statement;
  pending->code = code;
  pending->autocommit = autocommit;
  pending->values = std::move(values);
  pending->many = many;
  pending->earlier = std::move(earlier);
  pending->rowErrors = std::move(rowErrors);
  std::size_t capacity = 4096 + 4 * pending->earlier.size();
  for (ErrorEntry& e : pending->rowErrors) {
    e.text = utf8ToCesu8(e.text);
    capacity += static_cast<std::size_t>(P::ErrorPart::getErrorSize(static_cast<unsigned>(e.text.size())));
  }
  ReplyWriter writer(sessionId, requestPacketCount(request), capacity);
  std::vector<PendingLobWrite::Open> open;
  for (std::size_t f = 0; f < row.size(); ++f) {
    if (row[f].kind != ParamValue::Lob || (row[f].lobOptions & kLastData) != 0) continue;
    PendingLobWrite::Open o;
    const std::uint64_t id = m_lobs.newLocator();
    for (int i = 0; i < 8; ++i) o.locator[i] = static_cast<unsigned char>(id >> (8 * i));
    o.parameter = f;
    o.column = types[f].code;
    o.finished = false;
    open.push_back(o);
  }
  // The hooks name too many or too few locators; the write waits all the same.
  std::vector<PendingLobWrite::Open> named = open;
  for (int extra = 0; extra < m_hooks.extraLocators; ++extra) {
    PendingLobWrite::Open o = {};
    const std::uint64_t id = m_lobs.newLocator();
    for (int i = 0; i < 8; ++i) o.locator[i] = static_cast<unsigned char>(id >> (8 * i));
    named.push_back(o);
  }
  if (m_hooks.extraLocators < 0)
    named.resize(named.size() - std::min(named.size(), static_cast<std::size_t>(-m_hooks.extraLocators)));
  if (!m_hooks.withoutLocators) {
    P::WriteLOBReplyPart part(writer.segment().AddPart(P::PartKind_WriteLOBReply));
    for (PendingLobWrite::Open& o : named) part.addLOBDescriptor(o.locator);
    writer.segment().ClosePart(part);
  }
  pending->open = std::move(open);
  if (many) {
    writer.segment().SetFunctionCode(static_cast<P::FunctionCodeEnum>(code));
    // Each row's count now, the waiting one's -2 (runs later); or none, and
    // all of them come with the last WriteLOB reply.
    if (m_hooks.lobRowsWithExecute) {
      P::RowsAffectedPart counts = writer.segment().addRowsAffectedPart();
      for (int n : pending->earlier) counts.AddInt4(n);
      counts.AddInt4(-2);
      counts.setArgumentCount(static_cast<int>(pending->earlier.size() + 1));
      writer.segment().ClosePart(counts);
      addErrorEntries(writer.segment(), pending->rowErrors);
      pending->earlier.clear();
      pending->rowErrors.clear();
      pending->many = false;
    } else {
      addErrorEntries(writer.segment(), {});
    }
  } else {
    if (!m_deferredLobWriting) {
      // Counted when the statement runs; the reply only says it will.
      writer.segment().SetFunctionCode(static_cast<P::FunctionCodeEnum>(code));
      P::RowsAffectedPart counts = writer.segment().addRowsAffectedPart();
      counts.AddInt4(-2);
      counts.setArgumentCount(1);
      writer.segment().ClosePart(counts);
    }
    addErrorEntries(writer.segment(), {});
  }
  addStatementContext(writer.segment());
  m_lobWrites.push_back(std::move(pending));
  return writer.finish();
}

void SqlSession::readClientInfo(const Bytes& request) {
  const P::Part found = firstSegment(request).FindPart(P::PartKind_ClientInfo);
  if (!found.isValid()) return;
  P::ClientInfoPart part(found);
  while (part.nextClientInfo() == P::PI_OK) {
    unsigned length = 0;
    const char* name = part.getClientInfoName(length);
    if (name == nullptr || std::string(name, length) != "DEFERRED_LOB_WRITING") continue;
    const char* value = part.getClientInfoValue(length);
    std::string text = value != nullptr ? std::string(value, length) : std::string();
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    m_deferredLobWriting = text == "1" || text == "yes" || text == "true";
  }
}

void SqlSession::dropLobWritesOfTransaction() {
  m_lobWrites.erase(std::remove_if(m_lobWrites.begin(), m_lobWrites.end(),
                                   [](const std::unique_ptr<PendingLobWrite>& w) { return !w->autocommit; }),
                    m_lobWrites.end());
}

Bytes SqlSession::writeLob(const Bytes& request, std::uint64_t sessionId) {
  const int packetCount = requestPacketCount(request);
  if (m_lobWrites.empty()) return errorReply(sessionId, packetCount, 2, "HY000", "no LOB is being written");
  P::WriteLOBRequestPart part(firstSegment(request).FindPart(P::PartKind_WriteLOBRequest));
  if (!part.isValid()) return errorReply(sessionId, packetCount, 2, "HY000", "no WriteLOB request");
  // The statement whose locator comes first; a request goes on with one
  // statement's LOBs only.
  std::size_t which = m_lobWrites.size();
  {
    unsigned char first[8];
    if (part.getArgumentCount() > 0 && part.getLocatorID(first) == P::PI_OK) {
      for (std::size_t w = 0; w < m_lobWrites.size() && which == m_lobWrites.size(); ++w) {
        for (const PendingLobWrite::Open& o : m_lobWrites[w]->open)
          if (std::equal(o.locator, o.locator + 8, first)) which = w;
      }
    }
  }
  if (which == m_lobWrites.size()) return errorReply(sessionId, packetCount, 5, "HY000", "invalid LOB locator");
  PendingLobWrite& pending = *m_lobWrites[which];
  std::vector<const unsigned char*> written;
  for (int i = 0; i < part.getArgumentCount(); ++i) {
    unsigned char locator[8];
    unsigned char options = 0;
    long offset = 0;
    unsigned length = 0;
    if ((i > 0 && part.nextLOB() != P::PI_OK) || part.getLocatorID(locator) != P::PI_OK ||
        part.getOptions(options) != P::PI_OK || part.getWriteOffset(offset) != P::PI_OK ||
        part.getChunkLength(length) != P::PI_OK)
      return errorReply(sessionId, packetCount, 2, "HY000", "malformed WriteLOB request");
    const unsigned char* data = part.GetLOBDataPointer();
    PendingLobWrite::Open* open = nullptr;
    for (PendingLobWrite::Open& o : pending.open) {
      if (std::equal(o.locator, o.locator + 8, locator)) open = &o;
    }
    if (open == nullptr || open->finished || offset != -1 || (length > 0 && data == nullptr))
      return errorReply(sessionId, packetCount, 5, "HY000", "invalid LOB locator");
    pending.values[open->parameter].bytes.append(reinterpret_cast<const char*>(data), length);
    open->finished = (options & kLastData) != 0;
    written.push_back(open->locator);
  }
  // The last reply of an array's request counts all of its rows.
  std::size_t capacity = 4096 + 8 * written.size() + 4 * pending.earlier.size();
  for (const ErrorEntry& e : pending.rowErrors)
    capacity += static_cast<std::size_t>(P::ErrorPart::getErrorSize(static_cast<unsigned>(e.text.size())));
  // The reply names the locators written; `extra` bytes more for an error
  // entry known only once the row ran.
  const auto startReply = [&](std::size_t extra) {
    auto started = std::make_unique<ReplyWriter>(sessionId, packetCount, capacity + extra);
    P::WriteLOBReplyPart reply(started->segment().AddPart(P::PartKind_WriteLOBReply));
    for (const unsigned char* locator : written) {
      unsigned char copy[8];
      std::copy(locator, locator + 8, copy);
      reply.addLOBDescriptor(copy);
    }
    started->segment().ClosePart(reply);
    return started;
  };
  std::unique_ptr<ReplyWriter> writer = startReply(0);
  P::ReplySegment& segment = writer->segment();
  const bool complete = std::all_of(pending.open.begin(), pending.open.end(),
                                    [](const PendingLobWrite::Open& o) { return o.finished; });
  if (!complete) {
    addErrorEntries(segment, {});
    return writer->finish();
  }
  std::unique_ptr<PendingLobWrite> done = std::move(m_lobWrites[which]);
  m_lobWrites.erase(m_lobWrites.begin() + static_cast<std::ptrdiff_t>(which));
  if (done->itabQuery) return itabQuery(std::move(done->itabQuery), done->values, request, sessionId);
  // A large value of a LOB column goes to the bank as it stands, and the
  // row keeps its reference. The values stay until the statement is
  // finalized with `done`.
  std::vector<LobBank::Reference> references(done->open.size());
  for (std::size_t i = 0; i < done->open.size(); ++i) {
    ParamValue& value = done->values[done->open[i].parameter];
    const int column = done->open[i].column;
    const std::size_t minimum = m_settings.lobBankMinimum;
    if (!isLobCode(column) || minimum == 0 || value.bytes.size() < minimum) continue;
    m_bank.put(std::make_shared<const LobValue>(std::move(value.bytes), column != kBlobCode), references[i]);
    value.bytes.assign(references[i].begin(), references[i].end());
  }
  for (std::size_t f = 0; f < done->values.size(); ++f)
    bindValue(done->statement, static_cast<int>(f) + 1, done->values[f], true);
  // The row goes on top of what is committed now. A result another cursor
  // of the session left open holds the view it was opened with, and so does
  // a transaction that read (another cursor's query) since it was begun for
  // this statement: written on top of that view, the row would be refused as
  // busy ("database is locked") once another session committed since. The
  // results read ahead, as before any statement; the transaction, which has
  // written nothing, starts again, and sees what others committed as a
  // transaction that has not written yet does.
  drainOpenCursors();
  if (m_current->inTransaction && sqlite3_txn_state(m_db, "main") == SQLITE_TXN_READ &&
      (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK ||
       sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK))
    return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  int rc;
  while ((rc = sqlite3_step(done->statement)) == SQLITE_ROW) {
  }
  // A value no row took goes again.
  for (std::size_t i = 0; i < done->open.size(); ++i) m_bank.drop(references[i]);
  if (rc != SQLITE_DONE) {
    const int extended = sqlite3_extended_errcode(m_db);
    // A failure that took the open transaction with it took the rows
    // before too (under autocommit they are committed already).
    if (!done->many || (!done->autocommit && sqlite3_get_autocommit(m_db) != 0))
      return failure(request, sessionId, extended);
    // The rows before the waiting one stand, as when a row of the Execute
    // fails: the reply counts them and fails the waiting row (-3).
    ErrorEntry refused = sqliteError(m_db, extended);
    refused.text = utf8ToCesu8(refused.text);
    done->rowErrors.push_back(refused);
    // The refusal's entry was not in the reply's size: the reply starts anew
    // with room for it, however long its message.
    std::unique_ptr<ReplyWriter> refusal =
        startReply(static_cast<std::size_t>(P::ErrorPart::getErrorSize(static_cast<unsigned>(refused.text.size()))));
    P::ReplySegment& out = refusal->segment();
    out.SetFunctionCode(static_cast<P::FunctionCodeEnum>(done->code));
    addErrorEntries(out, done->rowErrors);
    P::RowsAffectedPart counts = out.addRowsAffectedPart();
    for (int n : done->earlier) counts.AddInt4(n);
    counts.AddInt4(-3);
    counts.setArgumentCount(static_cast<int>(done->earlier.size() + 1));
    out.ClosePart(counts);
    if (!finishWrite(out, done->autocommit, true)) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
    return refusal->finish();
  }
  segment.SetFunctionCode(static_cast<P::FunctionCodeEnum>(done->code));
  if (done->many) {
    // Every row of the array's request, the one that waited last.
    addErrorEntries(segment, done->rowErrors);
    P::RowsAffectedPart counts = segment.addRowsAffectedPart();
    for (int n : done->earlier) counts.AddInt4(n);
    counts.AddInt4(sqlite3_changes(m_db));
    counts.setArgumentCount(static_cast<int>(done->earlier.size() + 1));
    segment.ClosePart(counts);
  } else if (m_deferredLobWriting) {
    P::RowsAffectedPart counts = segment.addRowsAffectedPart();
    counts.AddInt4(sqlite3_changes(m_db));
    counts.setArgumentCount(1);
    segment.ClosePart(counts);
  }
  if (!finishWrite(segment, done->autocommit, done->many))
    return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  return writer->finish();
}

}  // namespace TestServer

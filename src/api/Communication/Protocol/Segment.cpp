/*
 * Changes segment lengths, looks up and iterates over parts, writes small fixed parts, and reads
 * and sets the header flags of requests and replies. Each fixed part goes through AddPart, its
 * writes and ClosePart; the next part may start only after that close, because AddPart places it
 * at the current segment length. Views borrow the packet memory, so copies of a view see each
 * other's header changes. On a null view the getters give zero or an invalid part and the setters
 * do nothing.
 */
#include "api/Communication/Protocol/Segment.hpp"

#include <cstddef>
#include <cstring>

namespace Communication {
namespace Protocol {

namespace {

constexpr std::size_t kCommandOptionsOffset = offsetof(RequestSegmentHeader, m_CommandOptions);
constexpr std::size_t kReplyOptionsOffset = offsetof(ReplySegmentHeader, m_ReplySegmentOptions);

// Bytes of one BIGINT option: key, type code, 8-byte value.
constexpr unsigned kBigIntOptionSize = 10;

}  // namespace

short Segment::getSegmentNumber() const noexcept {
  return rawSegment ? impl::load<std::int16_t>(rawSegment + impl::kSegmentNumberOffset) : 0;
}

void Segment::SetLength(unsigned length) noexcept {
  if (!rawSegment) return;
  const unsigned padded = static_cast<unsigned>(paddedLength(length));
  // Read before setLengthField overwrites it. With 64 stored and 45 requested, 48 is written and
  // the var-part length drops by 16.
  const unsigned old = getLength();
  setLengthField(padded);
  unsigned char* packet = reinterpret_cast<unsigned char*>(GetRawPacket());
  // Unsigned wrap-around applies a shrink as well as a growth.
  impl::store<std::uint32_t>(packet + impl::kVarpartLengthOffset,
                             impl::load<std::uint32_t>(packet + impl::kVarpartLengthOffset) + (padded - old));
}

Part Segment::FindPart(PartKind kind) const noexcept {
  const std::uint8_t wanted = static_cast<std::uint8_t>(kind.getValue());
  for (PartHeaders walk(*this); walk.isValid(); walk.next())
    if (walk.kind() == wanted) return walk.part();
  return Part();
}

Segment::PartIterator Segment::begin() const noexcept { return PartIterator(*this, getFirstPart(), 0); }

// Iterators compare by raw part pointer alone, so the invalid part is what marks the end; the part
// number has no say. Without parts, begin() is invalid too and the two are equal.
Segment::PartIterator Segment::end() const noexcept {
  return PartIterator(*this, Part(), static_cast<std::uint16_t>(getNumberOfParts()));
}

// Invalidating the part makes the iterator equal to end(). Never increment it there: GetNextPart
// answers an invalid part with the first one, so a walk cut short by the segment length would
// start over.
Segment::PartIterator& Segment::PartIterator::operator++() noexcept {
  ++m_partno;
  if (m_partno >= m_segment.getNumberOfParts())
    m_currentpart.invalidate();
  else
    m_currentpart = m_segment.GetNextPart(m_currentpart);
  return *this;
}

PI_Retcode Segment::addIntPart(PartKindEnum kind, int value) {
  if (!rawSegment) return PI_NOT_OK;
  Part part = AddPart(kind);
  if (!part.isValid()) return PI_NOT_OK;
  const PI_Retcode rc = part.AddArgument(&value, sizeof value);
  // Closed even after a failed write, since AddPart has already counted the part and its 16 header
  // bytes.
  const PI_Retcode closed = ClosePart(part);
  return rc == PI_OK && closed == PI_OK ? PI_OK : PI_NOT_OK;
}

PI_Retcode Segment::addFetchSize(int fetchSize) { return addIntPart(PartKind_FetchSize, fetchSize); }

PI_Retcode Segment::addStreamResult(int streamResult) { return addIntPart(PartKind_OStream_Result, streamResult); }

PI_Retcode Segment::addFetchOffset(long offset) {
  if (!rawSegment) return PI_NOT_OK;
  Part part = AddPart(PartKind_FetchOptions);
  if (!part.isValid()) return PI_NOT_OK;
  // Checked up front so that the option is written whole or not at all. Closing pads its 10 bytes
  // to 16, so ClosePart can still report PI_BUFFER_FULL when this test passes.
  PI_Retcode rc = part.getRemainingBytes() < kBigIntOptionSize ? PI_BUFFER_FULL : PI_OK;
  if (rc == PI_OK) rc = part.AddInt1(static_cast<signed char>(FetchOption_ResultSetPosition));
  if (rc == PI_OK) rc = part.AddInt1(static_cast<signed char>(TypeCode_BIGINT));
  if (rc == PI_OK) rc = part.AddInt8(offset);
  // The three writes form a single argument, counted once and only when all succeeded.
  if (rc == PI_OK) part.incrementArgumentCount();
  const PI_Retcode closed = ClosePart(part);
  return rc != PI_OK ? rc : closed;
}

PI_Retcode Segment::addIdPart(PartKindEnum kind, const unsigned char (&id)[8]) {
  if (!rawSegment) return PI_NOT_OK;
  Part part = AddPart(kind);
  // The null segment is ruled out above, so lack of room is the only cause left.
  if (!part.isValid()) return PI_BUFFER_FULL;
  const PI_Retcode rc = part.AddArgument(id, sizeof id);
  const PI_Retcode closed = ClosePart(part);
  return rc != PI_OK ? rc : closed;
}

PI_Retcode Segment::AddStatementIDPart(const unsigned char (&id)[8]) { return addIdPart(PartKind_StatementID, id); }

PI_Retcode Segment::AddResultSetIDPart(const unsigned char (&id)[8]) { return addIdPart(PartKind_ResultSetID, id); }

// ---- RequestSegment ----

void RequestSegment::AddCommandOption(CommandOptionEnum option) noexcept { setCommandOption(option, true); }

CommandOptions RequestSegment::GetCommandOptions() const noexcept {
  return CommandOptions(rawSegment ? rawSegment[kCommandOptionsOffset] : 0);
}

void RequestSegment::setCommandOption(CommandOptionEnum option, bool on) noexcept {
  if (!rawSegment) return;
  // Starts from the stored byte so that the other options keep their state.
  CommandOptions options = GetCommandOptions();
  if (on)
    options.insert(option);
  else
    options.erase(option);
  rawSegment[kCommandOptionsOffset] = options.getRaw();
}

void RequestSegment::setAutoCommit(bool on) noexcept {
  // Auto-commit has a header byte of its own, apart from the command options.
  if (rawSegment) rawSegment[impl::kCommitImmediatelyOffset] = on ? 1 : 0;
}
bool RequestSegment::isCursorHoldOverCommit() const noexcept {
  return GetCommandOptions().contains(CommandOption_HOLD_CURSORS_OVER_COMMIT);
}
void RequestSegment::setCursorHoldOverCommit(bool on) noexcept {
  setCommandOption(CommandOption_HOLD_CURSORS_OVER_COMMIT, on);
}
bool RequestSegment::isExecuteLocally() const noexcept {
  return GetCommandOptions().contains(CommandOption_EXECUTE_LOCALLY);
}
void RequestSegment::setExecuteLocally(bool on) noexcept { setCommandOption(CommandOption_EXECUTE_LOCALLY, on); }
bool RequestSegment::isScrollInsensitive() const noexcept {
  return GetCommandOptions().contains(CommandOption_SCROLL_INSENSITIVE);
}
void RequestSegment::setScrollInsensitive(bool on) noexcept { setCommandOption(CommandOption_SCROLL_INSENSITIVE, on); }

// ---- ReplySegment ----

void ReplySegment::Init(unsigned offset, short number, bool isReadTransaction) noexcept {
  if (!rawSegment) return;
  // The packet made room for the header before calling.
  initHeader(offset, number, sp1sk_return, isReadTransaction ? 1 : 0);
}

void ReplySegment::SetFunctionCode(FunctionCodeEnum code) noexcept {
  if (rawSegment) impl::store<std::int16_t>(rawSegment + impl::kFunctionCodeOffset, static_cast<std::int16_t>(code));
}

std::uint8_t ReplySegment::getReplySegmentOptions() const noexcept {
  return rawSegment ? rawSegment[kReplyOptionsOffset] : 0;
}

int ReplySegment::FindParts(int count, const PartKind* partKinds, Part* parts) const noexcept {
  // Runs before the early return, so the caller never sees stale parts.
  for (int i = 0; i < count; ++i) parts[i].invalidate();
  if (!rawSegment || getNumberOfParts() < 1 || getLength() < impl::kMinSegmentWithPart) return 0;
  int found = 0;
  for (const Part& part : *this) {
    for (int i = 0; i < count; ++i) {
      if (part.getPartKind() == partKinds[i].getValue()) {
        parts[i].setRawPart(part.GetRawPart());
        // Counts matching parts, not filled entries: kinds {A, B} against parts A, B, A return 3,
        // with parts[0] at the last A. The result can therefore exceed count.
        ++found;
        break;
      }
    }
  }
  return found;
}

}  // namespace Protocol
}  // namespace Communication

/*
 * Turns LOB column values into row descriptors and answers the reads and searches that later name
 * them by locator. encode finds or builds the shared LobValue, writes its descriptor and first
 * chunk, and files it in m_values under a fresh id, with the cursor noted in m_byCursor. readReply
 * and findReply look the id up in m_values, so they work only until release or clear removes it.
 * Positions on the wire count characters; LobValue turns them into byte offsets and back. Numbers
 * in descriptors and locators are laid out low byte first.
 */
#include "Lobs.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Replies.hpp"
#include "Text.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

namespace {

constexpr unsigned char kDataIncluded = 2;
constexpr unsigned char kLastData = 4;
constexpr std::size_t kDescriptorSize = 32;

// Judges by the lead byte alone, so it must be given a character start. Three is the most: CESU-8
// writes a character above U+FFFF as two surrogates of three bytes each.
std::size_t sequenceLength(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3; }

void locatorBytes(std::uint64_t id, unsigned char (&out)[8]) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(id >> (8 * i));
}

// Undoes locatorBytes: it starts at the top byte, so byte 0 ends up lowest. The bytes 02 01 and
// six zeros give 0x0102.
std::uint64_t locatorOf(const unsigned char (&bytes)[8]) {
  std::uint64_t id = 0;
  for (int i = 7; i >= 0; --i) id = id << 8 | bytes[i];
  return id;
}

// Writes byte by byte, so `at` needs no alignment and the host's byte order does not matter.
template <class T>
void store(unsigned char* at, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) at[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(value) >> (8 * i));
}

P::RequestSegment firstSegment(const Bytes& request) {
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(const_cast<unsigned char*>(request.data())));
  return packet.getFirstSegment();
}

// The end of the first high surrogate in [from, to) as CESU-8 encodes it
// (ED A0-AF xx), so a chunk ending there splits its pair; `to` without one.
std::size_t afterHighSurrogate(const std::string& text, std::size_t from, std::size_t to) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // The bound keeps the two bytes after a lead inside the range. In 61 ED A0 BD ED B8 80 the scan
  // steps over 61, matches at 1 and returns 4; a low surrogate (ED B0-BF) does not match.
  for (std::size_t at = from; at + 3 <= to; at += sequenceLength(bytes[at])) {
    if (bytes[at] == 0xED && (bytes[at + 1] & 0xF0) == 0xA0) return at + 3;
  }
  return to;
}

Bytes unknownLocator(const Bytes& request, std::uint64_t sessionId) {
  return errorReply(sessionId, requestPacketCount(request), 5, "HY000", "invalid LOB locator");
}

}  // namespace

std::shared_ptr<const LobValue> LobStore::recent(const unsigned char* data, std::size_t size, bool character) const {
  for (const auto& value : m_recent) {
    // Text is kept as it came only when it is ASCII: one byte a character.
    if (value->character() != character || value->bytes().size() != size ||
        (character && value->units() != size))
      continue;
    // SQLite gives a null pointer for an empty blob, so memcmp is not asked about size 0.
    if (size == 0 || std::memcmp(value->bytes().data(), data, size) == 0) return value;
  }
  return nullptr;
}

void LobStore::release(std::uint64_t cursor) {
  const auto range = m_byCursor.equal_range(cursor);
  // The values go first, while the index entries naming them still exist. A value shared with
  // m_recent, the bank or another locator lives on.
  for (auto it = range.first; it != range.second; ++it) m_values.erase(it->second);
  m_byCursor.erase(range.first, range.second);
}

// Looks for the value in the bank, then among the recent ones, and copies it only when both fail.
// The locator is taken last, so a row without room for the descriptor leaves none behind.
void LobStore::encode(int code, sqlite3_value* value, std::uint64_t cursor, RowOut& out, bool cut) {
  const unsigned char kind = code == kBlobCode ? 1 : code == kClobCode ? 2 : 3;
  if (cut) {
    if (unsigned char* at = out.take(kDescriptorSize / 2)) {
      std::memset(at, 0, kDescriptorSize / 2);
      at[0] = kind;
      at[1] = kDataIncluded;
    }
    return;
  }
  if (sqlite3_value_type(value) == SQLITE_NULL) {
    if (unsigned char* at = out.take(2)) {
      at[0] = kind;
      at[1] = 1;
    }
    return;
  }
  const bool character = code != kBlobCode;
  const bool text = character && sqlite3_value_type(value) == SQLITE_TEXT;
  const auto* data = text ? sqlite3_value_text(value) : static_cast<const unsigned char*>(sqlite3_value_blob(value));
  // Asked after the pointer: fetching text or a blob may convert the value, and the size must be
  // that of the converted bytes.
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
  // References are stored as blobs, so text is never looked up. A blob the bank does not know is
  // taken as the value's own bytes.
  std::shared_ptr<const LobValue> lob = text ? nullptr : m_bank.find(data, size);
  if (lob == nullptr) lob = recent(data, size, character);
  if (lob == nullptr) {
    std::string bytes = text ? utf8ToCesu8(reinterpret_cast<const char*>(data))
                             : std::string(reinterpret_cast<const char*>(data), size);
    lob = std::make_shared<const LobValue>(std::move(bytes), character);
    // The oldest goes first. Locators already handed out hold their own share and do not notice.
    if (m_recent.size() == kRecent) m_recent.erase(m_recent.begin());
    m_recent.push_back(lob);
  }
  // Whole characters only.
  std::uint64_t inlineUnits = 0;
  std::size_t chunk = 0;
  // With m_inlineSize 4 and characters of 1, 2 and 3 bytes, the ends are 1, 3 and 6: the loop
  // stops at 6 and the chunk is 3 bytes.
  while (inlineUnits < lob->units()) {
    const std::size_t next = lob->offsetOf(inlineUnits + 1);
    if (next > m_inlineSize) break;
    chunk = next;
    ++inlineUnits;
  }
  unsigned char options = 0;
  // A value that fits whole gets 6, a longer one 2. An empty value also gets 6, but with an inline
  // size of 0 the options stay 0 even then.
  if (m_inlineSize > 0) options = kDataIncluded | (chunk == lob->bytes().size() ? kLastData : 0);
  unsigned char* at = out.take(kDescriptorSize + chunk);
  if (at == nullptr) return;
  const std::uint64_t id = m_next++;
  unsigned char locator[8];
  locatorBytes(id, locator);
  std::memset(at, 0, kDescriptorSize);
  at[0] = kind;
  at[1] = options;
  store<std::uint64_t>(at + 4, lob->units());
  store<std::uint64_t>(at + 12, lob->bytes().size());
  std::memcpy(at + 20, locator, 8);
  store<std::uint32_t>(at + 28, static_cast<std::uint32_t>(chunk));
  if (chunk > 0) std::memcpy(at + kDescriptorSize, lob->bytes().data(), chunk);
  m_values[id] = std::move(lob);
  m_byCursor.emplace(cursor, id);
}

// Settles the byte range of every answer before writing any, so one bad locator turns the whole
// reply into an error.
Bytes LobStore::readReply(const Bytes& request, std::uint64_t sessionId, std::size_t room, int fault) {
  P::ReadLOBRequestPart asked(firstSegment(request).FindPart(P::PartKind_ReadLOBRequest));
  if (!asked.isValid()) return errorReply(sessionId, requestPacketCount(request), 2, "HY000", "no ReadLOB request");
  struct Answer {
    unsigned char locator[8];
    const LobValue* value;
    std::size_t from;
    std::size_t to;
  };
  std::vector<Answer> answers;
  std::size_t total = 0;
  for (int i = 0; i < asked.getArgumentCount(); ++i) {
    asked.setIndex(i);
    Answer a;
    long offset = 0;
    unsigned length = 0;
    if (asked.getLocatorID(a.locator) != P::PI_OK || asked.getReadOffset(offset) != P::PI_OK ||
        asked.getChunkReadLength(length) != P::PI_OK)
      return errorReply(sessionId, requestPacketCount(request), 2, "HY000", "malformed ReadLOB request");
    const auto found = m_values.find(locatorOf(a.locator));
    if (found == m_values.end() || offset < 1) return unknownLocator(request, sessionId);
    // Borrowed from m_values, which does not change before the reply is written.
    a.value = found->second.get();
    // The wire counts from 1. Offset 10 on a BLOB of 5 bytes makes from and to both 5: an empty
    // answer marked as the last data.
    const std::uint64_t first = static_cast<std::uint64_t>(offset) - 1;
    a.from = a.value->offsetOf(first);
    a.to = a.value->offsetOf(first + length);
    // What the packet holds, in whole characters: the reply's packet, segment
    // and part headers and each answer's 16-byte head take their share, so
    // that the reply never outgrows the client's packet.
    constexpr std::size_t kHeads = P::kPacketHeaderSize + P::kSegmentHeaderSize + P::kPartHeaderSize + 16;
    // Stops at 0 instead of wrapping below it, so answers after the room is used up come out
    // empty.
    const std::size_t left = room > total + kHeads ? room - total - kHeads : 0;
    if (a.to - a.from > left) {
      const std::size_t target = a.from + left;
      std::uint64_t unit = a.value->unitAt(target);
      // The target may fall inside a character. With three-byte characters from 0 and 4 bytes
      // left, unit 2 starts at 6, past the target, so the chunk ends at unit 1, byte 3.
      if (a.value->offsetOf(unit) > target) --unit;
      a.to = a.value->offsetOf(unit);
    }
    total += a.to - a.from + 16;
    answers.push_back(a);
  }
  ReplyWriter writer(sessionId, requestPacketCount(request), total + 1024);
  P::ReadLOBReplyPart part(writer.segment().AddPart(P::PartKind_ReadLOBReply));
  // A copy, because the faults change it: 1 alters the locator, 2 declares and writes four bytes
  // too many, 3 empties the answer, 4 drops the final byte of a chunk that stops short of the
  // value's end, 5 ends it between two surrogates.
  for (Answer a : answers) {
    std::size_t extra = 0;
    if (fault == 1) a.locator[7] ^= 0x80;
    if (fault == 2) extra = 4;
    if (fault == 3) a.to = a.from;
    if (fault == 4 && a.to - a.from > 1 && a.to < a.value->bytes().size()) --a.to;
    if (fault == 5) a.to = std::min(a.to, afterHighSurrogate(a.value->bytes(), a.from, a.to));
    const unsigned length = static_cast<unsigned>(a.to - a.from + extra);
    // Taken after the faults, so the flag fits the shortened range. Fault 3 is named because an
    // empty range at the value's end would otherwise count as last.
    const bool last = a.to == a.value->bytes().size() && fault != 3;
    const unsigned char options = kDataIncluded | (last ? kLastData : 0);
    if (part.addLOBDescriptor(a.locator, options, length) != P::PI_OK) break;
    unsigned char* at = part.getWriteData();
    if (a.to > a.from) std::memcpy(at, a.value->bytes().data() + a.from, a.to - a.from);
    if (extra > 0) std::memset(at + (a.to - a.from), 'x', extra);
  }
  writer.segment().ClosePart(part);
  return writer.finish();
}

// Searches the stored bytes, then turns the match back into a character position. Unlike ReadLOB,
// the start counts from 0, and so does the answer: "b" in "a", U+00E9, "b" is found at byte 3 and
// reported as 2.
Bytes LobStore::findReply(const Bytes& request, std::uint64_t sessionId) {
  P::FindLOBRequestPart asked(firstSegment(request).FindPart(P::PartKind_FindLOBRequest));
  unsigned char locator[8];
  long start = 0;
  unsigned length = 0;
  char pattern[256];
  if (!asked.isValid() || asked.getLocatorID(locator) != P::PI_OK || asked.getFindOffset(start) != P::PI_OK ||
      asked.getPatternLength(length) != P::PI_OK || asked.getPattern(pattern) != P::PI_OK || start < 0)
    return errorReply(sessionId, requestPacketCount(request), 2, "HY000", "malformed FindLOB request");
  const auto found = m_values.find(locatorOf(locator));
  if (found == m_values.end()) return unknownLocator(request, sessionId);
  const LobValue& value = *found->second;
  const auto begin = value.bytes().begin() + static_cast<std::ptrdiff_t>(value.offsetOf(static_cast<std::uint64_t>(start)));
  const auto match = std::search(begin, value.bytes().end(), pattern, pattern + length);
  // An empty pattern matches where the search starts, even at the value's end, so only a pattern
  // with bytes can give -1.
  const long position =
      match == value.bytes().end() && length > 0
          ? -1
          : static_cast<long>(value.unitAt(static_cast<std::size_t>(match - value.bytes().begin())));
  ReplyWriter writer(sessionId, requestPacketCount(request), 1024);
  P::FindLOBReplyPart part(writer.segment().AddPart(P::PartKind_FindLOBReply));
  part.addOffset(position);
  writer.segment().ClosePart(part);
  return writer.finish();
}

}  // namespace TestServer

/*
 * Builds and takes apart authentication tokens: a two-byte parameter count followed by parameters,
 * each behind a length prefix of one, three or five bytes. A codec either borrows the caller's
 * bytes or owns a buffer from its allocator; the first change to a borrowed token copies it into
 * an owned one. Writing, appending and splicing build a complete new buffer and then swap it in
 * through replaceBuffer. Reading goes through peek, which finds the parameter at the read
 * position, and the callers that consume it move that position on. Tokens given to assign or
 * append are checked in full first, whereas the borrowing constructor checks nothing, so readers
 * test the header and bounds themselves.
 */
#include "Authentication/Manager/Codec.hpp"

#include <cstring>
#include <new>

#include "Authentication/Common/Tracing.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"
#include "viz/base/allocator.hpp"

namespace Authentication {

namespace {

constexpr std::size_t kHeaderLength = 2;
// The longest parameter written with a one-byte length. 246 and 247 are the markers 0xF6 and 0xF7,
// so they cannot be lengths in that form.
constexpr std::size_t kMax1ByteLength = 245;
// The two little-endian forms are understood when reading; writeParameter produces only the
// one-byte and the 0xFF form.
constexpr std::uint8_t k2ByteLittleEndian = 0xF6;
constexpr std::uint8_t k4ByteLittleEndian = 0xF7;
constexpr std::uint8_t k2ByteBigEndian = 0xFF;

using Diagnose::TraceLevel;

// The fill callback runs only when the topic is active at this level, so building the text costs
// nothing otherwise. It runs before the return, which is why callers may capture locals by
// reference. The line is passed in because __LINE__ in here would name this helper.
template <class F>
void traceLine(Diagnose::TraceTopic& topic, TraceLevel level, int line, F&& fill) {
  if (!topic.isTraceActive(level)) return;
  Diagnose::TraceStream ts(topic, level, __FILE__, line);
  fill(ts);
}

void traceText(Diagnose::TraceTopic& topic, TraceLevel level, int line, const char* text) {
  traceLine(topic, level, line, [text](Diagnose::TraceStream& ts) { ts << text; });
}

const char kHexDigits[] = "0123456789abcdef";

void writeHexByte(Diagnose::TraceStream& ts, std::uint8_t b) {
  // High nibble first, so 0xF6 prints as "f6".
  const char text[3] = {kHexDigits[b >> 4], kHexDigits[b & 15], 0};
  ts << text;
}

void printParamCountHex(Diagnose::TraceStream& ts, const std::uint8_t* data) {
  ts << "data[0]=0x";
  writeHexByte(ts, data[0]);
  ts << ", data[1]=0x";
  writeHexByte(ts, data[1]);
}

}  // namespace

// Frees no token bytes; CodecSQL does that through clear().
Codec::~Codec() {}

// The new codec borrows data without copying or checking it, so the bytes must stay valid until
// the codec is destroyed, cleared or given a buffer of its own.
viz::smart_ptr<Codec> Codec::create(const void* data, std::size_t length, viz::allocator& alloc) {
  viz::smart_ptr<Codec> p;
  new (p, alloc, sizeof(CodecSQL)) CodecSQL(alloc, data, length);
  return p;
}

viz::smart_ptr<Codec> Codec::create(viz::allocator& alloc) {
  viz::smart_ptr<Codec> p;
  new (p, alloc, sizeof(CodecSQL)) CodecSQL(alloc);
  return p;
}

// The const_cast does not lead to writes into the caller's bytes: writeParameter and append update
// the count only after replaceBuffer has put an owned copy in place. Null data gives length 0,
// whatever length was passed.
CodecSQL::CodecSQL(viz::allocator& alloc, const void* data, std::size_t length)
    : Codec(alloc, false, static_cast<std::uint8_t*>(const_cast<void*>(data)),
            data == nullptr ? 0 : length),
      m_pReadPosition(nullptr) {}

CodecSQL::CodecSQL(viz::allocator& alloc) : Codec(alloc, true, nullptr, 0), m_pReadPosition(nullptr) {}

CodecSQL::~CodecSQL() { clear(); }

// ---- Internal helpers ----

void CodecSQL::replaceBuffer(std::uint8_t* data, std::size_t length) {
  // Frees the old bytes, so callers must have copied what they need beforehand. The read position
  // is left alone and then points into the released buffer; each caller has to reset or rebase it.
  if (m_DeallocateOnDestroy) m_Allocator.deallocate(m_Data);
  m_Data = data;
  m_Length = length;
  // A codec that borrowed its bytes owns the copy it makes.
  m_DeallocateOnDestroy = true;
}

// A null position stands for the first parameter, just behind the header. Callers must have
// checked that the token has a header.
const std::uint8_t* CodecSQL::readPosition() const {
  return m_pReadPosition != nullptr ? m_pReadPosition : m_Data + kHeaderLength;
}

// Accepts the count in either byte order, which works because it never exceeds 255 and one byte
// must be zero: {3, 0} and {0, 3} both give 3, {0, 0} gives 0, and {1, 1} is refused.
bool CodecSQL::decodeParameterCount(const std::uint8_t* data, std::uint32_t& count) {
  const std::uint8_t b0 = data[0];
  const std::uint8_t b1 = data[1];
  if (b0 == 0) {
    count = b1;
  } else if (b1 == 0) {
    count = b0;
  } else {
    traceLine(TRACE_AUTHENTICATION, Diagnose::Trace_Error, __LINE__,
              [data](Diagnose::TraceStream& ts) {
                ts << "decodeParameterCount: paramCount > 255 (";
                printParamCountHex(ts, data);
                ts << ")";
              });
    return false;
  }
  return true;
}

namespace {

// Bytes taken by the length prefix that starts with the given byte.
std::size_t prefixSize(std::uint8_t first) {
  switch (first) {
    case k2ByteBigEndian:
    case k2ByteLittleEndian:
      return 3;
    case k4ByteLittleEndian:
      return 5;
    default:
      return 1;
  }
}

}  // namespace

// Decodes the prefix at pos and checks that the content fits before end. For FF 01 2C the length
// is 300 and content is pos + 3. When the prefix itself is cut short, length stays untouched; when
// only the content is too long, length is set but content is not, which validateInputData uses for
// its trace.
bool CodecSQL::extractLength(const std::uint8_t* pos, const std::uint8_t* end,
                             std::size_t& length, const std::uint8_t*& content) {
  if (pos >= end) return false;
  const std::size_t avail = static_cast<std::size_t>(end - pos);
  std::size_t prefix = 1;
  switch (pos[0]) {
    case k2ByteBigEndian:
      prefix = 3;
      if (avail < prefix) return false;
      length = static_cast<std::size_t>(pos[1]) << 8 | pos[2];
      break;
    case k2ByteLittleEndian:
      prefix = 3;
      if (avail < prefix) return false;
      length = pos[1] | static_cast<std::size_t>(pos[2]) << 8;
      break;
    case k4ByteLittleEndian:
      prefix = 5;
      if (avail < prefix) return false;
      // The casts widen each byte before the shift; as an int, a top byte of 0x80 or more shifted
      // by 24 would run into the sign bit.
      length = pos[1] | static_cast<std::size_t>(pos[2]) << 8 |
               static_cast<std::size_t>(pos[3]) << 16 | static_cast<std::size_t>(pos[4]) << 24;
      break;
    default:
      length = pos[0];
      break;
  }
  // Compares lengths, not pointers, so a huge length cannot overflow. avail is at least prefix
  // here, so the subtraction does not wrap.
  if (length > avail - prefix) return false;
  content = pos + prefix;
  return true;
}

// Writes the low byte first. With at most 255 parameters the second byte becomes 0, a form
// decodeParameterCount accepts. It changes m_Data in place and so belongs after replaceBuffer.
bool CodecSQL::updateParameterCount(std::uint32_t count) {
  if (m_Data == nullptr || m_Length < kHeaderLength) return false;
  m_Data[0] = static_cast<std::uint8_t>(count & 0xFF);
  m_Data[1] = static_cast<std::uint8_t>((count >> 8) & 0xFF);
  return true;
}

// Finds the next parameter without moving the read position. The end of the token decides whether
// one is left, not the count in the header. The where text only names the caller in the trace.
bool CodecSQL::peek(std::size_t& length, const std::uint8_t*& content, const char* where) {
  if (m_Data == nullptr || m_Length < kHeaderLength) {
    traceLine(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __LINE__,
              [where](Diagnose::TraceStream& ts) { ts << where << ": read position at end of token!"; });
    return false;
  }
  const std::uint8_t* end = m_Data + m_Length;
  const std::uint8_t* pos = readPosition();
  if (pos >= end) {
    traceLine(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __LINE__,
              [where](Diagnose::TraceStream& ts) { ts << where << ": read position at end of token!"; });
    return false;
  }
  if (!extractLength(pos, end, length, content)) {
    traceLine(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __LINE__,
              [where](Diagnose::TraceStream& ts) { ts << where << ": parameter exceeds token!"; });
    return false;
  }
  return true;
}

// Walks the whole token and accepts it only if the parameters end exactly at its last byte and
// their number matches the header. For 02 00 01 41 00 the position goes 2, 4, 5 with two
// parameters counted, and the token passes.
bool CodecSQL::validateInputData(const std::uint8_t*& data, std::size_t& tokenLength) {
  if (data == nullptr || tokenLength == 0) {
    if (data == nullptr) {
      traceText(TRACE_AUTHENTICATION, Diagnose::Trace_Error, __LINE__, "validateInputData: data is NULL");
    } else {
      traceLine(TRACE_AUTHENTICATION, Diagnose::Trace_Error, __LINE__, [&](Diagnose::TraceStream& ts) {
        ts << "validateInputData: length=" << tokenLength;
      });
    }
    return false;
  }
  if (tokenLength > kMaxTokenLength) {
    traceLine(TRACE_AUTHENTICATION, Diagnose::Trace_Error, __LINE__, [&](Diagnose::TraceStream& ts) {
      ts << "validateInputData: token too big (length=" << tokenLength
         << ", maxLength=" << kMaxTokenLength << ")";
    });
    return false;
  }
  traceLine(TRACE_AUTHENTICATION_CODEC, Diagnose::Trace_Debug, __LINE__,
            [&](Diagnose::TraceStream& ts) { ts << "validateInputData: length=" << tokenLength; });
  // Half a header cannot be decoded.
  if (tokenLength < kHeaderLength) {
    traceLine(TRACE_AUTHENTICATION, Diagnose::Trace_Error, __LINE__, [&](Diagnose::TraceStream& ts) {
      ts << "validateInputData: length=" << tokenLength;
    });
    return false;
  }
  std::uint32_t expected = 0;
  if (!decodeParameterCount(data, expected)) {
    traceText(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __LINE__,
              "validateInputData: decodeParameterCount(uint8_t*, uint32_t&) failed");
    return false;
  }
  // The line is traced at debug level, but the outer test lets it appear only under full debug.
  if (TRACE_AUTHENTICATION_CODEC.isTraceActive(Diagnose::Trace_FullDebug)) {
    traceLine(TRACE_AUTHENTICATION_CODEC, Diagnose::Trace_Debug, __LINE__, [&](Diagnose::TraceStream& ts) {
      ts << "validateInputData: paramCount=" << expected << " (";
      printParamCountHex(ts, data);
      ts << ")";
    });
  }
  const std::uint8_t* pos = data + kHeaderLength;
  const std::uint8_t* end = data + tokenLength;
  std::uint32_t counted = 0;
  std::size_t lastLength = 0;
  for (;;) {
    // Tested before any decoding, so a bare header with count 0 is a valid token. Equality is
    // enough, since extractLength never lets the position pass the end.
    if (pos == end) {
      if (counted == expected) return true;
      traceLine(TRACE_AUTHENTICATION, Diagnose::Trace_Error, __LINE__, [&](Diagnose::TraceStream& ts) {
        ts << "validateInputData: params counted != param count in token header (counted="
           << counted << ",expected=" << expected << ",length=" << lastLength << ")";
      });
      return false;
    }
    // Bytes are left although all announced parameters were seen: a header of 1 followed by 01 41
    // 01 42 stops here after the first parameter.
    if (counted == expected) {
      traceLine(TRACE_AUTHENTICATION, Diagnose::Trace_Error, __LINE__, [&](Diagnose::TraceStream& ts) {
        ts << "validateInputData: params counted != token header (counted=" << counted + 1
           << ",header=" << expected << ")";
      });
      return false;
    }
    std::size_t length = 0;
    const std::uint8_t* content = nullptr;
    if (!extractLength(pos, end, length, content)) {
      const std::size_t available = static_cast<std::size_t>(end - pos);
      const std::size_t prefix = prefixSize(*pos);
      traceLine(TRACE_AUTHENTICATION, Diagnose::Trace_Error, __LINE__, [&](Diagnose::TraceStream& ts) {
        ts << "validateInputData: param[" << counted << "] exceeds tokenLength ";
        // A prefix cut short has no length to report.
        if (available < prefix) {
          ts << "(remaining=" << available << ")";
        } else {
          ts << "(length=" << length << ",remaining=" << available - prefix << ")";
        }
      });
      return false;
    }
    if (TRACE_AUTHENTICATION_CODEC.isTraceActive(Diagnose::Trace_FullDebug)) {
      traceLine(TRACE_AUTHENTICATION_CODEC, Diagnose::Trace_Debug, __LINE__, [&](Diagnose::TraceStream& ts) {
        ts << "validateInputData: param[" << counted << "] length=" << length;
      });
    }
    lastLength = length;
    pos = content + length;
    ++counted;
  }
}

// ---- Writing ----

bool CodecSQL::writeParameter(const void* data, std::size_t length) {
  // Null is refused even with length 0; an empty parameter needs a non-null pointer.
  if (data == nullptr) {
    traceText(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __LINE__, "writeParameter: data is NULL!");
    return false;
  }
  // Neither a longer parameter nor a 256th can be expressed in the format.
  if (length > kMaxParameterLength) {
    traceLine(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __LINE__, [&](Diagnose::TraceStream& ts) {
      ts << "writeParameter: parameter too long (length=" << length << ")";
    });
    return false;
  }
  const std::uint32_t count = getParameterCount();
  if (count >= kMaxParameterCount) {
    traceText(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __LINE__,
              "writeParameter: too many parameters");
    return false;
  }
  // 245 bytes still take one prefix byte, 246 take three.
  const std::size_t prefix = length <= kMax1ByteLength ? 1 : 3;
  // Without a usable token the new buffer starts with a fresh two-byte header, so the first
  // parameter lands at offset 2.
  const std::size_t present = m_Data != nullptr && m_Length >= kHeaderLength ? m_Length : 0;
  const std::size_t base = present != 0 ? present : kHeaderLength;
  // The new buffer is allocated and filled before the codec changes. If allocate throws, the old
  // token is intact, and data may itself point into the old token, which is still alive during the
  // copy.
  std::uint8_t* fresh = static_cast<std::uint8_t*>(m_Allocator.allocate(base + prefix + length));
  if (present != 0) {
    std::memcpy(fresh, m_Data, present);
  } else {
    fresh[0] = 0;
    fresh[1] = 0;
  }
  std::uint8_t* p = fresh + base;
  if (prefix == 1) {
    *p++ = static_cast<std::uint8_t>(length);
  } else {
    *p++ = k2ByteBigEndian;
    *p++ = static_cast<std::uint8_t>(length >> 8);
    *p++ = static_cast<std::uint8_t>(length);
  }
  if (length != 0) std::memcpy(p, data, length);
  // Taken as an offset before the old buffer goes, so a reader halfway through keeps its place. -1
  // keeps a position that was never set at null.
  const std::ptrdiff_t readOffset =
      m_pReadPosition != nullptr ? m_pReadPosition - m_Data : -1;
  replaceBuffer(fresh, base + prefix + length);
  if (readOffset >= 0) m_pReadPosition = m_Data + readOffset;
  updateParameterCount(count + 1);
  return true;
}

bool CodecSQL::writeParameter(const Common::Buffer& buffer) {
  return writeParameter(buffer.m_pData, buffer.m_Length);
}

bool CodecSQL::writeParameter(const char* text) {
  // Passes null on so that the refusal and its trace stay in one place.
  if (text == nullptr) return writeParameter(static_cast<const void*>(nullptr), 0);
  // The terminating zero is not part of the parameter.
  return writeParameter(text, std::strlen(text));
}

bool CodecSQL::writeParameter(const viz::string& text) {
  return writeParameter(text.c_str(), text.size());
}

// ---- Reading ----

std::uint32_t CodecSQL::getParameterCount() {
  if (m_Data == nullptr || m_Length < kHeaderLength) return 0;
  std::uint32_t count = 0;
  if (!decodeParameterCount(m_Data, count)) {
    traceText(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __LINE__,
              "getParameterCount: decodeParameterCount(uint8_t*, uint32_t&) failed");
    // A count that cannot be decoded looks the same to the caller as an empty token.
    return 0;
  }
  return count;
}

bool CodecSQL::getParameter(void*& data, std::size_t& length) {
  const std::uint8_t* content = nullptr;
  std::size_t n = 0;
  if (!peek(n, content, "getParameter")) return false;
  // Hands out a pointer into the token, not a copy. It stays valid only until the codec's buffer
  // is replaced or cleared, or the borrowed bytes go away.
  data = const_cast<std::uint8_t*>(content);
  length = n;
  m_pReadPosition = content + n;
  return true;
}

bool CodecSQL::getParameter(Common::Buffer& buffer) {
  void* data = nullptr;
  std::size_t length = 0;
  if (!getParameter(data, length)) {
    traceText(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __LINE__,
              "getParameter(Buffer): getParameter(void*,size_t) failed");
    return false;
  }
  buffer.set(data, length);
  return true;
}

// Asks for the length of the next parameter without consuming it, so the caller can provide an
// area before the copying overload is called.
bool CodecSQL::readParameter(std::size_t& length) {
  const std::uint8_t* content = nullptr;
  return peek(length, content, "readParameter(size_t)");
}

// length is output only and does not limit the copy, so the area must already be large enough.
// With null data the parameter is skipped: its length is returned and the position moves on.
bool CodecSQL::readParameter(void* data, std::size_t& length) {
  const std::uint8_t* content = nullptr;
  std::size_t n = 0;
  if (!peek(n, content, "readParameter")) return false;
  if (data != nullptr && n != 0) std::memcpy(data, content, n);
  length = n;
  m_pReadPosition = content + n;
  return true;
}

bool CodecSQL::readParameter(Common::Buffer& buffer) {
  // On entry buffer.m_Length is the room available, on success the size of the parameter. If the
  // room is too small, nothing is copied and the parameter stays unread.
  std::size_t n = 0;
  // The buffer's area must take the whole parameter.
  if (!readParameter(n) || n > buffer.m_Length ||
      !readParameter(const_cast<void*>(buffer.m_pData), n)) {
    traceText(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __LINE__,
              "readParameter(Buffer): readParameter(void*,size_t) failed");
    return false;
  }
  buffer.m_Length = n;
  return true;
}

bool CodecSQL::readParameter(viz::string& text) {
  const std::uint8_t* content = nullptr;
  std::size_t n = 0;
  if (!peek(n, content, "readParameter(string)")) return false;
  text.assign(reinterpret_cast<const char*>(content), n);
  // Moved only after the copy, so an assign that throws leaves the parameter to be read again.
  m_pReadPosition = content + n;
  return true;
}

bool CodecSQL::read(std::size_t& length) {
  // Set even when the result is false, so a caller must check the result before relying on it.
  length = m_Length;
  return m_Data != nullptr && m_Length >= kHeaderLength;
}

bool CodecSQL::get(void*& data, std::size_t& length) {
  if (m_Data == nullptr || m_Length < kHeaderLength) {
    if (m_Data == nullptr) {
      traceText(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __LINE__, "get: m_Data is NULL");
    } else {
      traceLine(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __LINE__,
                [&](Diagnose::TraceStream& ts) { ts << "get: m_Length=" << m_Length; });
    }
    return false;
  }
  // The whole token with its header; the codec keeps ownership, and the next change to the token
  // may release these bytes.
  data = m_Data;
  length = m_Length;
  return true;
}

bool CodecSQL::get(Common::Buffer& buffer) {
  void* data = nullptr;
  std::size_t length = 0;
  if (!get(data, length)) {
    traceText(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __LINE__,
              "get(Buffer): get(void*,size_t) failed");
    return false;
  }
  buffer.set(data, length);
  return true;
}

// ---- Whole tokens ----

bool CodecSQL::assign(const Common::Buffer& buffer) {
  return assign(buffer.m_pData, buffer.m_Length);
}

bool CodecSQL::assign(const void* data, std::size_t length) {
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
  // Checked before anything changes, so a refused token leaves the current one as it was.
  if (!validateInputData(bytes, length)) return false;
  // Copied before the old buffer is released, so data may point into this codec's own token.
  std::uint8_t* fresh = static_cast<std::uint8_t*>(m_Allocator.allocate(length));
  std::memcpy(fresh, bytes, length);
  traceLine(TRACE_AUTHENTICATION_CODEC, Diagnose::Trace_Debug, __LINE__, [&](Diagnose::TraceStream& ts) {
    ts << "assign: m_Data=" << static_cast<const void*>(fresh) << ", data=" << data
       << ", m_Length=" << length;
  });
  replaceBuffer(fresh, length);
  // The old read position pointed into the released buffer.
  m_pReadPosition = nullptr;
  return true;
}

bool CodecSQL::append(const void* data, std::size_t length) {
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
  if (!validateInputData(bytes, length)) return false;
  // With no token yet, the new one is taken over whole, header included.
  if (m_Data == nullptr || m_Length < kHeaderLength) return assign(data, length);
  std::uint32_t added = 0;
  decodeParameterCount(bytes, added);  // validated above
  const std::uint32_t total = getParameterCount() + added;
  if (total > kMaxParameterCount) {
    traceText(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __LINE__, "append: too many parameters");
    return false;
  }
  // The second header is dropped: a token of 10 bytes and one of 8 make 16.
  const std::size_t newLength = m_Length + length - kHeaderLength;
  std::uint8_t* fresh = static_cast<std::uint8_t*>(m_Allocator.allocate(newLength));
  std::memcpy(fresh, m_Data, m_Length);
  std::memcpy(fresh + m_Length, bytes + kHeaderLength, length - kHeaderLength);
  // A reader that had reached the end of the old token finds the first appended parameter at the
  // same offset.
  const std::ptrdiff_t readOffset =
      m_pReadPosition != nullptr ? m_pReadPosition - m_Data : -1;
  replaceBuffer(fresh, newLength);
  if (readOffset >= 0) m_pReadPosition = m_Data + readOffset;
  updateParameterCount(total);
  return true;
}

// Moves the next wanted parameters, counted from the read position, into a new codec and keeps the
// ones behind them. Parameters read earlier end up in neither.
viz::smart_ptr<Codec> CodecSQL::splice(std::uint32_t wanted) {
  if (m_Data == nullptr || m_Length < kHeaderLength) {
    traceText(TRACE_AUTHENTICATION_CODEC, Diagnose::Trace_Debug, __LINE__, "splice: data is NULL!");
    return viz::smart_ptr<Codec>();
  }
  std::uint32_t count = 0;
  // Compares with the count of the whole token, including parameters already read. If too few are
  // left, getParameter fails in the loop below; the token then stays, but the read position has
  // moved past those taken.
  if (!decodeParameterCount(m_Data, count) || count < wanted) {
    traceLine(TRACE_AUTHENTICATION, Diagnose::Trace_Error, __LINE__, [&](Diagnose::TraceStream& ts) {
      ts << "splice: count(" << count << ") < wanted(" << wanted << ")";
    });
    return viz::smart_ptr<Codec>();
  }
  viz::smart_ptr<Codec> result = Codec::create(m_Allocator);
  for (std::uint32_t i = 0; i < wanted; ++i) {
    void* data = nullptr;
    std::size_t length = 0;
    if (!getParameter(data, length)) {
      traceText(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __LINE__,
                "splice: getParameter(void*,size_t) failed");
      return viz::smart_ptr<Codec>();
    }
    if (!result->writeParameter(data, length)) {
      traceText(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __LINE__,
                "splice: writeParameter(void*,size_t) failed");
      return viz::smart_ptr<Codec>();
    }
  }
  // Points into the current buffer, so it is good only until replaceBuffer or clear.
  const std::uint8_t* rest = readPosition();
  const std::uint8_t* end = m_Data + m_Length;
  if (count == wanted || rest >= end) {
    traceText(TRACE_AUTHENTICATION_CODEC, Diagnose::Trace_Debug, __LINE__,
              "splice: clearing token, returning subset");
    // The result holds its own copies, so the token can be released here.
    clear();
    return result;
  }
  // The rest keeps the parameters that really follow, counted anew.
  std::uint32_t remaining = 0;
  // Counting is needed because the header may include parameters read before the splice: of five
  // with one read, splice(2) leaves two, not three.
  for (const std::uint8_t* pos = rest; pos < end; ++remaining) {
    std::size_t length = 0;
    const std::uint8_t* content = nullptr;
    if (!extractLength(pos, end, length, content)) {
      traceText(TRACE_AUTHENTICATION, Diagnose::Trace_Warning, __LINE__,
                "splice: remaining parameters exceed token");
      return viz::smart_ptr<Codec>();
    }
    pos = content + length;
  }
  const std::size_t restLength = static_cast<std::size_t>(end - rest);
  std::uint8_t* fresh = static_cast<std::uint8_t*>(m_Allocator.allocate(kHeaderLength + restLength));
  fresh[0] = static_cast<std::uint8_t>(remaining & 0xFF);
  fresh[1] = static_cast<std::uint8_t>((remaining >> 8) & 0xFF);
  // Must precede replaceBuffer, which frees the bytes rest points into.
  std::memcpy(fresh + kHeaderLength, rest, restLength);
  replaceBuffer(fresh, kHeaderLength + restLength);
  // Reading goes on at the first kept parameter, now directly behind the new header.
  m_pReadPosition = nullptr;
  return result;
}

bool CodecSQL::clear() {
  // Borrowed bytes are only forgotten, not freed. Setting m_Data to null afterwards keeps the
  // destructor, which also comes through here, from freeing the same buffer again; the codec can
  // be written to or assigned anew.
  if (m_DeallocateOnDestroy) m_Allocator.deallocate(m_Data);
  m_Data = nullptr;
  m_Length = 0;
  m_pReadPosition = nullptr;
  return true;
}

}  // namespace Authentication

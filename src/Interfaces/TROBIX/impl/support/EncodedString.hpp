#pragma once
// TROBIX::EncodedString: the client library's string, a byte buffer tagged
// with the character encoding of its content. It converts on demand into the
// encoding a wire format or a host buffer needs.
//
// The buffer comes from the allocator given at construction, which must
// outlive the object. The text is always followed by its encoding's
// terminator (1 zero byte; 2 for UCS-2 and UTF-16, 4 for UCS-4). An object
// that never held a value ("no value") differs from one holding the empty
// text. The character count is cached. Not synchronised: an object belongs to
// one thread at a time (strlen stores its count).
//
// UTF-8 and CESU-8 text is checked when it is stored: malformed, overlong or
// truncated sequences are refused, never cut silently. Encoded surrogates are
// not refused: UTF-8 may hold them lone or paired, CESU-8 in pairs, so that
// lone surrogates travel unchanged between UCS-2, UTF-8 and CESU-8. Unknown
// and UTF-16 text can be held only empty; nothing measures or converts them.

#include <cstdint>

#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"
#include "viz/base/string.hpp"

namespace viz {
class allocator;
}

namespace TROBIX {

// The length that asks for a text up to its terminator.
constexpr TROBIX_Length kZeroTerminated = -3;

// A code page; accepted by the conversions, which do not use it.
struct CodePage {
  const char* name;
  std::uint16_t map[256];
  unsigned char mapchar;
};

class EncodedString {
 public:
  // No value, encoding Ascii.
  explicit EncodedString(viz::allocator& allocator);
  // No value, the given encoding.
  EncodedString(TROBIX_StringEncoding encoding, viz::allocator& allocator);
  // set(buffer, length, encoding); length -3 for a zero-terminated text.
  EncodedString(const char* buffer, TROBIX_Length length, TROBIX_StringEncoding encoding,
                viz::allocator& allocator);
  // A zero-terminated text.
  EncodedString(const char* buffer, TROBIX_StringEncoding encoding, viz::allocator& allocator);
  // A copy into `allocator`; a copy of no value has no value.
  EncodedString(const EncodedString& other, viz::allocator& allocator);
  // The string's bytes as Ascii text.
  EncodedString(const viz::string& text, viz::allocator& allocator);
  // The wide characters as UCS4LE text.
  EncodedString(const viz::wstring& text, viz::allocator& allocator);
  ~EncodedString();

  EncodedString(const EncodedString&) = delete;
  EncodedString& operator=(const EncodedString&) = delete;

  // The text, terminated; never null (a shared empty text without buffer).
  // Inline: every request build and text compare asks for it.
  const char* buffer() const { return m_buffer != nullptr ? m_buffer : kEmptyText; }
  TROBIX_Length length() const { return m_length_in_bytes; }
  TROBIX_StringEncoding encoding() const { return m_encoding_type; }
  // True while the string has no value.
  bool isEmpty() const { return m_isEmpty; }

  // Replaces the content with the text up to its first terminator character
  // or `length` bytes (-3: zero-terminated); a partial UCS-2 or UCS-4 unit at
  // the end is dropped. Raises support::UC::invalid_character for invalid
  // and support::UC::incomplete_character for truncated UTF-8 or CESU-8,
  // viz::invalid_argument for a text above 0x3FFFFFFF bytes, another negative
  // length, a null buffer with a length above 0, or a non-empty text in an
  // encoding without support; viz::bad_alloc passes through. On any
  // exception the string is unchanged.
  void set(const char* buffer, TROBIX_Length length, TROBIX_StringEncoding encoding);
  void set(const char* buffer, TROBIX_StringEncoding encoding);
  void set(const EncodedString& other);
  // The empty text in `encoding`, then no value; keeps the buffer.
  void clear(TROBIX_StringEncoding encoding);

  // Appends `other`, converted into the own encoding. Returns false, leaving
  // the string as it was, when the conversion fails (invalid input, or a
  // character the own encoding cannot hold) or the result would exceed
  // 0x3FFFFFFF bytes; true, changing nothing, when `other` never held text.
  bool append(const EncodedString& other);
  // Appends the text (length -3: zero-terminated). Invalid or truncated
  // UTF-8 or CESU-8 gives false; the other exceptions of set pass through.
  bool append(const char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length length);
  bool append(const char* buffer, TROBIX_Length length);
  // Makes room for `size` bytes (text and terminator), growing geometrically.
  void expand(TROBIX_Length size);
  // Cuts the text at byte `length` (the caller picks a character boundary).
  void shrink(TROBIX_Length length);

  // Characters of the text; a CESU-8 surrogate pair counts once.
  TROBIX_Length strlen() const;
  // The byte length the text would take in `target`, or -4 when it cannot
  // be told (Unknown or UTF-16 on either side).
  TROBIX_Length byteLengthInEncoding(TROBIX_StringEncoding target, const CodePage* codepage) const;
  // Negative, zero or positive. Defined for Ascii, UCS-2 and UTF-8; any other
  // encoding raises support::UC::invalid_character_encoding.
  static int compare(const EncodedString& a, const EncodedString& b);
  bool operator<(const EncodedString& other) const { return compare(*this, other) < 0; }
  // Compare the bytes of a zero-terminated text with the code points at the
  // start or end. Encodings 1 to 5; others raise invalid_character_encoding.
  bool startsWith(const char* prefix) const;
  bool endsWith(const char* suffix) const;

  // The raw bytes, terminated, cut at a byte position when the buffer is
  // short (TROBIX_DATA_TRUNC with the full length in *length).
  TROBIX_Retcode copy(char* buffer, TROBIX_StringEncoding& encoding, TROBIX_Length size,
                      TROBIX_Length* length) const;
  // Converts into `target`: TROBIX_OK with the bytes written (without
  // terminator) in *length; TROBIX_DATA_TRUNC with the needed length (or -4)
  // when the buffer is short; TROBIX_NOT_OK for invalid text, a character
  // the target cannot hold, or an unsupported encoding.
  TROBIX_Retcode convert(char* buffer, TROBIX_StringEncoding target, TROBIX_Length size, TROBIX_Length* length,
                         const CodePage* codepage, bool terminate) const;
  TROBIX_Retcode convert(char* buffer, TROBIX_StringEncoding target, TROBIX_Length size, TROBIX_Length* length,
                         const CodePage* codepage) const;
  // Into a byte string holding the text's bytes in `encoding` (TROBIX_NOT_OK
  // and an empty string when the conversion fails).
  TROBIX_Retcode convert(viz::string& target, TROBIX_StringEncoding encoding) const;

 private:
  // Zero bytes covering every terminator width, for strings without buffer.
  static constexpr char kEmptyText[4] = {0, 0, 0, 0};

  void init(TROBIX_StringEncoding encoding);
  void adopt(char* buffer, TROBIX_Length size);

  viz::allocator& m_allocator;
  char* m_buffer;
  TROBIX_Length m_length_in_bytes;
  TROBIX_Length m_bufsize;
  TROBIX_StringEncoding m_encoding_type;
  mutable TROBIX_Length m_strlen;  // 0: not known
  bool m_isEmpty;
};

}  // namespace TROBIX

#pragma once
// Authentication::Codec: the byte format of every authentication token, and
// CodecSQL, its one implementation.
//
// A token is a parameter list:
//   offset 0  2 bytes  parameter count N (0..255), written N, 0; read in
//                      either byte order (0, N also means N; both non-zero
//                      is invalid)
//   offset 2  N parameters end to end, each a length prefix and that many
//             content bytes. Prefix forms by first byte f:
//               f <= 0xF5, 0xF8..0xFE  length f                (1 byte)
//               0xF6  16-bit little-endian length follows      (3 bytes)
//               0xF7  32-bit little-endian length follows      (5 bytes)
//               0xFF  16-bit big-endian length follows         (3 bytes)
//             The writer uses f for 0..245 and 0xFF above.
//   Example: abc then an empty parameter: 02 00 03 61 62 63 00.
// A validated token is at most 1 MiB; a written parameter at most 65,535
// bytes; a token at most 255 parameters (the writer refuses more).
//
// A codec made for writing owns its buffer; one made over received bytes
// borrows them (the caller keeps them alive). Every read is checked against
// the end of the token, so a borrowed, unvalidated token is never read past
// its end. Pointers handed out by get and getParameter point into the
// codec's buffer and stay valid until the buffer is replaced or cleared.
// Failures are reported by results and trace lines, never by exceptions
// (except viz::bad_alloc). One thread at a time.

#include <cstddef>
#include <cstdint>

#include "Authentication/Common/Buffer.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace Authentication {

class Codec {
 public:
  // Reads data in place (not copied, not validated).
  static viz::smart_ptr<Codec> create(const void* data, std::size_t length,
                                      viz::allocator& alloc);
  // An empty, owning codec.
  static viz::smart_ptr<Codec> create(viz::allocator& alloc);

  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  virtual bool writeParameter(const void* data, std::size_t length) = 0;
  virtual bool writeParameter(const Common::Buffer& buffer) = 0;
  virtual bool writeParameter(const char* text) = 0;
  virtual bool writeParameter(const viz::string& text) = 0;
  // Looks ahead: the length of the next parameter, without moving on.
  virtual bool readParameter(std::size_t& length) = 0;
  // The next parameter: its length, and its content copied to data when
  // data is not null (data must hold that many bytes).
  virtual bool readParameter(void* data, std::size_t& length) = 0;
  // Copies the next parameter into the area buffer points at, which must be
  // at least as long as the parameter (buffer's length is its capacity);
  // buffer's length becomes the parameter's.
  virtual bool readParameter(Common::Buffer& buffer) = 0;
  virtual bool readParameter(viz::string& text) = 0;
  // The next parameter in place.
  virtual bool getParameter(void*& data, std::size_t& length) = 0;
  virtual bool getParameter(Common::Buffer& buffer) = 0;
  // 0 when there is no token or its header does not decode.
  virtual std::uint32_t getParameterCount() = 0;
  // Validates and copies a whole token; on failure the codec is unchanged.
  virtual bool assign(const Common::Buffer& buffer) = 0;
  virtual bool assign(const void* data, std::size_t length) = 0;
  // Validates a token and appends its parameters.
  virtual bool append(const void* data, std::size_t length) = 0;
  // Moves the next `wanted` parameters into a new codec; empty on failure.
  virtual viz::smart_ptr<Codec> splice(std::uint32_t wanted) = 0;
  virtual bool read(std::size_t& length) = 0;
  // The whole token (header included).
  virtual bool get(void*& data, std::size_t& length) = 0;
  virtual bool get(Common::Buffer& buffer) = 0;
  virtual bool clear() = 0;
  virtual ~Codec();

  static constexpr std::size_t kMaxTokenLength = 1048576;
  static constexpr std::size_t kMaxParameterLength = 65535;
  static constexpr std::uint32_t kMaxParameterCount = 255;

 protected:
  Codec(viz::allocator& alloc, bool deallocateOnDestroy, std::uint8_t* data,
        std::size_t length)
      : m_Allocator(alloc),
        m_DeallocateOnDestroy(deallocateOnDestroy),
        m_Data(data),
        m_Length(length) {}

  viz::allocator& m_Allocator;
  bool m_DeallocateOnDestroy;
  std::uint8_t* m_Data;
  std::size_t m_Length;
};

class CodecSQL : public Codec {
 public:
  CodecSQL(viz::allocator& alloc, const void* data, std::size_t length);
  explicit CodecSQL(viz::allocator& alloc);
  ~CodecSQL() override;

  bool writeParameter(const void* data, std::size_t length) override;
  bool writeParameter(const Common::Buffer& buffer) override;
  bool writeParameter(const char* text) override;
  bool writeParameter(const viz::string& text) override;
  bool readParameter(std::size_t& length) override;
  bool readParameter(void* data, std::size_t& length) override;
  bool readParameter(Common::Buffer& buffer) override;
  bool readParameter(viz::string& text) override;
  bool getParameter(void*& data, std::size_t& length) override;
  bool getParameter(Common::Buffer& buffer) override;
  std::uint32_t getParameterCount() override;
  bool assign(const Common::Buffer& buffer) override;
  bool assign(const void* data, std::size_t length) override;
  bool append(const void* data, std::size_t length) override;
  viz::smart_ptr<Codec> splice(std::uint32_t wanted) override;
  bool read(std::size_t& length) override;
  bool get(void*& data, std::size_t& length) override;
  bool get(Common::Buffer& buffer) override;
  bool clear() override;

 private:
  // Checks a whole token: size, header, and that its parameters fill it
  // exactly.
  bool validateInputData(const std::uint8_t*& data, std::size_t& tokenLength);
  static bool decodeParameterCount(const std::uint8_t* data, std::uint32_t& count);
  // Decodes the prefix at pos (before end): the content length and where
  // the content starts. False when the prefix or its content runs past end;
  // when only the content does, length is still set.
  static bool extractLength(const std::uint8_t* pos, const std::uint8_t* end,
                            std::size_t& length, const std::uint8_t*& content);
  bool updateParameterCount(std::uint32_t count);
  // The next parameter from the read position, without moving on.
  bool peek(std::size_t& length, const std::uint8_t*& content, const char* where);
  // Installs new owned storage, releasing the old one when owned.
  void replaceBuffer(std::uint8_t* data, std::size_t length);
  const std::uint8_t* readPosition() const;

  const std::uint8_t* m_pReadPosition;
};

}  // namespace Authentication

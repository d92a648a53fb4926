#pragma once
// The exceptions of the encoding-neutral character layer and the error code
// it raises. Only invalid_character_encoding is raised by the library: an
// operation met an encoding that it does not handle. The other three classes
// exist for callers that want to report a bad character, a character cut off
// by the end of the input, or output that does not fit. Throw them with
// viz::tThrow.

#include "viz/base/error_code.hpp"
#include "viz/base/stdexcept.hpp"

// 200901 ERR_SUPPORT_INVALID_CHARACTER_ENCODING "Invalid character encoding".
const viz::error_code& support__ERR_SUPPORT_INVALID_CHARACTER_ENCODING();

namespace support {
namespace UC {

class invalid_character_encoding : public viz::runtime_error {
 public:
  // With ERR_SUPPORT_INVALID_CHARACTER_ENCODING.
  invalid_character_encoding(const char* file, int line);
  invalid_character_encoding(const invalid_character_encoding& other) = default;
  ~invalid_character_encoding() override;
  void do_throw() override;
};

class invalid_character : public viz::runtime_error {
 public:
  invalid_character(const char* file, int line, const viz::error_code& code);
  invalid_character(const invalid_character& other) = default;
  ~invalid_character() override;
  void do_throw() override;
};

class incomplete_character : public viz::runtime_error {
 public:
  incomplete_character(const char* file, int line, const viz::error_code& code);
  incomplete_character(const incomplete_character& other) = default;
  ~incomplete_character() override;
  void do_throw() override;
};

class character_output_overflow : public viz::runtime_error {
 public:
  character_output_overflow(const char* file, int line, const viz::error_code& code);
  character_output_overflow(const character_output_overflow& other) = default;
  ~character_output_overflow() override;
  void do_throw() override;
};

}  // namespace UC
}  // namespace support

/*
 * Defines four exception types over viz::runtime_error, so that a handler can tell encoding
 * failures apart by class. The first has the error code defined here; the others take the
 * caller's.
 */
#include "Interfaces/TROBIX/impl/support/UCExceptions.hpp"

const viz::error_code& support__ERR_SUPPORT_INVALID_CHARACTER_ENCODING() {
  // Built on the first call and shared afterwards, so the returned reference stays valid after the
  // function ends.
  static const viz::impl::ErrorCodeImpl code(200901, "Invalid character encoding",
                                             "ERR_SUPPORT_INVALID_CHARACTER_ENCODING");
  return code;
}

namespace support {
namespace UC {

invalid_character_encoding::invalid_character_encoding(const char* file, int line)
    : viz::runtime_error(file, line, support__ERR_SUPPORT_INVALID_CHARACTER_ENCODING(),
                         __builtin_return_address(0)) {}
invalid_character_encoding::~invalid_character_encoding() = default;
// Throws a copy with this class as its static type, so a call through a base reference still
// reaches handlers for the derived class. prepare_throw comes first because the copy is taken from
// the object as it leaves it.
void invalid_character_encoding::do_throw() {
  prepare_throw();
  throw invalid_character_encoding(*this);
}

invalid_character::invalid_character(const char* file, int line, const viz::error_code& code)
    : viz::runtime_error(file, line, code, __builtin_return_address(0)) {}
invalid_character::~invalid_character() = default;
void invalid_character::do_throw() {
  prepare_throw();
  throw invalid_character(*this);
}

incomplete_character::incomplete_character(const char* file, int line, const viz::error_code& code)
    : viz::runtime_error(file, line, code, __builtin_return_address(0)) {}
incomplete_character::~incomplete_character() = default;
void incomplete_character::do_throw() {
  prepare_throw();
  throw incomplete_character(*this);
}

character_output_overflow::character_output_overflow(const char* file, int line, const viz::error_code& code)
    : viz::runtime_error(file, line, code, __builtin_return_address(0)) {}
character_output_overflow::~character_output_overflow() = default;
void character_output_overflow::do_throw() {
  prepare_throw();
  throw character_output_overflow(*this);
}

}  // namespace UC
}  // namespace support

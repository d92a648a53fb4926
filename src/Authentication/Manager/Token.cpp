/*
 * Builds and reads Kerberos method messages by adding the rules for OIDs, types and names on top
 * of a Codec, which does the framing. Writers append to the codec and readers advance through it,
 * so calls must follow the order of the parameters in the message. A token starts either with an
 * empty codec or with one laid over the caller's bytes; assign swaps in a fresh codec that takes a
 * checked copy.
 */
#include "Authentication/Manager/Token.hpp"

#include <new>

#include "Authentication/GSS/Oid.hpp"
#include "Authentication/Manager/Codec.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/new.hpp"

namespace Authentication {

viz::smart_ptr<Token> Token::create(viz::allocator& alloc) {
  viz::smart_ptr<Token> token;
  new (token, alloc) Token(alloc);
  return token;
}

viz::smart_ptr<Token> Token::create(const void* data, std::size_t length,
                                    viz::allocator& alloc) {
  viz::smart_ptr<Token> token;
  new (token, alloc) Token(data, length, alloc);
  return token;
}

Token::Token(viz::allocator& alloc) : m_Allocator(alloc), m_pCodec(Codec::create(alloc)) {}

Token::Token(const void* data, std::size_t length, viz::allocator& alloc)
    : m_Allocator(alloc), m_pCodec(Codec::create(data, length, alloc)) {}

Token::~Token() {}

bool Token::assign(const void* data, std::size_t length) {
  if (data == nullptr || length == 0) return false;
  // The new codec comes first, so bytes it refuses leave an empty token instead of the old
  // content. The old codec is let go before the copy is made, so data must not point into this
  // token's own encoding.
  m_pCodec = Codec::create(m_Allocator);
  return m_pCodec->assign(data, length);
}

bool Token::assign(const Common::Buffer& buffer) {
  return assign(buffer.m_pData, buffer.m_Length);
}

bool Token::writeOid(const viz::smart_ptr<GSS::Oid>& oid) {
  if (!oid.is_valid()) return false;
  viz::string text(m_Allocator);
  oid->toASN1(text);
  // toASN1 gives dotted text, empty for an OID that did not parse; without this test a zero-length
  // parameter would go out as the OID.
  if (text.empty()) return false;
  return m_pCodec->writeParameter(text);
}

bool Token::writeType(Type type) {
  const std::uint8_t value = static_cast<std::uint8_t>(type);
  return m_pCodec->writeParameter(&value, 1);
}

bool Token::writeName(const viz::string& name) {
  if (name.empty()) return false;
  return m_pCodec->writeParameter(name);
}

bool Token::writeParameter(const void* data, std::size_t length) {
  // Null is refused even with length 0; to write an empty parameter pass a non-null pointer such
  // as "".
  if (data == nullptr) return false;
  return m_pCodec->writeParameter(data, length);
}

bool Token::writeParameter(const Common::Buffer& buffer) {
  return writeParameter(buffer.m_pData, buffer.m_Length);
}

bool Token::readOid(viz::smart_ptr<GSS::Oid>& oid, viz::allocator& alloc) {
  try {
    viz::string text(alloc);
    if (!m_pCodec->readParameter(text)) return false;
    // Reached only once a parameter was read, so at the end of the list the caller's oid stays as
    // it was.
    oid.reset();
    new (oid, alloc) GSS::Oid(text.c_str(), alloc);
    return true;
  } catch (const viz::bad_alloc&) {
    oid.reset();
    return false;
  }
}

bool Token::readType(Type& type) {
  type = TypeReject;
  std::size_t length = 0;
  // The length is looked at before anything is copied: value holds one byte, and a longer
  // parameter would overrun it.
  if (!m_pCodec->readParameter(length) || length != 1) return false;
  std::uint8_t value = 0;
  if (!m_pCodec->readParameter(&value, length)) return false;
  // No range check: 9 arrives as 9, so callers must handle values outside the enum.
  type = static_cast<Type>(value);
  return true;
}

bool Token::readName(viz::string& name) { return m_pCodec->readParameter(name); }

bool Token::readName(viz::smart_ptr<viz::string>& name) {
  std::size_t length = 0;
  // The caller must pass a pointer that already holds a string; it is filled, not created here.
  if (!name.is_valid() || !m_pCodec->readParameter(length)) {
    name.reset();
    return false;
  }
  // One NUL more than the parameter needs: "ab" gives size 3, and the codec overwrites only the
  // first 2. The extra one also makes index 0 valid when the length is 0.
  name->assign(length + 1, '\0');
  if (!m_pCodec->readParameter(&(*name)[0], length)) {
    name.reset();
    return false;
  }
  return true;
}

bool Token::readParameter(std::size_t& length) { return m_pCodec->readParameter(length); }

bool Token::readParameter(void* data, std::size_t& length) {
  return m_pCodec->readParameter(data, length);
}

bool Token::readParameter(Common::Buffer& buffer) { return m_pCodec->readParameter(buffer); }

bool Token::getParameter(void*& data, std::size_t& length) {
  return m_pCodec->getParameter(data, length);
}

bool Token::getParameter(Common::Buffer& buffer) { return m_pCodec->getParameter(buffer); }

bool Token::read(void*& data, std::size_t& length) {
  if (m_pCodec->getParameterCount() == 0) return false;
  return m_pCodec->get(data, length);
}

bool Token::read(Common::Buffer& buffer) {
  void* data = nullptr;
  std::size_t length = 0;
  if (!read(data, length)) return false;
  buffer.set(data, length);
  return true;
}

}  // namespace Authentication

/*
 * Implements a string map in which each value carries its own encoding. Setters build the complete
 * value first and only then hand it to store, so a value whose construction throws leaves the old
 * entry in place. Text goes through makeValue, which cuts ill-formed text to its well-formed
 * start; an already encoded value is copied as it is. Lookups by key come down to getValue, and
 * the pointers they return point into the map's own entries.
 */
#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"


#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "Interfaces/TROBIX/impl/support/PropertyText.hpp"
#include "Interfaces/TROBIX/impl/support/UCExceptions.hpp"
#include "Interfaces/TROBIX/impl/support/WellFormedText.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace TROBIX {

namespace {

// Runs before a caller touches the map, so a refused key leaves the entries as they were.
void checkKey(const char* key) {
  if (key == nullptr || *key == '\0') {
    viz::runtime_error e(__FILE__, __LINE__, ERR_TROBIX_INVALID_PROPKEY);
    viz::tThrow(e);
  }
}

// Builds a new EncodedString for each entry instead of sharing the smart pointer, so a later
// change in one map cannot show in the other. `to` is empty at both call sites.
void copyEntries(const ConnectProperties::Entries& from, ConnectProperties::Entries& to, viz::allocator& allocator) {
  for (ConnectProperties::Entries::const_iterator i = from.begin(); i != from.end(); ++i) {
    viz::smart_ptr<EncodedString> value;
    new (value, allocator) EncodedString(*i->second, allocator);
    to.insert(viz::string(i->first, allocator), value);
  }
}

// An encoded string measures at most this many bytes, up to a zero byte.
constexpr std::uint64_t kScanLimit = 0xFFFFFFFFu;

// The length of the start of a UTF-8 or CESU-8 `value` that the encoded
// string accepts: the bytes before the first zero byte or the first sequence
// that is no character (see wellFormedStart).
TROBIX_Length acceptedStart(const char* value, TROBIX_Length length, TROBIX_StringEncoding encoding) {
  const unsigned char* const begin = reinterpret_cast<const unsigned char*>(value);
  // A length above kScanLimit is handled like kZeroTerminated. A negative length counts as such,
  // since the cast to unsigned makes it huge.
  const bool toTerminator = length == kZeroTerminated || static_cast<std::uint64_t>(length) > kScanLimit;
  const std::uint64_t limit = toTerminator ? kScanLimit : static_cast<std::uint64_t>(length);
  // The limit is tested before the byte is read, so a counted value needs no terminator. For
  // "a\xC3\0\xA9" with length 4 the scan stops at 2, and the incomplete C3 then brings the result
  // down to 1.
  std::size_t size = 0;
  while (size < limit && begin[size] != 0) ++size;
  // The cast between the two encoding enums relies on their numbers being equal.
  return static_cast<TROBIX_Length>(
      ::support::UC::wellFormedStart(static_cast<::support::UC::char_encoding>(encoding), begin, size));
}

// A value for the map. A setting that is not well formed in its encoding
// keeps its well-formed start instead, as the caller's write must replace
// the old value rather than vanish (the exported setters cannot report the
// refusal). Kept whole, a surrogate half without its partner would go out
// as text the server cannot read, and one the conversion for the wire
// refuses would make every request that carries the value unwritable.
viz::smart_ptr<EncodedString> makeValue(const char* value, TROBIX_Length length, TROBIX_StringEncoding encoding,
                                        viz::allocator& allocator) {
  viz::smart_ptr<EncodedString> v;
  // Only the two conversion errors lead to the shortened value; another exception passes through
  // to the setter's caller, before store has run.
  bool refused = false;
  try {
    new (v, allocator) EncodedString(value, length, encoding, allocator);
  } catch (::support::UC::invalid_character& e) {
    e.mark_processed();
    refused = true;
  } catch (::support::UC::incomplete_character& e) {
    e.mark_processed();
    refused = true;
  }
  viz::smart_ptr<EncodedString> start;
  if (refused) {
    // Builds again from the caller's bytes, in the same encoding but with the accepted length:
    // "caf\xC3" in UTF-8 becomes "caf". The length may be 0, and the empty value still replaces
    // the old one.
    new (start, allocator) EncodedString(value, acceptedStart(value, length, encoding), encoding, allocator);
    return start;
  }
  // Construction can succeed on text that is still not well formed, such as a UTF-16 surrogate
  // half alone. The check uses the length the value holds, because `length` may be the terminator
  // marker. With "a" and a lone half in UCS-2, held is 4 and kept is 2.
  const TROBIX_Length held = v->length();
  const TROBIX_Length kept = static_cast<TROBIX_Length>(::support::UC::wellFormedStart(
      static_cast<::support::UC::char_encoding>(encoding), reinterpret_cast<const unsigned char*>(v->buffer()),
      static_cast<std::size_t>(held)));
  if (kept == held) return v;
  new (start, allocator) EncodedString(v->buffer(), kept, encoding, allocator);
  return start;
}

}  // namespace

ConnectProperties::ConnectProperties(viz::allocator& allocator) : m_allocator(allocator), m_properties(allocator) {}

ConnectProperties::ConnectProperties(const ConnectProperties& other)
    : ConnectProperties(other, other.m_allocator) {}

ConnectProperties::ConnectProperties(const ConnectProperties& other, viz::allocator& allocator)
    : Runtime::PropertyMap(), m_allocator(allocator), m_properties(allocator) {
  copyEntries(other.m_properties, m_properties, m_allocator);
}

// The copy is complete before the swap, so an exception while copying leaves this map unchanged.
// Both maps in the swap use this map's allocator, and the old entries go away with `copy`. The
// self test only saves needless copying.
ConnectProperties& ConnectProperties::operator=(const ConnectProperties& other) {
  if (this == &other) return *this;
  Entries copy(m_allocator);
  copyEntries(other.m_properties, copy, m_allocator);
  m_properties.swap(copy);
  return *this;
}

ConnectProperties::~ConnectProperties() = default;

// Erasing first means the insert meets a free key, so the new value wins whatever insert does with
// a present one.
void ConnectProperties::store(const char* key, viz::smart_ptr<EncodedString>& value) {
  viz::string k(key, m_allocator);
  m_properties.erase(k);
  m_properties.insert(k, value);
}

void ConnectProperties::setProperty(const char* key, const char* value, TROBIX_StringEncoding encoding) {
  checkKey(key);
  viz::smart_ptr<EncodedString> v = makeValue(value != nullptr ? value : "", kZeroTerminated, encoding, m_allocator);
  store(key, v);
}

void ConnectProperties::setProperty(const char* key, const char* value, TROBIX_Length length,
                                    TROBIX_StringEncoding encoding) {
  // A null value ignores `length` and becomes an empty value that still records the encoding.
  viz::smart_ptr<EncodedString> v;
  if (value != nullptr)
    v = makeValue(value, length, encoding, m_allocator);
  else
    new (v, m_allocator) EncodedString(encoding, m_allocator);
  // A null key is stored under the empty key here, where the terminated form throws.
  store(key != nullptr ? key : "", v);
}

void ConnectProperties::setProperty(const char* key, const EncodedString& value) {
  viz::smart_ptr<EncodedString> v;
  new (v, m_allocator) EncodedString(value, m_allocator);
  store(key != nullptr ? key : "", v);
}

void ConnectProperties::setBooleanProperty(const char* key, bool value) {
  setProperty(key, value ? "1" : "0", TROBIX_StringEncodingType::Ascii);
}

void ConnectProperties::put(const char* key, const char* value) {
  setProperty(key, value, TROBIX_StringEncodingType::Ascii);
}

void ConnectProperties::erase(const char* key) {
  checkKey(key);
  m_properties.erase(viz::string(key, m_allocator));
}

// A null key reads as absent instead of throwing as the checked writers do. The map keeps
// ownership of the result.
const EncodedString* ConnectProperties::getValue(const char* key) const {
  if (key == nullptr) return nullptr;
  Entries::const_iterator it = m_properties.find(viz::string(key, m_allocator));
  return it == m_properties.end() ? nullptr : it->second.get();
}

const char* ConnectProperties::getProperty(const char* key, const char* defaultValue) const {
  const EncodedString* value = getValue(key);
  if (value == nullptr) return defaultValue;
  // Tests the length and not the first byte, so a big-endian UCS-2 value, which may begin with a
  // zero byte, is still returned.
  return value->length() == 0 ? nullptr : value->buffer();
}

const char* ConnectProperties::get(const char* key, const char* defaultValue) const {
  return getProperty(key, defaultValue);
}

bool ConnectProperties::getBooleanProperty(const char* key, bool defaultValue) const {
  // Passing null as the default folds absent and empty into one case. Other text that is not true,
  // such as "2", gives false and not the default.
  const char* value = getProperty(key, nullptr);
  if (value == nullptr) return defaultValue;
  return ::support::isTrueText(value);
}

// Asks getValue because getProperty returns null for an empty value, which must count as present.
bool ConnectProperties::containsProperty(const char* key) const { return getValue(key) != nullptr; }

void ConnectProperties::trace(viz::basic_ostream<char>& os) const {
  for (Entries::const_iterator i = m_properties.begin(); i != m_properties.end(); ++i) {
    os << "  " << i->first.c_str() << ": ";
    // Written by length in the stored encoding, without conversion, so zero bytes inside wide text
    // come out too.
    os.write(i->second->buffer(), static_cast<viz::streamsize>(i->second->length()));
    os << '\n';
    os.flush();
  }
}

}  // namespace TROBIX

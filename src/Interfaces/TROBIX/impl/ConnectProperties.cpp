/*
 * Keeps connect properties as a map from exact, case-sensitive keys to encoded strings that each
 * map owns alone. The setters build a value with the map's allocator and hand it to store; the
 * readers go through getValue and differ in how they treat absent and empty values. Copies are
 * deep, so changing one map never shows in another.
 */
#include "Interfaces/TROBIX/impl/ConnectProperties.hpp"

#include <strings.h>

#include <cstring>
#include <new>

#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace TROBIX {

namespace {

// Raises ERR_TROBIX_INVALID_PROPKEY for a null or empty key. Only erase and the setter without a
// length call it, along with put and setBooleanProperty, which use that setter.
void checkKey(const char* key) {
  if (key == nullptr || *key == '\0') {
    viz::runtime_error e(__FILE__, __LINE__, ERR_TROBIX_INVALID_PROPKEY);
    viz::tThrow(e);
  }
}

// Builds keys and values anew with the target's allocator, so the copy does not depend on the
// lifetime of the source or its allocator.
void copyEntries(const ConnectProperties::Entries& from, ConnectProperties::Entries& to, viz::allocator& allocator) {
  for (ConnectProperties::Entries::const_iterator i = from.begin(); i != from.end(); ++i) {
    viz::smart_ptr<EncodedString> value;
    new (value, allocator) EncodedString(*i->second, allocator);
    to.insert(viz::string(i->first, allocator), value);
  }
}

}  // namespace

ConnectProperties::ConnectProperties(viz::allocator& allocator) : m_allocator(allocator), m_properties(allocator) {}

ConnectProperties::ConnectProperties(const ConnectProperties& other)
    : ConnectProperties(other, other.m_allocator) {}

ConnectProperties::ConnectProperties(const ConnectProperties& other, viz::allocator& allocator)
    : Runtime::PropertyMap(), m_allocator(allocator), m_properties(allocator) {
  copyEntries(other.m_properties, m_properties, m_allocator);
}

ConnectProperties& ConnectProperties::operator=(const ConnectProperties& other) {
  if (this == &other) return *this;
  // The copy is completed before the swap, so an exception while copying leaves this map as it
  // was. The old entries go with the local, and the map keeps its own allocator.
  Entries copy(m_allocator);
  copyEntries(other.m_properties, copy, m_allocator);
  m_properties.swap(copy);
  return *this;
}

ConnectProperties::~ConnectProperties() = default;

void ConnectProperties::store(const char* key, viz::smart_ptr<EncodedString>& value) {
  viz::string k(key, m_allocator);
  // Erasing first makes the new value replace the old one, whatever insert does with a key that is
  // already there.
  m_properties.erase(k);
  m_properties.insert(k, value);
}

void ConnectProperties::setProperty(const char* key, const char* value, TROBIX_StringEncoding encoding) {
  checkKey(key);
  viz::smart_ptr<EncodedString> v;
  // A null value is stored as an empty string: the key is then present, yet getProperty reads it
  // as null.
  new (v, m_allocator) EncodedString(value != nullptr ? value : "", encoding, m_allocator);
  store(key, v);
}

void ConnectProperties::setProperty(const char* key, const char* value, TROBIX_Length length,
                                    TROBIX_StringEncoding encoding) {
  viz::smart_ptr<EncodedString> v;
  if (value != nullptr)
    new (v, m_allocator) EncodedString(value, length, encoding, m_allocator);
  else
    new (v, m_allocator) EncodedString(encoding, m_allocator);
  // This setter does not reject a null key but files the value under the empty key; the
  // EncodedString setter does the same.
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

// The result still belongs to the map and is valid only until the entry is replaced or erased or
// the map goes away.
const EncodedString* ConnectProperties::getValue(const char* key) const {
  if (key == nullptr) return nullptr;
  Entries::const_iterator it = m_properties.find(viz::string(key, m_allocator));
  return it == m_properties.end() ? nullptr : it->second.get();
}

const char* ConnectProperties::getProperty(const char* key, const char* defaultValue) const {
  const EncodedString* value = getValue(key);
  if (value == nullptr) return defaultValue;
  // An empty value gives null and not the default, so a caller that passes a default must still
  // check for null.
  return value->length() == 0 ? nullptr : value->buffer();
}

const char* ConnectProperties::get(const char* key, const char* defaultValue) const {
  return getProperty(key, defaultValue);
}

bool ConnectProperties::getBooleanProperty(const char* key, bool defaultValue) const {
  // With null as the default, absent and empty values both lead to defaultValue. Other text than
  // the three accepted words is false, even where the default is true: "on" gives false.
  const char* value = getProperty(key, nullptr);
  if (value == nullptr) return defaultValue;
  return std::strcmp(value, "1") == 0 || strcasecmp(value, "TRUE") == 0 || strcasecmp(value, "YES") == 0;
}

bool ConnectProperties::containsProperty(const char* key) const { return getValue(key) != nullptr; }

void ConnectProperties::trace(viz::basic_ostream<char>& os) const {
  for (Entries::const_iterator i = m_properties.begin(); i != m_properties.end(); ++i) {
    os << "  " << i->first.c_str() << ": ";
    // Written by length because an encoded value may hold zero bytes; in UCS2 an ASCII letter has
    // one.
    os.write(i->second->buffer(), static_cast<viz::streamsize>(i->second->length()));
    os << '\n';
    os.flush();
  }
}

}  // namespace TROBIX

/*
 * Puts one mutex around a property map that several threads share. Each operation locks, then
 * works through the base class by qualified name or getValue, because the overrides here would
 * lock the same non-recursive mutex again. Setters signal the sessions once the lock is released,
 * while erase and clear signal nothing. Readers convert or copy under the lock, except get, whose
 * returned pointer outlives it.
 */
#include "Interfaces/TROBIX/impl/connection/ClientInfo.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/connection/PhysicalConnectionSet.hpp"

namespace TROBIX {

// The sessions are marked after the value is in: a request built meanwhile
// reads the mark before it copies the entries, so it either carries the new
// value or leaves the session owed it.
void ClientInfo::setProperty(const char* key, const char* value, TROBIX_StringEncoding encoding) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    ConnectProperties::setProperty(key, value, encoding);
  }
  m_physicalConns.signalChangeOfClientInfo();
}

void ClientInfo::setProperty(const char* key, const char* value, TROBIX_Length length,
                             TROBIX_StringEncoding encoding) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    ConnectProperties::setProperty(key, value, length, encoding);
  }
  m_physicalConns.signalChangeOfClientInfo();
}

void ClientInfo::erase(const char* key) {
  std::lock_guard<std::mutex> guard(m_lock);
  ConnectProperties::erase(key);
}

const char* ClientInfo::get(const char* key, const char* defaultValue) const {
  std::lock_guard<std::mutex> guard(m_lock);
  return ConnectProperties::getProperty(key, defaultValue);
}

TROBIX_Retcode ClientInfo::getProperty(const char* key, char* buffer, TROBIX_Length* lengthIndicator,
                                       TROBIX_Length size, TROBIX_StringEncoding encoding, bool terminate) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const EncodedString* value = getValue(key);
  if (value == nullptr) return TROBIX_NO_DATA_FOUND;
  // Returns before any conversion, so the buffer stays untouched, without even a terminator; the
  // caller has to look at the indicator.
  if (value->length() == 0) {
    if (lengthIndicator != nullptr) *lengthIndicator = -1;
    return TROBIX_OK;
  }
  return value->convert(buffer, encoding, size, lengthIndicator, nullptr, terminate);
}

bool ClientInfo::copyValue(const char* key, char* buffer, std::size_t size) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const EncodedString* value = getValue(key);
  if (value == nullptr || value->length() == 0 || size == 0) return false;
  const std::size_t length = static_cast<std::size_t>(value->length());
  // Leaves room for the terminator: an 8-byte value is refused at size 8 and fits at size 9.
  if (length >= size) return false;
  std::memcpy(buffer, value->buffer(), length);
  buffer[length] = '\0';
  return true;
}

void ClientInfo::copyTo(ConnectProperties& target) const {
  std::lock_guard<std::mutex> guard(m_lock);
  // Only this map's lock is held, so no other thread may be using the target.
  target = *this;
}

bool ClientInfo::empty() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return ConnectProperties::empty();
}

void ClientInfo::clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  // Declared after the guard and so destroyed before it: the old entries are freed while the lock
  // is still held.
  Entries none(m_allocator);
  m_properties.swap(none);
}

}  // namespace TROBIX

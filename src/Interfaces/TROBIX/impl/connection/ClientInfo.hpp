#pragma once
// TROBIX::ClientInfo: a connection's client information, a ConnectProperties
// map whose every stored value marks all sessions of the connection, so that
// the next request of each carries the client information again. Erasing
// does not mark them.
//
// Safe from any thread: the caller's threads set values while others build
// requests that carry them. Every read and write of the entries holds the
// map's own lock; a request carries a copy taken under it (copyTo), never
// the live entries, which the next set may free. The ConnectProperties
// members that hand out entries (begin, end, getValue, getProperty) must
// not be used on a ClientInfo that another thread may change.

#include <cstddef>
#include <mutex>

#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"

namespace TROBIX {

class PhysicalConnectionSet;

class ClientInfo : public ConnectProperties {
 public:
  // `sessions` and `allocator` must outlive the map.
  ClientInfo(viz::allocator& allocator, PhysicalConnectionSet& sessions)
      : ConnectProperties(allocator), m_physicalConns(sessions) {}

  void setProperty(const char* key, const char* value, TROBIX_StringEncoding encoding) override;
  void setProperty(const char* key, const char* value, TROBIX_Length length, TROBIX_StringEncoding encoding) override;
  void erase(const char* key) override;
  // The stored bytes, as ConnectProperties::getProperty: valid until the
  // key is set again or erased, by whichever thread.
  const char* get(const char* key, const char* defaultValue = nullptr) const override;
  // Converts the value into `buffer` (`size` bytes) in `encoding`:
  // TROBIX_NO_DATA_FOUND for an absent key (nothing touched); TROBIX_OK with
  // *lengthIndicator -1 for an empty value; else the conversion's result
  // (TROBIX_DATA_TRUNC with the full length, TROBIX_NOT_OK on failure).
  TROBIX_Retcode getProperty(const char* key, char* buffer, TROBIX_Length* lengthIndicator, TROBIX_Length size,
                             TROBIX_StringEncoding encoding, bool terminate) const;
  // The stored bytes of `key`, terminated, into `buffer` (`size` bytes):
  // false, with nothing written, when the key is absent, its value empty or
  // longer than size - 1.
  bool copyValue(const char* key, char* buffer, std::size_t size) const;
  // Every entry into `target` (its own entries replaced), as one state of
  // the map.
  void copyTo(ConnectProperties& target) const;
  bool empty() const;
  // Removes every entry; marks no session.
  void clear();

 private:
  PhysicalConnectionSet& m_physicalConns;
  mutable std::mutex m_lock;
};

}  // namespace TROBIX
